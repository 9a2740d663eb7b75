#!/usr/bin/env bash
# One process against two processes of ubcount-mpi, run in turn on one graph, and prints one markdown row per
# case with the figures of each run.
#
#   bench/mpi.sh VERTICES EDGES [RUNS]
#
# Cases: modes 1 and 2 at t = 0 and 0.1, `ubcount` with UBCOUNT_THREADS=1 against `mpirun -np 2` with
# UBCOUNT_THREADS=1 (Total Runtime, loading included); loading alone (mode 3, sample size 0), `ubcount` with
# 2 workers against 2 processes of 1 worker; modes 3 to 6 with 1000 samples at t = 0.1, 1 process against 2
# (Sample Time), both ubcount-mpi with UBCOUNT_THREADS=1 and the same seed. Each run is timed by
# /usr/bin/time, in every process, so each row also gives the CPU seconds (user + system) of the busiest
# process: on a machine busy with other work the wall times swing with the load, while the ratio of CPU
# seconds (one process against the busiest of two) says what the split itself gains.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${BUILD:-$(dirname "$here")/build}
v=$1 e=$2 runs=${3:-1}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 UBCOUNT_SEED=7
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
timed="/usr/bin/time -a -o $tmp/times -f cpu=%U+%S,wall=%e,rss=%M"

# figure FILE NAME: the tool's figure NAME ("Total Runtime", "Sample Time"); busiest FILE: the largest CPU
# seconds of the processes; rss FILE: the largest peak memory (MB).
figure() { sed -n "s/^$2: //p" "$1"; }
busiest() { sed -n 's/^cpu=\([0-9.]*\)+\([0-9.]*\),.*/\1 \2/p' "$1" | awk '{ s = $1 + $2; if (s > m) m = s } END { print m }'; }
rss() { sed -n 's/.*rss=\([0-9]*\)$/\1/p' "$1" | awk '{ if ($1 > m) m = $1 } END { printf "%.0f", m / 1024 }'; }

# run NAME FIGURE THREADS-OF-A COMMAND-A... -- THREADS-OF-B COMMAND-B...: A then B, `runs` times.
pair() {
  local name=$1 fig=$2
  shift 2
  local ta=$1
  shift
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  local tb=$1
  shift
  b=("$@")
  for r in $(seq "$runs"); do
    rm -f "$tmp/times"
    UBCOUNT_THREADS=$ta "${a[@]}" >"$tmp/a" 2>&1
    mv "$tmp/times" "$tmp/a.times"
    UBCOUNT_THREADS=$tb "${b[@]}" >"$tmp/b" 2>&1
    mv "$tmp/times" "$tmp/b.times"
    local fa fb ca cb
    fa=$(figure "$tmp/a" "$fig") fb=$(figure "$tmp/b" "$fig") ca=$(busiest "$tmp/a.times") cb=$(busiest "$tmp/b.times")
    cmp -s <(grep -E '^(UBF|Alpha)' "$tmp/a") <(grep -E '^(UBF|Alpha)' "$tmp/b") || echo "results differ: $name" >&2
    echo "| $name | $r | $fa | $fb | $(awk "BEGIN { printf \"%.2f\", $fa / $fb }") | $ca | $cb | $(awk "BEGIN { printf \"%.2f\", $ca / $cb }") | $(rss "$tmp/a.times") / $(rss "$tmp/b.times") | $(uptime | sed 's/.*average: \([0-9.]*\),.*/\1/') |"
  done
}

mpi() { mpirun -q --mca mpi_yield_when_idle 1 -np "$1" $timed "$build/ubcount-mpi" "${@:2}"; }
echo "| case | run | A ms | B ms | A / B | A CPU s | B CPU s (busiest) | CPU ratio | peak MB A / B | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for mode in 1 2; do
  for th in 0 0.1; do
    pair "mode $mode, t = $th: ubcount 1 worker (A) / 2 processes (B)" "Total Runtime" 1 $timed "$build/ubcount" $mode $th "$v" "$e" -- 1 mpi 2 $mode $th "$v" "$e"
  done
done
pair "load: ubcount 2 workers (A) / 2 processes (B)" "Total Runtime" 2 $timed "$build/ubcount" 3 0 "$v" "$e" 0 -- 1 mpi 2 3 0 "$v" "$e" 0
for mode in 3 4 5 6; do
  pair "mode $mode, t = 0.1, 1000 samples: 1 process (A) / 2 (B), Sample Time" "Sample Time" 1 mpi 1 $mode 0.1 "$v" "$e" 1000 -- 1 mpi 2 $mode 0.1 "$v" "$e" 1000
done
