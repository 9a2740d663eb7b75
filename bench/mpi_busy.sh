#!/usr/bin/env bash
# ubcount-mpi when one core of the job is busy with other work: two builds side by side (bench/pairs.sh,
# A B A B ...), 7 processes of one worker on cores 0-6 (mpirun --cpu-set 0-6 --bind-to core), first with
# every core to themselves, then with a busy loop pinned to core 3; and build A again with Open MPI's
# mpi_yield_when_idle set on the command line.
#
#   BASE=OTHER_BUILD bench/mpi_busy.sh VERTICES EDGES [MODE T SAMPLE] [RUNS]
#
# Defaults: mode 14 at t = 0.1 with samples of 100 (500 runs of a small sample: many collective steps).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${BUILD:-$(dirname "$here")/build}
base=${BASE:?BASE=the build to compare with}
v=$1 e=$2 mode=${3:-14} t=${4:-0.1} sample=${5:-100} runs=${6:-5}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 UBCOUNT_THREADS=1 UBCOUNT_SEED=7
run="mpirun -q --cpu-set 0-6 --bind-to core -np 7 -x UBCOUNT_THREADS -x UBCOUNT_SEED"
args="$mode $t $v $e $sample"
pairs="$here/pairs.sh --runs $runs"
$here/pairs.sh --header
$pairs --label "cores 0-6 to themselves: $base / $build" "$run $base/ubcount-mpi $args" "$run $build/ubcount-mpi $args"
taskset -c 3 bash -c 'while :; do :; done' &
busy=$!
trap 'kill $busy' EXIT
$pairs --label "core 3 busy: $base / $build" "$run $base/ubcount-mpi $args" "$run $build/ubcount-mpi $args"
$pairs --label "core 3 busy: $base with --mca mpi_yield_when_idle 1 / $build" \
  "$run --mca mpi_yield_when_idle 1 $base/ubcount-mpi $args" "$run $build/ubcount-mpi $args"
