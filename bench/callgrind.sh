#!/usr/bin/env bash
# Instruction counts of ubcount's modes on one small fixed workload, as a markdown table.
#
#   bench/callgrind.sh [UBCOUNT] [--modes LIST] [--thresholds LIST] [--tools DIR] [--out DIR]
#
# The workload is a generated graph of 20,000 edges (ubgen, fixed seed) with sample size 100 for modes 3
# to 6 and 10 per run for modes 13 to 16. The tool's seed is pinned (UBCOUNT_SEED=1), so every run draws
# the same samples and the counts repeat exactly from run to run: compare them before and after a
# change, where timings on a shared machine would drown the difference in noise. ubfloor's count on the
# same graph is the first row, loading alone (mode 3 with sample size 0)
# the second.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
ubcount=$repo/build/ubcount
tools=""
modes="0,1,2,3,4,5,6,13,14,15,16"
thresholds="0,0.1"
out=$here/out
while [[ $# -gt 0 ]]; do
  case $1 in
    --modes) modes=$2; shift 2 ;;
    --thresholds) thresholds=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    -*) echo "callgrind.sh: unknown option $1" >&2; exit 2 ;;
    *) ubcount=$1; shift ;;
  esac
done
ubcount=$(realpath "$ubcount" 2>/dev/null || echo "$ubcount")
build="cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j2"
# A helper binary: from --tools DIR, else from the bench/ or tools/ folder of UBCOUNT's build.
findTool() {
  local dirs=("$tools")
  [[ -n $tools ]] || dirs=("$(dirname "$ubcount")/bench" "$(dirname "$ubcount")/tools")
  for d in "${dirs[@]}"; do [[ -e $d/$1 ]] && { echo "$d/$1"; return; }; done
  echo "callgrind.sh: $1 not found beside $ubcount; build first: $build" >&2
  exit 1
}
[[ -x $ubcount ]] || { echo "callgrind.sh: $ubcount not found; build first: $build" >&2; exit 1; }
ubgen=$(findTool ubgen)
ubfloor=$(findTool ubfloor)
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

gen="--left 2000 --right 3000 --edges 20000 --skew 2.5 --seed 7"
dir=$out/cg-20k
if [[ ! -f $dir/meta.txt || $(head -1 "$dir/meta.txt") != "ubgen $gen --out $dir" ]]; then
  # shellcheck disable=SC2086
  "$ubgen" $gen --out "$dir" >&2
fi
V=$dir/vertices.tsv
E=$dir/edges.tsv
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Instructions of "$@" under callgrind; leaves the program's output in $tmp/stdout.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --trace-children=no "$@" >"$tmp/stdout" 2>"$tmp/stderr" || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/stderr" | tail -1
}
field() { sed -n "s/^$1: //p" "$tmp/stdout" | tail -1; }
group() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

echo "Instructions on $(head -2 "$dir/meta.txt" | tail -1); $(date -u '+%Y-%m-%d'), commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo none)."
echo
echo "| mode | t | sample size | instructions | result |"
echo "|---|---|---|---|---|"
n=$(instructions "$ubfloor" "$V" "$E")
echo "| floor | 0 | | $(group "$n") | $(field Butterflies) |"
n=$(UBCOUNT_SEED=1 instructions "$ubcount" 3 0 "$V" "$E" 0)
echo "| load (3, sample 0) | 0 | 0 | $(group "$n") | |"
for mode in ${modes//,/ }; do
  for t in ${thresholds//,/ }; do
    args=("$mode" "$t" "$V" "$E")
    size=""
    case $mode in
      3|4|5|6) size=100; args+=(100) ;;
      13|14|15|16) size=10; rm -f "$tmp/results"; args+=(10 "$tmp/results") ;;
    esac
    echo "callgrind: mode $mode t=$t" >&2
    n=$(UBCOUNT_SEED=1 instructions "$ubcount" "${args[@]}")
    case $mode in
      0|1|2) result=$(field "UBF Count") ;;
      3|4|5|6) result=$(field "UBF Estimation") ;;
      *) result="mean of $(awk -F, '/^[0-9]/ {n++; e += $(NF - 1)} END {printf "%d: %.6g", n, n ? e / n : 0}' "$tmp/results")" ;;
    esac
    echo "| $mode | $t | $size | $(group "${n:-0}") | $result |"
  done
done
