#!/usr/bin/env bash
# One worker against several, side by side, and prints one markdown table.
#
#   bench/threads.sh [UBCOUNT] [options]
#
# For every graph, mode and threshold, runs the tool with UBCOUNT_THREADS=1 and UBCOUNT_THREADS=N in
# turn (1 N 1 N ...), --runs times each, and prints a row: the median of the tool's own figure at each
# worker count (Total Runtime for loading and the exact modes, Sample Time for the estimators), the
# speed-up (the median of the pairwise ratios, with their smallest and largest), and the peak memory of
# each. "load" stands for loading alone (mode 3 with sample size 0). Every estimator run draws from the
# same seed (UBCOUNT_SEED), so both worker counts estimate from the same samples; the estimates are
# checked to be equal.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

usage() {
  cat <<EOF
usage: bench/threads.sh [UBCOUNT] [options]
  --graphs LIST       comma-separated: gen-10m, gen-100m, gen-dense (bench/graphs.sh) or a graph of
                      ../shared/data (default gowalla,ml1m,gen-10m,gen-dense)
  --modes LIST        load and modes 0 to 6 (default load,1,2,3,4,5,6)
  --thresholds LIST   default 0,0.1 (load uses none)
  --samples N         sample size of modes 3 to 6 (default 1000)
  --runs N            runs at each worker count (default 5)
  --threads N         the worker count set against 1 (default 2)
  --data DIR          real graphs (default ../shared/data beside the repository)
  --out DIR           generated graphs (default bench/out, shared with run.sh)
EOF
  exit 2
}

ubcount=$repo/build/ubcount
graphs="gowalla,ml1m,gen-10m,gen-dense"
modes="load,1,2,3,4,5,6"
thresholds="0,0.1"
samples=1000
runs=5
threads=2
data=$repo/../shared/data
out=$here/out
while [[ $# -gt 0 ]]; do
  case $1 in
    --graphs) graphs=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --thresholds) thresholds=$2; shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) ubcount=$1; shift ;;
  esac
done
[[ -x $ubcount ]] || { echo "threads.sh: $ubcount not found; build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "threads.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
ubgen=$(dirname "$ubcount")/tools/ubgen

# The graphs, as every bench script makes them.
# shellcheck source=bench/graphs.sh
source "$here/graphs.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs the tool once with $1 workers on the rest of the arguments; prints "figure peakKiB estimate".
once() {
  local n=$1 what=$2
  shift 2
  UBCOUNT_THREADS=$n UBCOUNT_SEED=1616 /usr/bin/time -f %M -o "$tmp/time" "$ubcount" "$@" >"$tmp/out"
  local fig
  fig=$(sed -n "s/^$what: //p" "$tmp/out")
  echo "$fig $(cat "$tmp/time") $(sed -n 's/^\(UBF Count\|UBF Estimation\): //p' "$tmp/out")"
}

median() { sort -g | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "| graph | mode | t | 1 worker, ms | $threads workers, ms | speed-up (min - max) | peak MiB, 1 / $threads |"
echo "|---|---|---|---|---|---|---|"
for g in ${graphs//,/ }; do
  dir=$(graphDir "$g")
  [[ -n $dir ]] || { echo "[threads.sh] no graph $g" >&2; continue; }
  cat "$dir/edges.tsv" "$dir/vertices.tsv" >/dev/null  # page cache warm
  for m in ${modes//,/ }; do
    ts=${thresholds//,/ }
    [[ $m == load ]] && ts=0
    for t in $ts; do
      case $m in
        load) args=(3 0 "$dir/vertices.tsv" "$dir/edges.tsv" 0); what="Total Runtime" ;;
        0|1|2) args=("$m" "$t" "$dir/vertices.tsv" "$dir/edges.tsv"); what="Total Runtime" ;;
        *) args=("$m" "$t" "$dir/vertices.tsv" "$dir/edges.tsv" "$samples"); what="Sample Time" ;;
      esac
      : >"$tmp/one"
      : >"$tmp/many"
      : >"$tmp/ratio"
      for _ in $(seq "$runs"); do
        read -r a peakA resA < <(once 1 "$what" "${args[@]}")
        read -r b peakB resB < <(once "$threads" "$what" "${args[@]}")
        [[ $resA == "$resB" ]] || echo "[threads.sh] $g mode $m t $t: $resA with 1 worker, $resB with $threads" >&2
        echo "$a $peakA" >>"$tmp/one"
        echo "$b $peakB" >>"$tmp/many"
        awk -v a="$a" -v b="$b" 'BEGIN {if (b > 0) printf "%.3f\n", a / b}' >>"$tmp/ratio"
      done
      medA=$(cut -d' ' -f1 "$tmp/one" | median)
      medB=$(cut -d' ' -f1 "$tmp/many" | median)
      peak1=$(cut -d' ' -f2 "$tmp/one" | sort -n | tail -1)
      peakN=$(cut -d' ' -f2 "$tmp/many" | sort -n | tail -1)
      if [[ -s $tmp/ratio ]]; then
        speed=$(median <"$tmp/ratio" | xargs printf "%.2f")
        lo=$(sort -g "$tmp/ratio" | head -1)
        hi=$(sort -g "$tmp/ratio" | tail -1)
        speed="$speed ($lo - $hi)"
      else
        speed="-"
      fi
      tcol=$t
      [[ $m == load ]] && tcol=""
      echo "| $g | $m | $tcol | $medA | $medB | $speed | $(awk -v a="$peak1" -v b="$peakN" 'BEGIN {printf "%.1f / %.1f", a / 1024, b / 1024}') |"
    done
  done
done
