#!/usr/bin/env bash
# ubcount-mpi's estimator modes at 1, 2, 4, ... processes of one worker each, two builds side by side:
# every round runs each case on the base build and then on this one (A B A B ...), and the summary gives,
# per case and process count, the median Total Runtime of each build, its speed-up over one process of the
# same build, the base over this build, the largest peak memory of any one process (/usr/bin/time in
# every process), and the fastest run of each build with its speed-up (on a machine shared with other work
# the fastest run is the least disturbed). The options are those of bench/mpi_scaling.sh (the exact
# modes), with --sample added.
#
#   bench/mpi_estimators.sh [--procs 1,2,4,8] [--cores 0-7] [--rounds 3] --base DIR [--build DIR]
#                           [--modes 14,4] [--thresholds 0.1] [--sample 1000] VERTICES EDGES
#
# Each run: `taskset -c CORES mpirun -q --oversubscribe --bind-to core -np P` with UBCOUNT_THREADS=1 and
# UBCOUNT_SEED=7, the repeated modes (13 to 16) with a results file. Every run of a case, either build, any
# process count, must print the same standard output and write the same results file, times aside (a
# difference is said on standard error). Raw rows go to standard error as they come.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
procs=1,2,4,8 cores=0-7 rounds=3 base= build=$(dirname "$here")/build modes=14,4 thresholds=0.1
sample=1000
while [[ $# -gt 2 ]]; do
  case $1 in
    --procs) procs=$2 ;;
    --cores) cores=$2 ;;
    --rounds) rounds=$2 ;;
    --base) base=$2 ;;
    --build) build=$2 ;;
    --modes) modes=$2 ;;
    --thresholds) thresholds=$2 ;;
    --sample) sample=$2 ;;
    *) echo "mpi_estimators.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ $# -eq 2 ]] || { sed -n '2,15s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[[ -n $base ]] || { echo "mpi_estimators.sh: --base DIR is required (the build to compare with)" >&2; exit 2; }
v=$1 e=$2
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 UBCOUNT_THREADS=1 UBCOUNT_SEED=7
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
IFS=, read -r -a procList <<<"$procs"
IFS=, read -r -a modeList <<<"$modes"
IFS=, read -r -a tList <<<"$thresholds"

# The times of a run's lines masked: "Total Runtime: N", "Sample Time: N", a results line's last field.
mask() { sed -E 's/^(Total Runtime|Sample Time): [0-9]+$/\1: ms/; s/^([0-9]+,.*,)[0-9]+$/\1ms/' "$@"; }

# run SIDE DIR MODE T P ROUND: one run; appends "SIDE MODE T P ROUND MS PEAK_MIB" to $tmp/rows.
run() {
  local side=$1 dir=$2 mode=$3 t=$4 p=$5 round=$6
  local results=()
  rm -f "$tmp/times" "$tmp/res"
  [[ $mode -ge 13 ]] && results=("$tmp/res")
  taskset -c "$cores" mpirun -q --oversubscribe --bind-to core -np "$p" \
    /usr/bin/time -a -o "$tmp/times" -f "rss=%M" "$dir/ubcount-mpi" "$mode" "$t" "$v" "$e" "$sample" "${results[@]}" \
    >"$tmp/out" 2>"$tmp/err"
  local ms peak key=$mode-$t
  ms=$(sed -n 's/^Total Runtime: //p' "$tmp/out")
  peak=$(sed -n 's/^rss=//p' "$tmp/times" | awk '{ if ($1 > m) m = $1 } END { printf "%.0f", m / 1024 }')
  mask "$tmp/out" "${results[@]}" >"$tmp/seen"
  if [[ ! -e $tmp/want.$key ]]; then cp "$tmp/seen" "$tmp/want.$key"
  elif ! cmp -s "$tmp/seen" "$tmp/want.$key"; then
    echo "mpi_estimators.sh: mode $mode, t = $t, $side, $p processes: output or results file differs from the first run's" >&2
  fi
  echo "$side $mode $t $p $round $ms $peak" | tee -a "$tmp/rows" >&2
}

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
