#!/usr/bin/env bash
# ubcount-mpi against ubcount: every mode prints the same standard output and standard error, writes the
# same results file (times aside) and ends with the same status, run by 1, 2 and 3 processes; and the
# failures: a bad line in the part of the edge file that another process reads, missing files, a results
# file that cannot be opened, a process killed part way or before the first results line.
#
#   test_mpi.sh CASE UBCOUNT UBCOUNT_MPI UBGEN EXAMPLES_DIR [PROCESSES...]
#
# CASE: examples (every mode on the README's example graph, modes 0 to 6, 13 and 14 on a small generated
# one with repeated lines, loops, text after numbers and CRLF line ends, the exact modes on one whose
# first repeated edge joins two hubs), generated (the same modes on a
# generated graph of 3e5 edges, modes 1 and 2 at t = 0 too), failures, inputs (processes that see other files
# than process 0, or fail alone; pipes), output (--output), killed. The processes are started with
# `mpirun -q --oversubscribe --mca btl self,tcp` (messages over loopback TCP, as between machines; -q
# keeps mpirun's own notes off standard error, so that the tool's lines can be compared).
set -uo pipefail
case=$1 ub=$2 mpi=$3 gen=$4 examples=$5
shift 5
procs=("${@:-1 2 3}")
read -r -a procs <<<"${procs[*]}"

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
export UBCOUNT_SEED=20261216
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The sanitizers and Open MPI: its libraries leave memory behind at the end (in plugins unloaded before
# the leak check, which no suppression can name), so the leak check is left to the other tests, which run
# the same code in one process; the thread sanitizer is told to pass over Open MPI's own locks and threads
# (mpi.tsan.supp). Both only matter in the sanitizer builds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }suppressions=$(cd "$(dirname "$0")" && pwd)/mpi.tsan.supp"

mpi_run() {  # mpi_run P ARGS...
  local p=$1
  shift
  mpirun -q --oversubscribe --mca btl self,tcp -np "$p" "$mpi" "$@"
}

# The times of a run's lines: "Total Runtime: N", "Sample Time: N", and the last field of a results line.
mask() { sed -E 's/^(Total Runtime|Sample Time): [0-9]+$/\1: ms/; s/^([0-9]+,.*,)[0-9]+$/\1ms/' "$1"; }

# run NAME COMMAND...: standard output, standard error, status and results file (argument 6 is replaced
# by $tmp/NAME.res when the command names "RESULTS") into $tmp/NAME.*.
run() {
  local name=$1
  shift
  local args=()
  for a in "$@"; do args+=("${a/RESULTS/$tmp/$name.res}"); done
  rm -f "$tmp/$name.res"
  "${args[@]}" >"$tmp/$name.out" 2>"$tmp/$name.err"
  echo $? >"$tmp/$name.status"
  [ -e "$tmp/$name.res" ] || echo "(no results file)" >"$tmp/$name.res"
}

# same LABEL ARGS...: ubcount ARGS against ubcount-mpi ARGS at every process count.
same() {
  local label=$1
  shift
  run one "$ub" "$@"
  for p in "${procs[@]}"; do
    run many mpi_run "$p" "$@"
    for part in out err status res; do
      if ! diff <(mask "$tmp/one.$part") <(mask "$tmp/many.$part") >"$tmp/diff"; then
        fail "$label, $p processes: $part differs from ubcount's (< ubcount, > ubcount-mpi):"
        head -20 "$tmp/diff" >&2
      fi
    done
  done
}

# The modes given (default: every mode), the repeated ones with a sample of 2. Modes 15 and 16 take a
# second or more whatever the graph (500 fresh alphas of 16384 trials), so the larger graphs leave them out.
every_mode() {  # every_mode LABEL VERTICES EDGES THRESHOLD SAMPLE [MODES...]
  local label=$1 v=$2 e=$3 th=$4 sample=$5
  shift 5
  for mode in "${@:-0 1 2 3 4 5 6 13 14 15 16}"; do
    for m in $mode; do same "$label, mode $m" "$m" "$th" "$v" "$e" "$([ "$m" -ge 13 ] && echo 2 || echo "$sample")" RESULTS; done
  done
}

case $case in
  examples)
    every_mode "example graph" "$examples/vertices.tsv" "$examples/edges.tsv" 0.3 5
    # Repeated lines, loops and trailing text (warnings, with their lines), CRLF line ends, spread over
    # the file so that every process meets some.
    "$gen" --out "$tmp/g" --left 60 --right 80 --edges 1500 --seed 7 >/dev/null || fail "ubgen"
    awk 'NR % 97 == 0 { print $1 "\t" $1 "\t0.5" } NR % 89 == 0 { print; print $2 "\t" $1 "\t" $3 " x" } { print }' \
      "$tmp/g/edges.tsv" | sed 's/$/\r/' >"$tmp/g/messy.tsv"
    every_mode "messy generated graph" "$tmp/g/vertices.tsv" "$tmp/g/messy.tsv" 0.05 40 0 1 2 3 4 5 6 13 14
    # The first repeated edge joins two hubs (lines 1 and 2): the exact modes find it in a row of the
    # highest ranks, which the last process builds; a low-degree edge given again last is found by another.
    awk -F'\t' '{ line[NR] = $0; a[NR] = $1; b[NR] = $2; deg[$1]++; deg[$2]++ }
      END { for (i = 1; i <= NR; i++) { m = deg[a[i]] < deg[b[i]] ? deg[a[i]] : deg[b[i]]; if (m > best) { best = m; hub = line[i] } }
            print hub; print hub; for (i = 1; i <= NR; i++) print line[i]; print line[NR] }' \
      "$tmp/g/edges.tsv" >"$tmp/g/hubs.tsv"
    every_mode "hub edge repeated first" "$tmp/g/vertices.tsv" "$tmp/g/hubs.tsv" 0.05 40 0 1 2
    ;;
  generated)
    "$gen" --out "$tmp/g" --left 40000 --right 60000 --edges 300000 --skew uniform --seed 3 >/dev/null || fail "ubgen"
    every_mode "generated graph" "$tmp/g/vertices.tsv" "$tmp/g/edges.tsv" 0.1 300 0 1 2 3 4 5 6 13 14
    every_mode "generated graph, t = 0" "$tmp/g/vertices.tsv" "$tmp/g/edges.tsv" 0 300 1 2
    ;;
  failures)
    "$gen" --out "$tmp/g" --left 300 --right 400 --edges 6000 --seed 5 >/dev/null || fail "ubgen"
    v=$tmp/g/vertices.tsv e=$tmp/g/edges.tsv
    # A bad line in the last sixth of the file (read by the last process at 2 and 3), then one in the
    # middle third too (process 1 of 3): the first is reported, by its line in the file.
    awk 'NR == 5500 { print "17\tx\t0.5"; next } { print }' "$e" >"$tmp/late.tsv"
    awk 'NR == 3100 { print "1\t2"; next } NR == 5500 { print "17\tx\t0.5"; next } { print }' "$e" >"$tmp/two.tsv"
    awk 'NR == 4000 { print "5\t999999\t0.5"; next } { print }' "$e" >"$tmp/unknown.tsv"
    for mode in 1 4; do
      same "bad line 5500, mode $mode" "$mode" 0.1 "$v" "$tmp/late.tsv"
      grep -q ":5500: " "$tmp/many.err" || fail "bad line 5500, mode $mode: the line number is not the file's: $(cat "$tmp/many.err")"
      [ "$(cat "$tmp/many.out")" = "Incorrect Edge File" ] || fail "bad line 5500, mode $mode: standard output $(cat "$tmp/many.out")"
      [ "$(cat "$tmp/many.status")" = 4 ] || fail "bad line 5500, mode $mode: status $(cat "$tmp/many.status")"
      [ "$(wc -l <"$tmp/many.err")" = 1 ] || fail "bad line 5500, mode $mode: more than one line on standard error"
      same "bad lines 3100 and 5500, mode $mode" "$mode" 0.1 "$v" "$tmp/two.tsv"
      grep -q ":3100: " "$tmp/many.err" || fail "bad lines 3100 and 5500, mode $mode: $(cat "$tmp/many.err")"
      same "unknown vertex at line 4000, mode $mode" "$mode" 0 "$v" "$tmp/unknown.tsv"
    done
    same "missing edge file" 1 0.1 "$v" "$tmp/missing.tsv"
    same "missing vertex file" 3 0.1 "$tmp/missing.tsv" "$e"
    same "a directory as the edge file" 4 0.1 "$v" "$tmp"
    same "results file in a missing directory" 13 0.1 "$v" "$e" 2 "$tmp/no/such/dir"
    same "wrong mode" 9 0.1 "$v" "$e"
    same "too few arguments" 1 0.1 "$v"
    same "sample size too large" 3 0.1 "$v" "$e" 100000
    ;;
  inputs)
    # Every process started in a directory of its own ($tmp/node.RANK, by a wrapper that mpirun runs), the
    # files named by relative paths: so the processes of one run see different files at one path, as
    # machines without a shared file system (or with a stale copy) do. A file node.RANK/env, when there,
    # is sourced first (an environment or a memory limit for that process alone).
    "$gen" --out "$tmp/g" --left 300 --right 400 --edges 6000 --seed 5 >/dev/null || fail "ubgen"
    sanitized=$(grep -qE '__asan_init|__tsan_init' "$mpi" && echo yes || echo no)
    if [ "$sanitized" = no ]; then
      "$gen" --out "$tmp/big" --left 100000 --right 150000 --edges 1000000 --seed 4 >/dev/null || fail "ubgen"
    fi
    # PMIx's shared-memory store (gds ds21/ds12) now and then fails to map its segment in a process under
    # `ulimit -v` ("PMIX ERROR: ... dstore_segment.c"), on a loaded machine: its hash store instead.
    nodes() {
      PMIX_MCA_gds=hash mpirun -q --oversubscribe --mca btl self,tcp -np 3 \
        sh -c 'cd "$0.$OMPI_COMM_WORLD_RANK" && { [ ! -f env ] || . ./env; } && exec "$@"' "$tmp/node" "$@"
    }
    # Rows NAME;GRAPH;SETUP;STATUS;LAST STDOUT LINE;STDERR;ARGS: the graph (g, or big: skipped under the
    # sanitizers, which a memory limit does not suit) copied with its times to every node, then SETUP run
    # in $tmp; the run must end with STATUS, its last standard-output line, and one line on standard error
    # matching the extended regular expression STDERR. STATUS 0: standard output and standard error as
    # ubcount's on node 0's files.
    while IFS=';' read -r name graph setup status out err args; do
      [ "$graph" = big ] && [ "$sanitized" = yes ] && continue
      for r in 0 1 2; do
        rm -rf "$tmp/node.$r"
        mkdir "$tmp/node.$r"
        cp -p "$tmp/$graph/vertices.tsv" "$tmp/$graph/edges.tsv" "$tmp/node.$r/"
      done
      (cd "$tmp" && eval "$setup") || fail "$name: setup"
      # shellcheck disable=SC2086
      run many nodes "$mpi" $args </dev/null  # mpirun would read the rows
      if [ "$status" = 0 ]; then
        # shellcheck disable=SC2086
        (cd "$tmp/node.0" && run one "$ub" $args </dev/null)
        for part in out err status; do
          diff <(mask "$tmp/one.$part") <(mask "$tmp/many.$part") >/dev/null ||
            fail "$name: $part differs from ubcount's: $(head -5 "$tmp/many.$part")"
        done
        continue
      fi
      [ "$(cat "$tmp/many.status")" = "$status" ] || fail "$name: status $(cat "$tmp/many.status"), not $status"
      [ "$(tail -1 "$tmp/many.out")" = "$out" ] || fail "$name: standard output $(cat "$tmp/many.out")"
      [ "$(wc -l <"$tmp/many.err")" = 1 ] && grep -qE "$err" "$tmp/many.err" ||
        fail "$name: standard error: $(cat "$tmp/many.err")"
    done <<'ROWS'
the same files on every node;g;:;0;;;4 0.1 vertices.tsv edges.tsv 50
the same files on every node, exact;g;:;0;;;1 0.1 vertices.tsv edges.tsv
edge file missing on process 1;g;rm node.1/edges.tsv;3;Edges File DNE;^ubcount: process 1 on [^ ]+: edges\.tsv: No such file or directory, but process 0 on [^ ]+ reads it \(every process must read the same file\)$;1 0.1 vertices.tsv edges.tsv
edge file missing on processes 1 and 2, estimator;g;rm node.1/edges.tsv node.2/edges.tsv;3;Edges File DNE;^ubcount: process 1 on ;4 0.1 vertices.tsv edges.tsv 50
a stale edge file on process 2;g;awk 'NR <= 600 { $3 = "0.5" } 1' OFS='\t' node.0/edges.tsv >node.2/edges.tsv;4;Incorrect Edge File;^ubcount: process 2 on [^ ]+: edges\.tsv: [0-9]+ bytes modified [-0-9]+ [:.0-9]+ UTC, but process 0 on [^ ]+ reads [0-9]+ bytes modified ;1 0.1 vertices.tsv edges.tsv
an edge file of the same size and time but other bytes on process 1;g;sed -i '3000y/0123456789/1234567890/' node.1/edges.tsv && touch -r node.0/edges.tsv node.1/edges.tsv;4;Incorrect Edge File;: edges\.tsv: other bytes than the file process 0 on [^ ]+ reads \(of the same size and modification time\);4 0.1 vertices.tsv edges.tsv 50
an edge file copied without its time on process 2;g;cp node.0/edges.tsv node.2/edges.tsv.new && mv node.2/edges.tsv.new node.2/edges.tsv && touch -d '2020-01-01' node.2/edges.tsv;4;Incorrect Edge File;^ubcount: process 2 on [^ ]+: edges\.tsv: [0-9]+ bytes modified 2020-01-01 ;1 0.1 vertices.tsv edges.tsv
a directory as the edge file on process 1;g;rm node.1/edges.tsv && mkdir node.1/edges.tsv;4;Incorrect Edge File;process 1 on [^ ]+: edges\.tsv: not a regular file, but process 0 on [^ ]+ reads a regular file;1 0.1 vertices.tsv edges.tsv
vertex file missing on process 2;g;rm node.2/vertices.tsv;2;Invalid File (vertices);^ubcount: process 2 on [^ ]+: vertices\.tsv: No such file or directory, but process 0 on [^ ]+ reads it;0 0.1 vertices.tsv edges.tsv
a vertex file of one more vertex on process 1;g;echo 999999 >>node.1/vertices.tsv && touch -r node.0/vertices.tsv node.1/vertices.tsv;2;Invalid File (vertices);^ubcount: process 1 on [^ ]+: vertices\.tsv: [0-9]+ bytes modified ;13 0.1 vertices.tsv edges.tsv 2
a vertex file of the same size and time but other bytes on process 2;g;sed -i '1y/0123456789/1234567890/' node.2/vertices.tsv && touch -r node.0/vertices.tsv node.2/vertices.tsv;2;Invalid File (vertices);^ubcount: process 2 on [^ ]+: vertices\.tsv: other bytes than the file;3 0.1 vertices.tsv edges.tsv 20
a worker count that process 1 alone refuses;g;echo 'export UBCOUNT_THREADS=0' >node.1/env;1;Incorrect Thread Count;^ubcount: process 1 on [^ ]+: UBCOUNT_THREADS must be a whole number from 1 to 2147483647, not "0"$;0 0.1 vertices.tsv edges.tsv
a seed that process 2 alone refuses;g;echo 'export UBCOUNT_SEED=x' >node.2/env;1;Incorrect Seed;^ubcount: process 2 on [^ ]+: UBCOUNT_SEED: "x" is not a decimal integer;13 0.1 vertices.tsv edges.tsv 2
out of memory on process 2 alone, exact;big;echo 'ulimit -v 100000 && export UBCOUNT_THREADS=2' >node.2/env;7;Out Of Memory;^ubcount: process 2 on [^ ]+: out of memory while building ;0 0.1 vertices.tsv edges.tsv
out of memory on process 1 alone, estimator;big;echo 'ulimit -v 100000 && export UBCOUNT_THREADS=2' >node.1/env;7;Out Of Memory;^ubcount: process 1 on [^ ]+: out of memory while building ;4 0.1 vertices.tsv edges.tsv 10
ROWS
    # Pipes: a vertex or edge file on standard input (which mpirun feeds to process 0) or on a named pipe
    # is read by process 0 and sent; a shell's <(...) names a descriptor that mpirun does not pass on.
    v=$tmp/g/vertices.tsv e=$tmp/g/edges.tsv
    mkfifo "$tmp/fifo"
    for p in 2 3; do
      for mode in 1 4; do
        run one "$ub" "$mode" 0.1 "$v" "$e" 50 <"$e"
        run many mpi_run "$p" "$mode" 0.1 "$v" /dev/stdin 50 <"$e"
        diff <(mask "$tmp/one.out") <(mask "$tmp/many.out") >/dev/null || fail "edge file on standard input, mode $mode, $p processes: $(cat "$tmp/many.out" "$tmp/many.err")"
        run many mpi_run "$p" "$mode" 0.1 /dev/stdin "$e" 50 <"$v"
        diff <(mask "$tmp/one.out") <(mask "$tmp/many.out") >/dev/null || fail "vertex file on standard input, mode $mode, $p processes: $(cat "$tmp/many.out" "$tmp/many.err")"
        cat "$v" >"$tmp/fifo" &
        run many mpi_run "$p" "$mode" 0.1 "$tmp/fifo" "$e" 50
        wait
        diff <(mask "$tmp/one.out") <(mask "$tmp/many.out") >/dev/null || fail "vertex file on a named pipe, mode $mode, $p processes: $(cat "$tmp/many.out" "$tmp/many.err")"
      done
    done
    run many mpi_run 3 1 0.1 <(cat "$v") "$e"
    [ "$(cat "$tmp/many.status")" = 2 ] && [ "$(cat "$tmp/many.out")" = "Invalid File (vertices)" ] &&
      grep -q "mpirun passes no descriptor such as a shell's <(...) on to its processes" "$tmp/many.err" ||
      fail "a vertex file from <(...): $(cat "$tmp/many.status" "$tmp/many.out" "$tmp/many.err")"
    ;;
  output)
    # --output FILE: rank 0 writes standard output to FILE itself, whole lines, and a failed write is
    # status 6, as ubcount's own standard output (mpirun forwards rank 0's output and ignores its faults).
    "$gen" --out "$tmp/g" --left 300 --right 400 --edges 6000 --seed 5 >/dev/null || fail "ubgen"
    v=$tmp/g/vertices.tsv e=$tmp/g/edges.tsv
    for args in "1 0.1 $v $e" "13 0.1 $v $e 2 RESULTS" "4 0.1 $v $tmp/missing.tsv"; do
      # shellcheck disable=SC2086
      run one "$ub" $args
      echo "a line from before" >"$tmp/o.txt"
      # shellcheck disable=SC2086
      run many mpi_run 3 --output "$tmp/o.txt" $args
      [ -s "$tmp/many.out" ] && fail "--output, $args: standard output not empty: $(cat "$tmp/many.out")"
      diff <(mask "$tmp/one.out") <(mask "$tmp/o.txt") >/dev/null || fail "--output, $args: the file is not ubcount's standard output: $(head -3 "$tmp/o.txt")"
      for part in err status res; do
        diff <(mask "$tmp/one.$part") <(mask "$tmp/many.$part") >/dev/null || fail "--output, $args: $part differs from ubcount's"
      done
    done
    # Rows NAME;STATUS;STDERR;ARGS: one line on standard error, matching STDERR.
    while IFS=';' read -r name status err args; do
      # shellcheck disable=SC2086
      run many mpi_run 3 $args </dev/null
      [ "$(cat "$tmp/many.status")" = "$status" ] || fail "$name: status $(cat "$tmp/many.status"), not $status"
      [ "$(wc -l <"$tmp/many.err")" = 1 ] && grep -qE "$err" "$tmp/many.err" || fail "$name: standard error: $(cat "$tmp/many.err")"
      [ -s "$tmp/many.out" ] && fail "$name: standard output not empty"
    done <<ROWS
a full disk;6;^ubcount: standard output: No space left on device$;--output /dev/full 1 0.1 $v $e
a full disk, repeated runs;6;^ubcount: standard output: No space left on device$;--output /dev/full 14 0.1 $v $e 2
a full disk after a failure;6;^ubcount: standard output: No space left on device$;--output /dev/full 1 0.1 $v $tmp/missing.tsv
a file in a missing directory;6;^ubcount: --output $tmp/no/such/file: No such file or directory$;--output $tmp/no/such/file 1 0.1 $v $e
ROWS
    ;;
  killed)
    # A repeated-run mode killed part way: rank 1 is killed once rank 0 has written a few results lines;
    # the job ends with a nonzero status and the results file holds whole lines only.
    "$gen" --out "$tmp/g" --left 3000 --right 4000 --edges 60000 --seed 9 >/dev/null || fail "ubgen"
    mpirun -q --oversubscribe --mca btl self,tcp -np 2 sh -c 'echo $$ >"$0.$OMPI_COMM_WORLD_RANK"; exec "$@"' \
      "$tmp/pid" "$mpi" 14 0 "$tmp/g/vertices.tsv" "$tmp/g/edges.tsv" 400 "$tmp/killed.res" >/dev/null 2>&1 &
    job=$!
    for _ in $(seq 600); do
      [ -s "$tmp/killed.res" ] && [ "$(wc -l <"$tmp/killed.res")" -ge 3 ] && break
      sleep 0.1
    done
    [ -s "$tmp/pid.1" ] && kill -KILL "$(cat "$tmp/pid.1")"
    wait "$job"
    status=$?
    [ "$status" -ne 0 ] || fail "the job with a killed process ended with status 0"
    lines=$(wc -l <"$tmp/killed.res")
    [ "$lines" -ge 3 ] && [ "$lines" -lt 500 ] || fail "killed too late or too early: $lines results lines"
    [ -z "$(tail -c1 "$tmp/killed.res")" ] || fail "the results file ends inside a line"
    if grep -vqE '^[0-9]+,[0-9]+\.[0-9]{6},[0-9]+$' "$tmp/killed.res"; then fail "a results line is not whole"; fi
    # A process killed before the first results line, while process 0 waits for its vertex file on a named
    # pipe that nothing writes: the results file that the run created is removed (process 0 killed by
    # SIGKILL: by the watcher beside it), one that was there before is left as it was.
    mkfifo "$tmp/fifo"
    for who in "0 KILL" "0 TERM" "1 KILL"; do
      for before in no yes; do
        read -r rank sig <<<"$who"
        rm -f "$tmp/early.res" "$tmp/pid".*
        [ "$before" = yes ] && echo "a line from before" >"$tmp/early.res"
        mpirun -q --oversubscribe --mca btl self,tcp -np 2 sh -c 'echo $$ >"$0.$OMPI_COMM_WORLD_RANK"; exec "$@"' \
          "$tmp/pid" "$mpi" 13 0.1 "$tmp/fifo" "$tmp/g/edges.tsv" 5 "$tmp/early.res" >/dev/null 2>&1 </dev/null &
        job=$!
        for _ in $(seq 600); do
          [ -e "$tmp/early.res" ] && [ -s "$tmp/pid.0" ] && [ -s "$tmp/pid.1" ] && break
          sleep 0.05
        done
        sleep 0.2
        kill -"$sig" "$(cat "$tmp/pid.$rank")"
        wait "$job"
        status=$?
        [ "$status" -ne 0 ] || fail "process $rank killed by SIG$sig: status 0"
        for _ in $(seq 40); do
          [ -e "$tmp/early.res" ] || break
          [ "$before" = yes ] && break
          sleep 0.05
        done
        if [ "$before" = yes ]; then
          [ "$(cat "$tmp/early.res" 2>/dev/null)" = "a line from before" ] ||
            fail "process $rank killed by SIG$sig: the results file that was there is not as it was"
        elif [ -e "$tmp/early.res" ]; then
          fail "process $rank killed by SIG$sig before the first line: the results file it created is left"
        fi
      done
    done
    ;;
  *)
    echo "test_mpi.sh: unknown case $case" >&2
    exit 2
    ;;
esac
[ "$failures" = 0 ] && echo "test_mpi.sh $case: every check passed"
exit $((failures > 0))
