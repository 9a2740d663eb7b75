#!/usr/bin/env bash
# ubcount-mpi at 1, 2, 4, ... processes of one worker each, two builds side by side: every round runs each
# case on the base build and then on this one (A B A B ...), and the summary gives, per case and process
# count, the median (and fastest) Total Runtime of each build, its speed-up over one process of the same build, the base
# over this build, and the largest peak memory of any one process (/usr/bin/time -v in every process).
#
#   bench/mpi_scaling.sh [--procs 1,2,4,8] [--cores 0-7] [--rounds 3] --base DIR [--build DIR]
#                        [--modes 1,2] [--thresholds 0,0.1] [--threads 1] VERTICES EDGES
#
# Each run: `taskset -c CORES mpirun -q --oversubscribe --bind-to core -np P` with UBCOUNT_THREADS=1 (with
# --threads N above 1, UBCOUNT_THREADS=N and --bind-to none, the processes' workers sharing the cores). The
# base build (--base, a build of the commit to compare with) is required; this one defaults to the build
# directory beside bench/. The two builds'
# counts must agree (a difference is said on standard error). Raw rows go to standard error as they come.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
procs=1,2,4,8 cores=0-7 rounds=3 base= build=$(dirname "$here")/build modes=1,2 thresholds=0,0.1 threads=1
while [[ $# -gt 2 ]]; do
  case $1 in
    --procs) procs=$2 ;;
    --cores) cores=$2 ;;
    --rounds) rounds=$2 ;;
    --base) base=$2 ;;
    --build) build=$2 ;;
    --modes) modes=$2 ;;
    --thresholds) thresholds=$2 ;;
    --threads) threads=$2 ;;
    *) echo "mpi_scaling.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ $# -eq 2 ]] || { sed -n '2,14s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[[ -n $base ]] || { echo "mpi_scaling.sh: --base DIR is required (the build to compare with)" >&2; exit 2; }
v=$1 e=$2
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 UBCOUNT_THREADS=$threads
bind=core
[[ $threads == 1 ]] || bind=none
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
IFS=, read -r -a procList <<<"$procs"
IFS=, read -r -a modeList <<<"$modes"
IFS=, read -r -a tList <<<"$thresholds"

# run SIDE DIR MODE T P ROUND: one run; appends "SIDE MODE T P ROUND MS PEAK_MIB" to $tmp/rows.
run() {
  local side=$1 dir=$2 mode=$3 t=$4 p=$5 round=$6
  rm -f "$tmp/times"
  taskset -c "$cores" mpirun -q --oversubscribe --bind-to "$bind" -np "$p" \
    /usr/bin/time -a -o "$tmp/times" -f "rss=%M" "$dir/ubcount-mpi" "$mode" "$t" "$v" "$e" >"$tmp/out" 2>"$tmp/err"
  local ms peak count
  ms=$(sed -n 's/^Total Runtime: //p' "$tmp/out")
  peak=$(sed -n 's/^rss=//p' "$tmp/times" | awk '{ if ($1 > m) m = $1 } END { printf "%.0f", m / 1024 }')
  count=$(sed -n 's/^UBF Count: //p' "$tmp/out")
  local key="$mode $t"
  if [[ -z ${counts[$key]:-} ]]; then counts[$key]=$count
  elif [[ ${counts[$key]} != "$count" ]]; then echo "mpi_scaling.sh: mode $mode, t = $t, $side, $p processes: count $count, not ${counts[$key]}" >&2
  fi
  echo "$side $mode $t $p $round $ms $peak" | tee -a "$tmp/rows" >&2
}

declare -A counts
for round in $(seq "$rounds"); do
  for mode in "${modeList[@]}"; do
    for t in "${tList[@]}"; do
      for p in "${procList[@]}"; do
        run base "$base" "$mode" "$t" "$p" "$round"
        run new "$build" "$mode" "$t" "$p" "$round"
      done
    done
  done
done

awk -f "$here/mpi_summary.awk" "$tmp/rows"
