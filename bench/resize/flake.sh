#!/usr/bin/env bash
# ProgressOnTerminal.FollowsAResizedTerminal run again and again, two builds in turn (A B A B ...), and the
# failures of each counted.
#
#   bench/resize/flake.sh [--widen] [--copies K] [--cores LIST] BUILD_A BUILD_B ROUNDS
#
# BUILD_A and BUILD_B are build directories (tests on). --widen preloads window.c (built here with gcc),
# which widens the moment between the program's reading of the terminal's width and its writing of the line,
# so that the test's resize lands there nearly every time; without it the test meets that moment now and
# then, more often on a loaded machine. --copies K runs K such loops at once (default 1), each pinned to
# --cores (default 12-14). The log of each failing run is kept in a temporary directory, named at the end.
set -euo pipefail

widen=0
copies=1
cores=12-14
while [[ $# -gt 0 ]]; do
  case $1 in
    --widen) widen=1; shift ;;
    --copies) copies=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
[[ $# -eq 3 ]] || { echo "flake.sh: usage: flake.sh [--widen] [--copies K] [--cores LIST] BUILD_A BUILD_B ROUNDS" >&2; exit 1; }
a=$1 b=$2 rounds=$3
logs=$(mktemp -d)
preload=""
if [[ $widen == 1 ]]; then
  gcc -O2 -shared -fPIC -o "$logs/window.so" "$(dirname "$0")/window.c" -ldl
  preload=$logs/window.so
fi

loop() {  # copy number; prints "FAILURES_A FAILURES_B"
  local fa=0 fb=0 i side dir
  for ((i = 1; i <= rounds; ++i)); do
    for side in A B; do
      if [[ $side == A ]]; then dir=$a; else dir=$b; fi
      if ! LD_PRELOAD=$preload taskset -c "$cores" "$dir/tests/test_progress" \
          --gtest_filter=ProgressOnTerminal.FollowsAResizedTerminal >"$logs/$side-$1-$i.log" 2>&1; then
        if [[ $side == A ]]; then fa=$((fa + 1)); else fb=$((fb + 1)); fi
      else
        rm "$logs/$side-$1-$i.log"
      fi
    done
  done
  echo "$fa $fb"
}

for ((k = 1; k <= copies; ++k)); do loop "$k" >"$logs/copy-$k" & done
wait
read -r fa fb < <(awk '{a += $1; b += $2} END {print a, b}' "$logs"/copy-*)
n=$((rounds * copies))
echo "| $([[ $widen == 1 ]] && echo widened || echo plain), $copies at once, cores $cores | $fa / $n | $fb / $n |"
echo "flake.sh: logs of the failing runs in $logs" >&2
