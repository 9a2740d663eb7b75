#!/usr/bin/env bash
# Runs ubcount's modes on the benchmark graphs and prints one markdown table.
#
#   bench/run.sh [UBCOUNT] [options]
#
# UBCOUNT is the binary to measure (default build/ubcount); ubgen and ubfloor are taken
# from the bench/ and tools/ folders of the same build (override with --tools DIR). Generated graphs go
# to bench/out/ and are reused while their generator command is unchanged. Every run goes through
# /usr/bin/time -v.
#
# Rows per graph:
#   wc -l   best of three timings of `wc -l` on the edge file (page cache warm)
#   floor   ubfloor, the minimal butterfly counter: its load + count time is the floor (best of 2)
#   load    ubcount mode 3 with sample size 0: reading, storing and sorting both files (best of 3)
#   modes   every chosen mode at every chosen threshold
# The ratio column gives: load against wc -l; an exact mode at t = 0 against the floor; an exact mode at
# t > 0 against the same mode at t = 0; a single estimator run's Sample Time against the load.
# Modes 13 to 16 show the mean estimate and mean run time of their 500 runs (read from a results file).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

usage() {
  cat <<EOF
usage: bench/run.sh [UBCOUNT] [options]
  --graphs LIST          comma-separated: gen-1m,gen-10m,gen-100m,gen-dense,crime,imdb,lastfm,ml100k,gowalla,ml1m
                         (default: all; the real ones only when their folder exists)
  --quick                gen-1m and the real graphs; modes 13-16 at t = 0 only, 20 samples per run;
                         mode 0 limited to 30 s
  --modes LIST           default 0,1,2,3,4,5,6,13,14,15,16
  --thresholds LIST      default 0,0.01,0.1
  --samples N            sample size of modes 3 to 6 (default 1000)
  --repeat-samples N     sample size of modes 13 to 16 (default 100)
  --repeat-thresholds L  thresholds of modes 13 to 16 (default: those of --thresholds)
  --floor-runs N         runs of ubfloor, the best counts (default 2)
  --load-runs N          runs of the load measurement, the best counts (default 3)
  --runs N               runs of every mode 0 to 6 at every threshold, the best (smallest Total Runtime,
                         for modes 3 to 6 smallest Sample Time) counts (default 1)
  --timeout S            limit of one run in seconds (default 300)
  --mode0-timeout S      limit of one mode 0 run (default 60); after a timeout mode 0 is skipped on that graph
  --no-mode0 LIST        graphs on which mode 0 is not tried (default gen-10m,gen-dense,ml100k,ml1m)
  --fixed-seed           pin the tool's seed (UBCOUNT_SEED=1): same samples on every run
  --tools DIR            folder with ubgen and ubfloor (default: bench/ and tools/ of
                         UBCOUNT's build folder)
  --data DIR             real graphs (default: ../shared/data beside the repository)
  --out DIR              generated graphs and results (default bench/out)
EOF
  exit 2
}

ubcount=$repo/build/ubcount
tools=""
graphs=""
modes="0,1,2,3,4,5,6,13,14,15,16"
thresholds="0,0.01,0.1"
samples=1000
repeatSamples=100
repeatThresholds=""
floorRuns=2
loadRuns=3
runs=1
timeoutS=300
mode0Timeout=60
noMode0="gen-10m,gen-dense,ml100k,ml1m"
fixedSeed=0
data=$repo/../shared/data
out=$here/out
while [[ $# -gt 0 ]]; do
  case $1 in
    --graphs) graphs=$2; shift 2 ;;
    --quick) graphs="gen-1m,crime,imdb,lastfm,ml100k,gowalla,ml1m"; repeatSamples=20
             repeatThresholds=0; mode0Timeout=30; shift ;;
    --modes) modes=$2; shift 2 ;;
    --thresholds) thresholds=$2; shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --repeat-samples) repeatSamples=$2; shift 2 ;;
    --repeat-thresholds) repeatThresholds=$2; shift 2 ;;
    --floor-runs) floorRuns=$2; shift 2 ;;
    --load-runs) loadRuns=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --timeout) timeoutS=$2; shift 2 ;;
    --mode0-timeout) mode0Timeout=$2; shift 2 ;;
    --no-mode0) noMode0=$2; shift 2 ;;
    --fixed-seed) fixedSeed=1; shift ;;
    --tools) tools=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "run.sh: unknown option $1" >&2; usage ;;
    *) ubcount=$1; shift ;;
  esac
done
ubcount=$(realpath "$ubcount" 2>/dev/null || echo "$ubcount")
buildHint="build first: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j2"
# A helper binary: from --tools DIR, else from the bench/ or tools/ folder of UBCOUNT's build.
findTool() {
  local dirs=("$tools")
  [[ -n $tools ]] || dirs=("$(dirname "$ubcount")/bench" "$(dirname "$ubcount")/tools")
  for d in "${dirs[@]}"; do [[ -e $d/$1 ]] && { echo "$d/$1"; return; }; done
  echo "run.sh: $1 not found beside $ubcount; $buildHint" >&2
  exit 1
}
[[ -x $ubcount ]] || { echo "run.sh: $ubcount not found; $buildHint" >&2; exit 1; }
ubgen=$(findTool ubgen)
ubfloor=$(findTool ubfloor)
[[ -x /usr/bin/time ]] || { echo "run.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

# The generated graphs (name and ubgen options) and graphDir.
# shellcheck source=bench/graphs.sh
source "$here/graphs.sh"
genOrder="gen-1m gen-10m gen-dense"
realOrder="crime imdb lastfm ml100k gowalla ml1m"
if [[ -z $graphs ]]; then
  graphs=$genOrder
  for g in $realOrder; do [[ -f $data/$g/edges.tsv ]] && graphs="$graphs $g"; done
else
  graphs=${graphs//,/ }
fi
modes=${modes//,/ }
thresholds=${thresholds//,/ }
repeatThresholds=${repeatThresholds:-$thresholds}
repeatThresholds=${repeatThresholds//,/ }
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

note() { echo "[run.sh] $*" >&2; }
inList() { [[ ",$2," == *",$1,"* ]]; }


# Runs "$@" under /usr/bin/time -v with a limit of $limit seconds; sets status, wall, rssKb and leaves
# the program's standard output in $tmp/stdout.
limit=$timeoutS
measure() {
  status=0
  local env=()
  [[ $fixedSeed == 1 ]] && env=(env UBCOUNT_SEED=1)
  "${env[@]}" /usr/bin/time -v -o "$tmp/time" timeout "$limit" "$@" >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s}' "$tmp/time")
  rssKb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time")
}
field() { sed -n "s/^$1: //p" "$tmp/stdout" | tail -1; }

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
perEdge() { awk -v k="$1" -v e="$2" 'BEGIN {if (e > 0) printf "%.1f", k * 1024 / e; else print "-"}'; }
ratio() { awk -v a="$1" -v b="$2" -v u="$3" 'BEGIN {if (b > 0) printf "%.2f× %s", a / b, u; else printf "- (%s 0 ms)", u}'; }

rows=()
row() { rows+=("| $(IFS='|'; echo "$*" | sed 's/|/ | /g') |"); }

started=$(date -u '+%Y-%m-%d %H:%M UTC')
for g in $graphs; do
  dir=$(graphDir "$g")
  if [[ -z $dir ]]; then note "skipping $g: no such graph"; continue; fi
  V=$dir/vertices.tsv
  E=$dir/edges.tsv
  edges=$(wc -l <"$E")
  vertices=$(wc -l <"$V")
  budget=$(awk -v e="$edges" -v v="$vertices" 'BEGIN {printf "%.1f", (48 * e + 32 * v) / e}')
  exactBudget=$(awk -v e="$edges" -v v="$vertices" 'BEGIN {printf "%.1f", (32 * e + 32 * v) / e}')

  # wc -l, warm.
  cat "$E" "$V" >/dev/null
  wcMs=""
  for _ in 1 2 3; do
    d=$( { TIMEFORMAT=%3R; time wc -l "$E" >/dev/null; } 2>&1 )
    wcMs=$(awk -v d="$d" -v b="$wcMs" 'BEGIN {d *= 1000; if (b == "" || d < b) b = d; printf "%.1f", b}')
  done
  row "$g" "wc -l" "" "$wcMs" "" "" "" "" "$edges edges, $vertices vertices; budget $budget B/edge (modes 0 to 2: $exactBudget)" ""

  # The floor and loading alone, each the best of a few runs: the ratios below divide by them.
  note "$g: floor"
  limit=$timeoutS
  floorMs=""
  for _ in $(seq "$floorRuns"); do
    measure "$ubfloor" "$V" "$E"
    load=$(field "Load Time")
    count=$(field "Count Time")
    if [[ -z $floorMs || $((load + count)) -lt $floorMs ]]; then
      floorMs=$((load + count))
      floorN=$(field "Butterflies")
      floorRow=("$g" "floor (best of $floorRuns)" "0" "$floorMs" "load $load, count $count" "$wall" \
        "$(mib "$rssKb")" "$(perEdge "$rssKb" "$edges")" "$floorN" "")
    fi
  done
  row "${floorRow[@]}"

  note "$g: load"
  loadMs=""
  for _ in $(seq "$loadRuns"); do
    measure "$ubcount" 3 0 "$V" "$E" 0
    ms=$(field "Total Runtime")
    if [[ -z $loadMs || $ms -lt $loadMs ]]; then
      loadMs=$ms
      loadRow=("$g" "load (3, sample 0; best of $loadRuns)" "0" "$loadMs" "" "$wall" "$(mib "$rssKb")" \
        "$(perEdge "$rssKb" "$edges")" "" "$(ratio "$loadMs" "$wcMs" "wc -l")")
    fi
  done
  row "${loadRow[@]}"

  declare -A exactAtZero=()
  mode0Dead=0
  for mode in $modes; do
    modeThresholds=$thresholds
    [[ $mode -ge 13 ]] && modeThresholds=$repeatThresholds
    for t in $modeThresholds; do
      args=("$mode" "$t" "$V" "$E")
      limit=$timeoutS
      case $mode in
        0)
          if inList "$g" "$noMode0"; then
            [[ $t == "${thresholds%% *}" ]] && row "$g" "0" "" "" "" "" "" "" "not run (--no-mode0)" ""
            continue
          fi
          if [[ $mode0Dead == 1 ]]; then continue; fi
          limit=$mode0Timeout ;;
        3|4|5|6) args+=("$samples") ;;
        13|14|15|16) rm -f "$tmp/results"; args+=("$repeatSamples" "$tmp/results") ;;
      esac
      note "$g: mode $mode t=$t"
      measure "$ubcount" "${args[@]}"
      if [[ $mode -le 6 && $status == 0 && $runs -gt 1 ]]; then  # the best of $runs
        key="Total Runtime"
        [[ $mode -ge 3 ]] && key="Sample Time"
        cp "$tmp/stdout" "$tmp/best"
        bestWall=$wall bestRss=$rssKb
        for _ in $(seq 2 "$runs"); do
          measure "$ubcount" "${args[@]}"
          [[ $status == 0 ]] || break
          if [[ $(field "$key") -lt $(sed -n "s/^$key: //p" "$tmp/best" | tail -1) ]]; then
            cp "$tmp/stdout" "$tmp/best"
            bestWall=$wall bestRss=$rssKb
          fi
        done
        cp "$tmp/best" "$tmp/stdout"
        wall=$bestWall rssKb=$bestRss
      fi
      total=$(field "Total Runtime")
      sampleMs=$(field "Sample Time")
      result=""
      why=""
      if [[ $status == 124 ]]; then
        result="timeout (> ${limit} s)"
        [[ $mode == 0 ]] && mode0Dead=1
      elif [[ $status != 0 ]]; then
        result="exit $status: $(head -c 80 "$tmp/stdout" | tr '\n' ' ')"
      else
        case $mode in
          0|1|2)
            result=$(field "UBF Count")
            if [[ $t == 0 || $t == 0.0 ]]; then
              exactAtZero[$mode]=$total
              why=$(ratio "$total" "$floorMs" "floor")
              [[ $result != "$floorN" ]] && result="$result (floor $floorN!)"
            elif [[ -n ${exactAtZero[$mode]:-} ]]; then
              why=$(ratio "$total" "${exactAtZero[$mode]}" "t=0")
            fi ;;
          3|4|5|6)
            result=$(field "UBF Estimation")
            [[ $mode == 5 || $mode == 6 ]] && result="$result (alpha $(field Alpha))"
            why="sample/load $(awk -v s="$sampleMs" -v l="$loadMs" 'BEGIN {if (l > 0) printf "%.3f", s / l; else print "-"}')" ;;
          *)
            read -r runs meanEst meanMs < <(awk -F, '/^[0-9]/ {n++; e += $(NF - 1); m += $NF}
              END {if (n) printf "%d %.6g %.2f\n", n, e / n, m / n; else print "0 - -"}' "$tmp/results")
            result="mean of $runs: $meanEst"
            sampleMs="$meanMs per run" ;;
        esac
      fi
      row "$g" "$mode" "$t" "${total:-}" "${sampleMs:-}" "$wall" "$(mib "$rssKb")" "$(perEdge "$rssKb" "$edges")" \
        "$result" "$why"
    done
  done
  unset exactAtZero
done

{
  shown=$(realpath --relative-to="$repo" "$ubcount" 2>/dev/null || echo "$ubcount")  # no path of this machine
  echo "Benchmark of $shown, $started; $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo);" \
    "commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo none)."
  echo "Modes 3-6 with sample size $samples, 13-16 with $repeatSamples per run; modes 0-6 best of $runs;" \
    "limit ${timeoutS} s per run" \
    "(mode 0: ${mode0Timeout} s)$([[ $fixedSeed == 1 ]] && echo "; seed pinned")."
  echo
  echo "| graph | mode | t | Total Runtime (ms) | Sample Time (ms) | wall (s) | peak RSS (MiB) | bytes/edge | count or estimate | ratio |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} | tee "$out/results-$(date -u +%Y%m%d-%H%M%S).md"
