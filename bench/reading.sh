#!/usr/bin/env bash
# The reading of the input files alone (ubphases --reading: the vertex file and the edge file, thresholded
# at t, lists left to the ordering pass), from a regular file and from a pipe, at several worker counts, and
# (given a second build) the same side by side; prints a markdown table.
#
#   bench/reading.sh --cores LIST [options] [BUILD [BASE_BUILD]]
#
# BUILD (default build/) holds bench/ubphases; BASE_BUILD, when given, runs in turn with it (BASE BUILD
# BASE BUILD ...). Every run is pinned to the cores LIST (taskset -c), the writer of the pipe with it
# (`cat EDGES | ubphases ... /dev/stdin`), and gets UBCOUNT_THREADS = the worker count. A row gives the
# medians over the rounds of ubphases' reading time and, with two builds, the median of the pairwise
# ratios base / this with their smallest and largest. The edge counts of every run are checked to be equal.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

usage() {
  cat <<EOF2
usage: bench/reading.sh --cores LIST [options] [BUILD [BASE_BUILD]]
  --cores LIST        the cores every run is pinned to (taskset -c), required
  --graphs LIST       comma-separated (default gen-10m,gowalla)
  --sources LIST      file, pipe (default file,pipe)
  --workers LIST      default 1,2,4
  --threshold T       default 0
  --runs N            rounds (default 7)
  --data DIR          real graphs (default ../shared/data beside the repository)
  --out DIR           generated graphs (default bench/out)
EOF2
  exit 2
}

cores=""
graphs="gen-10m,gowalla"
sources="file,pipe"
workers="1,2,4"
threshold=0
runs=7
data=$repo/../shared/data
out=$here/out
builds=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --graphs) graphs=$2; shift 2 ;;
    --sources) sources=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --threshold) threshold=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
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
  [[ -x $b/bench/ubphases ]] || { echo "reading.sh: $b/bench/ubphases not found; build first" >&2; exit 1; }
done
ubgen=${builds[0]}/tools/ubgen
# shellcheck source=bench/graphs.sh
source "$here/graphs.sh"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run of build $1 (index $2) on graph folder $3 from source $4 with $5 workers: appends the reading
# time to the cell's file and the edge count to the counts.
once() {
  local b=$1 k=$2 dir=$3 s=$4 w=$5 line
  if [[ $s == pipe ]]; then
    line=$(UBCOUNT_THREADS=$w taskset -c "$cores" bash -c 'cat "$1" | "$2" 1 "$3" "$4" /dev/stdin --reading' _ \
      "$dir/edges.tsv" "$b/bench/ubphases" "$threshold" "$dir/vertices.tsv")
  else
    line=$(UBCOUNT_THREADS=$w taskset -c "$cores" "$b/bench/ubphases" 1 "$threshold" "$dir/vertices.tsv" \
      "$dir/edges.tsv" --reading)
  fi
  read -r _ ms _ edges <<<"$line"
  echo "$ms" >>"$tmp/$k-$s-$w"
  echo "$edges" >>"$tmp/counts"
}

echo "Cores: taskset -c $cores; $runs rounds; t = $threshold; builds: ${builds[*]}; $(date -u '+%Y-%m-%d %H:%M UTC');" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for g in ${graphs//,/ }; do
  dir=$(graphDir "$g")
  [[ -n $dir ]] || { echo "reading.sh: $g not found, left out" >&2; continue; }
  rm -f "$tmp"/*
  for ((r = 0; r < runs; ++r)); do
    for w in ${workers//,/ }; do
      for s in ${sources//,/ }; do
        for ((k = ${#builds[@]} - 1; k >= 0; --k)); do once "${builds[$k]}" "$k" "$dir" "$s" "$w"; done
      done
    done
  done
  if [[ $(sort -u "$tmp/counts" | wc -l) != 1 ]]; then
    echo "reading.sh: $g: the edge counts differ: $(sort -u "$tmp/counts" | tr '\n' ' ')" >&2
    exit 1
  fi
  echo
  echo "### $g ($(head -1 "$tmp/counts") edges)"
  echo
  if [[ ${#builds[@]} == 2 ]]; then
    echo "| workers | source | base reading ms | reading ms | base/this, median (min - max) |"
    echo "|---|---|---|---|---|"
  else
    echo "| workers | source | reading ms |"
    echo "|---|---|---|"
  fi
  for w in ${workers//,/ }; do
    for s in ${sources//,/ }; do
      if [[ ${#builds[@]} == 2 ]]; then
        paste -d' ' "$tmp/1-$s-$w" "$tmp/0-$s-$w" | awk '$2 > 0 {printf "%.3f\n", $1 / $2}' >"$tmp/ratio"
        printf '| %s | %s | %s | %s | %.2f (%.2f - %.2f) |\n' "$w" "$s" "$(median <"$tmp/1-$s-$w")" \
          "$(median <"$tmp/0-$s-$w")" "$(median <"$tmp/ratio")" "$(sort -g "$tmp/ratio" | head -1)" \
          "$(sort -g "$tmp/ratio" | tail -1)"
      else
        printf '| %s | %s | %s |\n' "$w" "$s" "$(median <"$tmp/0-$s-$w")"
      fi
    done
  done
done
