#!/usr/bin/env bash
# Two commands timed side by side, A B A B ..., and one markdown row of what that gives.
#
#   bench/pairs.sh [--runs N] [--label TEXT] 'COMMAND A' 'COMMAND B'
#
# Each command is one string, run by bash with its output thrown away (so `env UBCOUNT_THREADS=2 ...` and
# variables before the command work). After one warm-up run of each, A and B run in turn N times (default 5)
# and the row gives: the label, A's and B's median wall seconds, the median of the pairwise ratios A/B with
# their smallest and largest, and each command's largest peak resident memory (MiB). Pairing keeps the ratio
# meaningful while the machine's speed drifts; the medians keep one slow or lucky run from moving it.
# Needs /usr/bin/time (Debian package time) for the peaks. With --header, prints the table's header first.
set -euo pipefail

runs=5
label=""
header=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --label) label=$2; shift 2 ;;
    --header) header=1; shift ;;
    -h|--help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
if [[ $header == 1 ]]; then
  echo "| what | A wall s | B wall s | A/B wall, median (min - max) | peak MiB A / B |"
  echo "|---|---|---|---|---|"
  [[ $# -eq 0 ]] && exit 0
fi
[[ $# -eq 2 ]] || { echo "pairs.sh: give two commands, each as one string (pairs.sh --help)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "pairs.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
[[ -n $label ]] || label="$1 / $2"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs one command; appends "wallSeconds peakKiB" to $2.
once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$tmp/peak" bash -c "$1" >/dev/null 2>&1 || {
    echo "pairs.sh: failed (status $?): $1" >&2
    exit 1
  }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$tmp/peak")" | awk '{printf "%.3f %d\n", $1 / 1000, $2}' >>"$2"
}

median() { sort -g | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

once "$1" "$tmp/warm"
once "$2" "$tmp/warm"
for _ in $(seq "$runs"); do
  once "$1" "$tmp/a"
  once "$2" "$tmp/b"
done
paste -d' ' "$tmp/a" "$tmp/b" | awk '$3 > 0 {printf "%.3f\n", $1 / $3}' >"$tmp/ratio"
wallA=$(cut -d' ' -f1 "$tmp/a" | median)
wallB=$(cut -d' ' -f1 "$tmp/b" | median)
ratio=$(median <"$tmp/ratio" | xargs printf "%.2f")
lo=$(sort -g "$tmp/ratio" | head -1 | xargs printf "%.2f")
hi=$(sort -g "$tmp/ratio" | tail -1 | xargs printf "%.2f")
peakA=$(cut -d' ' -f2 "$tmp/a" | sort -n | tail -1)
peakB=$(cut -d' ' -f2 "$tmp/b" | sort -n | tail -1)
printf '| %s | %.3f | %.3f | %s (%s - %s) | %.1f / %.1f |\n' "$label" "$wallA" "$wallB" "$ratio" "$lo" "$hi" \
  "$(awk -v k="$peakA" 'BEGIN {print k / 1024}')" "$(awk -v k="$peakB" 'BEGIN {print k / 1024}')"
