#!/usr/bin/env bash
# Whole runs of modes 1 and 2 at 1, 2, 4 and 8 workers, with the time of each phase, and (given a second
# build) the same side by side; prints markdown tables.
#
#   bench/scaling.sh --cores LIST [options] [BUILD [BASE_BUILD]]
#
# BUILD (default build/) holds ubcount and bench/ubphases; BASE_BUILD, when given, is run in turn with it
# (BASE BUILD BASE BUILD ...). Every run is pinned to the cores LIST (taskset -c: e.g. 7-14) and gets
# UBCOUNT_THREADS = the worker count. Each round runs, for each build, ubcount (its Total Runtime: the whole
# run, loading included, and its peak resident memory by /usr/bin/time) and ubphases (the wall time of
# reading, ordering and walk; left out with --no-phases); the tables give the medians over the rounds, and
# the speed-up of the whole run per doubling of workers. The counts of every run are checked to be equal.
# Graphs are made as every bench script makes them (bench/graphs.sh). On gen-100m a round of one mode and
# threshold at 1, 2, 4 and 8 workers takes 4-10 minutes with the phases (a one-worker run alone 1-2 min).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

usage() {
  cat <<EOF2
usage: bench/scaling.sh --cores LIST [options] [BUILD [BASE_BUILD]]
  --cores LIST        the cores every run is pinned to (taskset -c), required
  --graphs LIST       comma-separated (default gen-10m,gen-100m,gowalla,ml1m)
  --modes LIST        default 1,2
  --thresholds LIST   default 0,0.1
  --workers LIST      default 1,2,4,8
  --runs N            rounds (default 3)
  --no-phases         whole runs only (no ubphases: half the time)
  --data DIR          real graphs (default ../shared/data beside the repository)
  --out DIR           generated graphs (default bench/out)
EOF2
  exit 2
}

cores=""
graphs="gen-10m,gen-100m,gowalla,ml1m"
modes="1,2"
thresholds="0,0.1"
workers="1,2,4,8"
runs=3
phases=1
data=$repo/../shared/data
out=$here/out
builds=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --graphs) graphs=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --thresholds) thresholds=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-phases) phases=0; shift ;;
    --data) data=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help|-*) usage ;;
    *) builds+=("$(cd "$1" && pwd)"); shift ;;
  esac
done
[[ -n $cores ]] || usage
[[ ${#builds[@]} -ge 1 ]] || builds=("$repo/build")
[[ ${#builds[@]} -le 2 ]] || usage
for b in "${builds[@]}"; do
  for tool in ubcount bench/ubphases; do
    [[ -x $b/$tool ]] || { echo "scaling.sh: $b/$tool not found; build first" >&2; exit 1; }
  done
done
ubgen=${builds[0]}/tools/ubgen
# shellcheck source=bench/graphs.sh
source "$here/graphs.sh"

median() { { grep -v '^-$' || true; } | sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The whole run's peak resident memory, when /usr/bin/time is there to tell it.
peak=""
[[ -x /usr/bin/time ]] && peak="/usr/bin/time -f %M -o $tmp/peak"

# One round of build $1 (index $2) on graph folder $3, mode $4, threshold $5, $6 workers: appends the
# Total Runtime, the peak memory and the phases (or "-") to the files of that cell.
round() {
  local b=$1 k=$2 dir=$3 m=$4 t=$5 w=$6
  local cell=$tmp/$k-$m-$t-$w
  local whole out reading ordering walk count
  # shellcheck disable=SC2086
  whole=$(UBCOUNT_THREADS=$w taskset -c "$cores" $peak "$b/ubcount" "$m" "$t" "$dir/vertices.tsv" "$dir/edges.tsv" 2>/dev/null)
  awk '/^Total Runtime:/ {print $3}' <<<"$whole" >>"$cell.total"
  awk '/^UBF Count:/ {print $3}' <<<"$whole" >>"$tmp/counts"
  if [[ -n $peak ]]; then awk '{printf "%.0f\n", $1 / 1024}' "$tmp/peak" >>"$cell.peak"; else echo - >>"$cell.peak"; fi
  if [[ $phases == 0 ]]; then
    for f in reading ordering walk; do echo - >>"$cell.$f"; done
    return
  fi
  out=$(UBCOUNT_THREADS=$w taskset -c "$cores" "$b/bench/ubphases" "$m" "$t" "$dir/vertices.tsv" "$dir/edges.tsv")
  read -r _ reading _ ordering _ walk _ count <<<"$out"
  echo "$count" >>"$tmp/counts"
  echo "$reading" >>"$cell.reading"
  echo "$ordering" >>"$cell.ordering"
  echo "$walk" >>"$cell.walk"
}

echo "Cores: taskset -c $cores; $runs rounds; builds: ${builds[*]}; $(date -u '+%Y-%m-%d %H:%M UTC'); load average $(cut -d' ' -f1-3 /proc/loadavg)"
for g in ${graphs//,/ }; do
  dir=$(graphDir "$g")
  [[ -n $dir ]] || { echo "scaling.sh: $g not found, left out" >&2; continue; }
  for m in ${modes//,/ }; do
    for t in ${thresholds//,/ }; do
      rm -f "$tmp"/*
      for ((r = 0; r < runs; ++r)); do
        for w in ${workers//,/ }; do
          for ((k = ${#builds[@]} - 1; k >= 0; --k)); do round "${builds[$k]}" "$k" "$dir" "$m" "$t" "$w"; done
        done
      done
      if [[ $(sort -u "$tmp/counts" | wc -l) != 1 ]]; then
        echo "scaling.sh: $g mode $m t = $t: the counts differ: $(sort -u "$tmp/counts" | tr '\n' ' ')" >&2
        exit 1
      fi
      echo
      echo "### $g, mode $m, t = $t (count $(head -1 "$tmp/counts"))"
      echo
      if [[ ${#builds[@]} == 2 ]]; then
        echo "| workers | base whole ms | whole ms | base/this | base / this peak MiB | base reading / ordering / walk ms | reading / ordering / walk ms |"
        echo "|---|---|---|---|---|---|---|"
      else
        echo "| workers | whole ms | peak MiB | reading / ordering / walk ms |"
        echo "|---|---|---|---|"
      fi
      declare -A prev=()
      for w in ${workers//,/ }; do
        row="| $w"
        for ((k = ${#builds[@]} - 1; k >= 0; --k)); do
          total=$(median <"$tmp/$k-$m-$t-$w.total")
          row="$row | $total"
          [[ -n ${prev[$k]:-} ]] && row="$row ($(awk -v a="${prev[$k]}" -v b="$total" 'BEGIN {printf "%.2fx", a / b}'))"
          prev[$k]=$total
          eval "total$k=$total"
        done
        if [[ ${#builds[@]} == 2 ]]; then
          row="$row | $(awk -v a="$total1" -v b="$total0" 'BEGIN {printf "%.2f", a / b}')"
          row="$row | $(median <"$tmp/1-$m-$t-$w.peak") / $(median <"$tmp/0-$m-$t-$w.peak")"
        else
          row="$row | $(median <"$tmp/0-$m-$t-$w.peak")"
        fi
        for ((k = ${#builds[@]} - 1; k >= 0; --k)); do
          cell=$tmp/$k-$m-$t-$w
          row="$row | $(median <"$cell.reading") / $(median <"$cell.ordering") / $(median <"$cell.walk")"
        done
        echo "$row |"
      done
      unset prev
    done
  done
done
echo
echo "Whole ms: the median Total Runtime; (Nx): the speed-up over the worker count before it. base/this: the"
echo "ratio of the medians. Peak: the whole run's maximum resident set (/usr/bin/time), median. Phases: ubphases,"
echo "medians (- with --no-phases)."
