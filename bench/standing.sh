#!/usr/bin/env bash
# The side-by-side figures that the README and docs/performance.md quote, in one call, as markdown on
# standard output (about 30 minutes on 2 cores):
#
#   bench/standing.sh [BUILD_DIR] [--runs N] [--data DIR] [--out DIR] [--only LIST]
#
# Sections (--only takes a comma-separated list of them; default all):
#   lowt     modes 1 and 2 at t = 0.05, 0.1, 0.3, 0.5 against the same mode at t = 0, one worker (ml1m, gowalla)
#   threads  two workers against one, modes 1 and 2 at t = 0 and 0.1 (bench/threads.sh; gowalla, ml1m, gen-10m)
#   memory   the peaks of modes 1, 3 and 4 at t = 0.1 on gen-10m with 1, 2, 8 and 64 workers
#   hub      modes 3 to 6 (1000 samples) against mode 1 on a graph with a 10^6-degree hub, t = 0.1
#   repeat   modes 3 and 5 with a sample of 2 on one edge line given 10^5 times
#   spread   modes 14 and 16 (500 estimates of 1000 samples each), two workers against one, gen-10m, t = 0.1
#   local    ublocal per vertex and per edge against mode 1 at t = 0.3 (one worker and two), and
#            --expected against without it (one worker); gowalla, ml1m, gen-10m
# Every pair is timed A B A B ... by bench/pairs.sh (whole processes, wall time, medians of the pairwise
# ratios). The real graphs come from ../shared/data (--data); the generated ones are written to bench/out
# (--out) once, with the options bench/run.sh uses.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$repo/build
runs=5
data=$repo/../shared/data
out=$here/out
only="lowt,threads,memory,hub,repeat,spread,local"
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h|--help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "standing.sh: unknown option $1 (standing.sh --help)" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for tool in ubcount ublocal tools/ubgen; do
  [[ -x $build/$tool ]] || { echo "standing.sh: $build/$tool not found; build first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "standing.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
ub=$build/ubcount
pairs=$here/pairs.sh
wants() { [[ ,$only, == *,$1,* ]]; }
files() { echo "$1/vertices.tsv $1/edges.tsv"; }

# gen-10m as every bench script makes it (bench/graphs.sh).
ubgen=$build/tools/ubgen
# shellcheck source=bench/graphs.sh
source "$here/graphs.sh"
gen10m=$(graphDir gen-10m)

# The hub graph: vertex 0 joined to 10^6 right vertices (ids 1000001 on), and 1000 left vertices (ids 1 to
# 1000) with 50 distinct right neighbours each among the first 5000; probabilities from {0.25, 0.5, 0.75, 1}.
hub=$out/hub
if [[ ! -f $hub/edges.tsv ]]; then
  echo "[standing.sh] generating the hub graph" >&2
  mkdir -p "$hub"
  awk 'BEGIN {
    srand(11); split("0.25 0.5 0.75 1", p, " ")
    for (r = 1000001; r <= 2000000; ++r) printf "0\t%d\t%s\n", r, p[1 + int(rand() * 4)]
    for (l = 1; l <= 1000; ++l) {
      delete seen
      for (k = 0; k < 50;) {
        r = 1000001 + int(rand() * 5000)
        if (!(r in seen)) { seen[r] = 1; ++k; printf "%d\t%d\t%s\n", l, r, p[1 + int(rand() * 4)] }
      }
    }
  }' >"$hub/edges.tsv"
  { seq 0 1000; seq 1000001 2000000; } >"$hub/vertices.tsv"
fi

# One edge line given 10^5 times, closed into one butterfly by three more lines.
repeated=$out/repeated
if [[ ! -f $repeated/edges.tsv ]]; then
  mkdir -p "$repeated"
  awk 'BEGIN {for (k = 0; k < 100000; ++k) print "1\t3\t0.9"; print "1\t4\t0.9\n2\t3\t0.9\n2\t4\t0.9"}' \
    >"$repeated/edges.tsv"
  printf '1\n2\n3\n4\n' >"$repeated/vertices.tsv"
fi

one="env UBCOUNT_THREADS=1"
two="env UBCOUNT_THREADS=2"
echo "# Standing figures ($(date -u +%Y-%m-%d), $(nproc) cores, build $build)"

if wants lowt; then
  echo
  echo "## Modes 1 and 2 at t over the same mode at t = 0, one worker"
  echo
  "$pairs" --header
  for g in ml1m gowalla; do
    [[ -f $data/$g/edges.tsv ]] || { echo "[standing.sh] no graph $g" >&2; continue; }
    for m in 1 2; do
      for t in 0.05 0.1 0.3 0.5; do
        "$pairs" --runs "$runs" --label "$g mode $m t = $t / t = 0" \
          "$one $ub $m $t $(files "$data/$g")" "$one $ub $m 0 $(files "$data/$g")"
      done
    done
  done
fi

if wants threads; then
  echo
  echo "## Two workers over one (Total Runtime), modes 1 and 2"
  echo
  "$here/threads.sh" "$ub" --graphs gowalla,ml1m,gen-10m --modes 1,2 --thresholds 0,0.1 --runs "$runs" \
    --data "$data" --out "$out"
fi

if wants memory; then
  echo
  echo "## Peak memory by worker count, gen-10m, t = 0.1 (modes 3 and 4: 1000 samples)"
  echo
  echo "| mode | workers | peak MiB | over 1 worker |"
  echo "|---|---|---|---|"
  for m in 1 3 4; do
    base=""
    sample=""
    [[ $m == 1 ]] || sample=1000
    for w in 1 2 8 64; do
      # shellcheck disable=SC2046,SC2086
      kib=$(UBCOUNT_SEED=7 UBCOUNT_THREADS=$w /usr/bin/time -f %M "$ub" $m 0.1 $(files "$gen10m") $sample 2>&1 >/dev/null |
        tail -1)
      [[ -n $base ]] || base=$kib
      awk -v m="$m" -v w="$w" -v k="$kib" -v b="$base" 'BEGIN {printf "| %d | %d | %.1f | %.2f |\n", m, w, k / 1024, k / b}'
    done
  done
fi

if wants hub; then
  echo
  echo "## Estimates against the exact count on the hub graph, t = 0.1, 1000 samples, whole runs"
  echo
  "$pairs" --header
  for m in 3 4 5 6; do
    "$pairs" --runs "$runs" --label "hub mode $m / mode 1" \
      "UBCOUNT_SEED=7 $ub $m 0.1 $(files "$hub") 1000" "$ub 1 0.1 $(files "$hub")"
  done
  "$pairs" --runs "$runs" --label "hub loading alone (mode 3, sample 0) / mode 1" \
    "$ub 3 0.1 $(files "$hub") 0" "$ub 1 0.1 $(files "$hub")"
fi

if wants repeat; then
  echo
  echo "## One edge line given 10^5 times, a sample of 2"
  echo
  echo "| mode | wall s |"
  echo "|---|---|"
  for m in 3 5; do
    # shellcheck disable=SC2046
    s=$(UBCOUNT_SEED=7 /usr/bin/time -f %e "$ub" "$m" 0.1 $(files "$repeated") 2 2>&1 >/dev/null | tail -1)
    echo "| $m | $s |"
  done
fi

if wants spread; then
  echo
  echo "## 500 estimates, two workers over one (whole runs), gen-10m, t = 0.1, 1000 samples"
  echo
  "$pairs" --header
  tmp=$(mktemp -d)
  for m in 14 16; do
    "$pairs" --runs 2 --label "mode $m, 1 worker / 2" \
      "cd $tmp && UBCOUNT_SEED=7 $one $ub $m 0.1 $(files "$gen10m") 1000" \
      "cd $tmp && UBCOUNT_SEED=7 $two $ub $m 0.1 $(files "$gen10m") 1000"
  done
  rm -rf "$tmp"
fi

if wants local; then
  echo
  echo "## ublocal against mode 1 at t = 0.3, and --expected against without it"
  echo
  "$pairs" --header
  for g in gowalla ml1m gen-10m; do
    dir=$data/$g
    [[ $g == gen-10m ]] && dir=$gen10m
    [[ -f $dir/edges.tsv ]] || { echo "[standing.sh] no graph $g" >&2; continue; }
    for per in vertex edge; do
      for w in 1 2; do
        "$pairs" --runs "$runs" --label "$g per $per / mode 1, $w worker(s)" \
          "env UBCOUNT_THREADS=$w $build/ublocal --per $per 0.3 $(files "$dir")" \
          "env UBCOUNT_THREADS=$w $ub 1 0.3 $(files "$dir")"
      done
      "$pairs" --runs "$runs" --label "$g per $per --expected / without, 1 worker" \
        "$one $build/ublocal --per $per --expected 0.3 $(files "$dir")" \
        "$one $build/ublocal --per $per 0.3 $(files "$dir")"
    done
  done
fi
