#!/usr/bin/env bash
# ubpeel's cost on the real graphs, as markdown on standard output: per edge and per vertex at t = 0, 0.3
# and 0.5, timed side by side (bench/pairs.sh: whole processes, A B A B ..., medians of the pairwise ratios)
#   - against ublocal --per edge at the same t and the same workers (its time and its peak memory), and
#   - at one worker against the given workers (the speed-up).
#
#   bench/peel.sh [BUILD_DIR] [--runs N] [--workers W] [--cores LIST] [--data DIR] [--graphs "G1 G2 ..."]
#
# Defaults: build/, 3 runs, 7 workers, no pinning (--cores 8-14 pins every run with taskset), the graphs
# lastfm, ml100k and gowalla of ../shared/data.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$repo/build
runs=3
workers=7
cores=""
data=$repo/../shared/data
graphs="lastfm ml100k gowalla"
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --graphs) graphs=$2; shift 2 ;;
    -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
pin=""
[[ -n $cores ]] && pin="taskset -c $cores"
pairs() { bash "$here/pairs.sh" --runs "$runs" "$@"; }

# everyCase CMD: CMD GRAPH T SIDE FILES for every graph, threshold and side.
everyCase() {
  local g t per files
  for g in $graphs; do
    files="$data/$g/vertices.tsv $data/$g/edges.tsv"
    for t in 0 0.3 0.5; do
      for per in edge vertex; do
        "$@" "$g" "$t" "$per" "$files"
      done
    done
  done
}
againstLocal() {
  pairs --label "$1, t = $2, ubpeel --per $3 / ublocal --per edge" \
    "UBCOUNT_THREADS=$workers $pin $build/ubpeel --per $3 $2 $4" \
    "UBCOUNT_THREADS=$workers $pin $build/ublocal --per edge $2 $4"
}
oneAgainstMany() {
  pairs --label "$1, t = $2, --per $3: 1 / $workers workers" \
    "UBCOUNT_THREADS=1 $pin $build/ubpeel --per $3 $2 $4" \
    "UBCOUNT_THREADS=$workers $pin $build/ubpeel --per $3 $2 $4"
}

echo "ubpeel against ublocal --per edge, $workers workers each${cores:+ (cores $cores)}, $runs runs:"
echo
pairs --header
everyCase againstLocal
echo
echo "ubpeel at one worker against $workers workers${cores:+ (cores $cores)}, $runs runs:"
echo
pairs --header
everyCase oneAgainstMany
