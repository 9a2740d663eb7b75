#!/usr/bin/env bash
# Tests of the tools around ubcount, on the fixtures in tests/data/tools (see the table there).
#
#   test_tools.sh convert DATA UBCONVERT [UBCOUNT]   the converter (and, given ubcount, mode 0 on its output)
#   test_tools.sh spread DATA PYTHON UBSPREAD        the spread tool and its picture
#
# Each check prints a line only when it fails; the last line is "N passed, N failed". Exit status 0 when
# nothing failed.
set -u

what=${1:?convert or spread}
DATA=${2:?fixture directory}
passed=0
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}

# ---------------------------------------------------------------------------------------------------------
# Converter.

# conv_ok NAME SUMMARY ARGS... < EXPECTED: runs ubconvert ARGS writing into a fresh directory; expects status 0,
# nothing on standard error, SUMMARY inside the summary line, and the two files exactly as EXPECTED says: its
# first line lists the vertex file's ids (space-separated), the remaining lines are the edge file.
conv_ok() {
  local name=$1 summary=$2
  shift 2
  local d=$tmp/$name
  mkdir -p "$d"
  cat >"$d/expected"
  head -n 1 "$d/expected" | tr ' ' '\n' | sed '/^$/d' >"$d/expected.vertices"
  tail -n +2 "$d/expected" >"$d/expected.edges"
  "$UBCONVERT" -o "$d" "$@" >"$d/stdout" 2>"$d/stderr"
  local st=$?
  if [[ $st != 0 ]]; then
    bad "$name: exit status $st, stderr: $(cat "$d/stderr")"
    return
  fi
  [[ -s $d/stderr ]] && bad "$name: unexpected standard error: $(cat "$d/stderr")" || ok
  grep -qF -- "$summary" "$d/stdout" && ok || bad "$name: summary lacks '$summary': $(cat "$d/stdout")"
  cmp -s "$d/vertices.tsv" "$d/expected.vertices" && ok ||
    bad "$name: vertex file differs:" $'\n'"$(diff "$d/expected.vertices" "$d/vertices.tsv")"
  cmp -s "$d/edges.tsv" "$d/expected.edges" && ok ||
    bad "$name: edge file differs:" $'\n'"$(diff "$d/expected.edges" "$d/edges.tsv")"
}

# conv_fail NAME STATUS MESSAGE ARGS...: expects exit status STATUS and MESSAGE within standard error, with
# nothing on standard output.
conv_fail() {
  local name=$1 status=$2 message=$3
  shift 3
  local d=$tmp/$name
  mkdir -p "$d"
  "$UBCONVERT" -o "$d" "$@" >"$d/stdout" 2>"$d/stderr"
  local st=$?
  [[ $st == "$status" ]] && ok || bad "$name: exit status $st, expected $status (stderr: $(cat "$d/stderr"))"
  grep -qF -- "$message" "$d/stderr" && ok || bad "$name: stderr lacks '$message': $(cat "$d/stderr")"
  [[ -s $d/stdout ]] && bad "$name: unexpected standard output: $(cat "$d/stdout")" || ok
}

# input NAME TEXT: writes TEXT (printf format) to $tmp/NAME and prints the path.
input() {
  printf "$2" >"$tmp/$1"
  echo "$tmp/$1"
}

test_convert() {
  UBCONVERT=${1:?ubconvert binary}
  local UBCOUNT=${2:-}
  local W=$DATA/out.weighted S=$DATA/snap_shared.txt

  # out.weighted: left 1,2,3 -> 0,1,2; right 1,2,3 -> 3,4,5. Line 7 repeats left 1 - right 1 with weight 16;
  # the largest weight of the first copies is 8.
  conv_ok weight-drop "left 3, right 3, vertices 6, edges 6, repeated edges dropped 1" --prob weight "$W" <<'END'
0 1 2 3 4 5
0	3	0.500000
0	4	0.250000
1	3	0.125000
1	4	0.500000
2	4	0.250000
2	5	1.000000
END
  # Kept, the repeat keeps its own weight, which is now the largest; copies stay in line order.
  conv_ok weight-keep "edges 7, repeated edges kept 1" --prob weight --keep-repeats "$W" <<'END'
0 1 2 3 4 5
0	3	0.250000
0	3	1.000000
0	4	0.125000
1	3	0.062500
1	4	0.250000
2	4	0.125000
2	5	0.500000
END
  conv_ok const "prob const:0.3" --prob const:0.3 "$W" <<'END'
0 1 2 3 4 5
0	3	0.300000
0	4	0.300000
1	3	0.300000
1	4	0.300000
2	4	0.300000
2	5	0.300000
END
  # CRLF line ends read the same numbers.
  sed 's/$/\r/' "$W" >"$tmp/out.crlf"
  conv_ok crlf "out.NAME bip, sides split" --prob weight "$tmp/out.crlf" <<'END'
0 1 2 3 4 5
0	3	0.500000
0	4	0.250000
1	3	0.125000
1	4	0.500000
2	4	0.250000
2	5	1.000000
END
  # Input ids kept: the right side moves past the largest left id (offset 3 - 1 + 1), or by the given offset.
  conv_ok keep-ids "ids keep" --ids keep --prob const:1 "$W" <<'END'
1 2 3 4 5 6
1	4	1.000000
1	5	1.000000
2	4	1.000000
2	5	1.000000
3	5	1.000000
3	6	1.000000
END
  conv_ok right-offset "ids keep" --ids keep --right-offset 100 --prob const:1 "$W" <<'END'
1 2 3 101 102 103
1	101	1.000000
1	102	1.000000
2	101	1.000000
2	102	1.000000
3	102	1.000000
3	103	1.000000
END
  # One id space (SNAP): 10-20-11-21-10 is a 4-cycle, 30-40 a second part; "21 10" repeats "10 21" reversed.
  # Left 10, 11, 30 -> 0, 1, 2; right 20, 21, 40 -> 3, 4, 5.
  conv_ok snap-shared "snap, sides shared, ids dense, prob const:1): left 3, right 3, vertices 6, edges 5, repeated edges dropped 1" \
    --prob const:1 "$S" <<'END'
0 1 2 3 4 5
0	3	1.000000
0	4	1.000000
1	3	1.000000
1	4	1.000000
2	5	1.000000
END
  conv_ok snap-shared-keep "edges 6, repeated edges kept 1" --prob const:1 --keep-repeats "$S" <<'END'
0 1 2 3 4 5
0	3	1.000000
0	4	1.000000
0	4	1.000000
1	3	1.000000
1	4	1.000000
2	5	1.000000
END
  conv_ok snap-shared-keep-ids "ids keep" --prob const:1 --ids keep "$S" <<'END'
10 11 20 21 30 40
10	20	1.000000
10	21	1.000000
11	20	1.000000
11	21	1.000000
30	40	1.000000
END
  # The same file with the columns as the sides: left 10, 11, 20, 21, 30 -> 0..4; right 10, 11, 20, 21, 40 -> 5..9.
  conv_ok snap-split "sides split" --prob const:1 --sides split "$S" <<'END'
0 1 2 3 4 5 6 7 8 9
0	7	1.000000
0	8	1.000000
1	8	1.000000
2	6	1.000000
3	5	1.000000
4	9	1.000000
END
  # An out file whose format line is not "bip" has one id space: the path 1-2-3-4 gives left 1, 3 and right 2, 4.
  conv_ok out-sym "out.NAME sym, sides shared" --prob const:1 "$DATA/out.sym" <<'END'
0 1 2 3
0	2	1.000000
1	2	1.000000
1	3	1.000000
END
  # Format detection: '%' first, else a name starting with "out.", else snap. Standard input reads the same.
  cp "$S" "$tmp/graph.txt"
  sed '/^%/d' "$W" >"$tmp/out.nocomments"
  conv_ok detect-snap "(snap, sides shared" --prob const:1 "$tmp/graph.txt" <<'END'
0 1 2 3 4 5
0	3	1.000000
0	4	1.000000
1	3	1.000000
1	4	1.000000
2	5	1.000000
END
  conv_ok detect-outname "(out.NAME, sides split" --prob weight "$tmp/out.nocomments" <<'END'
0 1 2 3 4 5
0	3	0.500000
0	4	0.250000
1	3	0.125000
1	4	0.500000
2	4	0.250000
2	5	1.000000
END
  local d=$tmp/stdin
  mkdir -p "$d"
  "$UBCONVERT" -q -o "$d" --prob weight - <"$W" >"$d/stdout" 2>&1 &&
    cmp -s "$d/edges.tsv" "$tmp/weight-drop/edges.tsv" && [[ ! -s $d/stdout ]] && ok ||
    bad "stdin: reading standard input differs from reading the file, or -q printed: $(cat "$d/stdout")"

  # Seeded uniform draws: Python's random.Random(101).random() begins 0.581152, 0.194754, 0.965251, ...;
  # Random(2**32 + 5) begins 0.157272, 0.282487. The draws follow the sorted edge order.
  conv_ok uniform-101 "prob uniform:101" --prob uniform:101 "$W" <<'END'
0 1 2 3 4 5
0	3	0.581152
0	4	0.194754
1	3	0.965251
1	4	0.923976
2	4	0.467139
2	5	0.663471
END
  conv_ok uniform-big-seed "prob uniform:4294967301" --prob uniform:4294967301 "$W" <<'END'
0 1 2 3 4 5
0	3	0.157272
0	4	0.282487
1	3	0.604454
1	4	0.014523
2	4	0.627776
2	5	0.777604
END

  # Lines it cannot read: the message names the file and line; exit status 3.
  conv_fail bad-id 3 ":4: field 2: expected an integer id, found \"x\"" \
    "$(input out.badid '%% bip unweighted\n1 1\n\n1 x\n2 2\n')"
  conv_fail bad-one-field 3 ":2: expected two ids, found one field \"7\"" "$(input out.onefield '%% bip\n7\n')"
  conv_fail bad-fraction 3 ":1: field 1: expected an integer id, found \"1.5\"" "$(input out.frac '1.5 2\n')"
  conv_fail bad-huge 3 ":2: field 1: id \"99999999999999999999\" is beyond the signed 64-bit range" \
    "$(input out.huge '1 1\n99999999999999999999 1\n')"
  conv_fail bad-no-weight 3 ":3: no weight (field 3) for --prob weight; the format line says \"unweighted\"" \
    --prob weight "$(input out.noweight '%% bip unweighted\n%% 1 1 1\n1 1\n')"
  conv_fail bad-weight 3 ":2: field 3: expected a finite number as the weight, found \"heavy\"" \
    --prob weight "$(input out.badweight '1 1 2\n1 2 heavy\n')"
  conv_fail bad-negative-weight 3 ":1: field 3: negative weight \"-1\"" \
    --prob weight "$(input out.negweight '1 1 -1\n')"
  conv_fail bad-crlf-line 3 ":2: field 2: expected an integer id, found \"2x\"" \
    "$(input out.badcrlf '1 1\r\n1 2x\r\n')"
  conv_fail bad-loop 3 ":2: a loop (id 5 at both ends)" "$(input loop.txt '# one id space\n5 5\n')"
  # The graph cannot be written: exit status 4.
  conv_fail odd-cycle 4 "not bipartite" "$(input triangle.txt '1 2\n2 3\n3 1\n')"
  conv_fail keep-ids-range 4 ":2: left id 3000000000 does not fit a signed 32-bit output id" \
    --ids keep "$(input out.range '1 1\n3000000000 1\n')"
  conv_fail right-offset-range 4 ":1: right id 2 + offset 2147483646 does not fit a signed 32-bit output id" \
    --ids keep --right-offset 2147483646 "$(input out.offrange '1 2\n')"
  conv_fail right-offset-overlap 4 "right id 1 + offset 1 is not above the largest left id 5" \
    --ids keep --right-offset 1 "$(input out.overlap '5 1\n')"
  conv_fail zero-weights 4 "every weight is 0" --prob weight "$(input out.zero '1 1 0\n1 2 0\n')"
  # Command line and files: exit statuses 1 and 2.
  conv_fail no-input 1 "no input file"
  conv_fail unknown-option 1 "unknown option \"--frobnicate\"" --frobnicate "$W"
  conv_fail bad-prob 1 "unknown probability source \"gaussian\"" --prob gaussian "$W"
  conv_fail bad-const 1 "const:C needs a probability 0 <= C <= 1" --prob const:1.5 "$W"
  conv_fail missing-file 2 "cannot read $tmp/nothing-here" "$tmp/nothing-here"

  # A last line without a line feed is read (out.weighted ends so); blank lines and comments anywhere are
  # skipped (snap_shared.txt has both). Covered above. Here: an empty input gives empty files.
  conv_ok empty "left 0, right 0, vertices 0, edges 0, repeated edges dropped 0" "$(input out.empty '%% bip\n')" <<'END'

END

  # Ids far apart (beyond any direct table) are numbered just the same: the path 1e12 - -7 - 3e12 - 5e18 has
  # left -7, 5e18 (0, 1) and right 1e12, 3e12 (2, 3).
  conv_ok sparse-ids "left 2, right 2" --prob const:1 \
    "$(input sparse.txt '# ids far apart\n1000000000000\t-7\n-7\t3000000000000\n5000000000000000000\t3000000000000\n')" <<'END'
0 1 2 3
0	2	1.000000
0	3	1.000000
1	3	1.000000
END

  # A larger input (100000 lines, 300 x 400 ids, many repeats; weight = line number) against the same conversion
  # done by awk and sort: the first copy of each edge is kept, weights are divided by the largest kept one.
  awk 'BEGIN { x = 12345; print "% bip posweighted";
               for (i = 1; i <= 100000; i++) { x = (x * 69069 + 1) % 4294967296;
                 print (x % 300) + 1, int(x / 300) % 400 + 1, i } }' >"$tmp/out.large"
  awk 'NR > 1 && !(($1 " " $2) in seen) { seen[$1 " " $2] = 1; print $1, $2 + 300, $3 }' "$tmp/out.large" |
    sort -k1,1n -k2,2n >"$tmp/large.first"
  awk 'NR == FNR { if ($3 > m) m = $3; next } { printf "%d\t%d\t%.6f\n", $1, $2, $3 / m }' \
    "$tmp/large.first" "$tmp/large.first" >"$tmp/large.expected"
  d=$tmp/large
  mkdir -p "$d"
  "$UBCONVERT" -o "$d" --prob weight --ids keep "$tmp/out.large" >"$d/stdout" 2>&1
  cmp -s "$d/edges.tsv" "$tmp/large.expected" && ok ||
    bad "large: edge file differs from awk's: $(diff "$tmp/large.expected" "$d/edges.tsv" | head -5)"
  local repeats=$((100000 - $(wc -l <"$tmp/large.expected")))
  grep -qF "repeated edges dropped $repeats " "$d/stdout" && ok || bad "large: expected $repeats repeats: $(cat "$d/stdout")"

  # Progress goes to standard error only when that is a terminal (checked above: stderr stays empty);
  # under a pseudo-terminal a phase line appears there, and standard output is the same.
  # (script needs a standard input: it gets /dev/null, since a CI job may have none.)
  if script -qec "echo pty-ok" /dev/null </dev/null 2>/dev/null | grep -q pty-ok; then
    d=$tmp/pty
    mkdir -p "$d"
    script -qec "'$UBCONVERT' -o '$d' --prob weight '$W' 2>'$d/tty-stderr' >'$d/stdout'" /dev/null \
      </dev/null >/dev/null 2>&1
    # stderr redirected to a file inside the pty: no progress.
    [[ ! -s $d/tty-stderr ]] && ok || bad "pty: progress written to a file: $(cat -v "$d/tty-stderr")"
    script -qec "'$UBCONVERT' -o '$d' --prob weight '$W' >'$d/stdout2'" /dev/null </dev/null >"$d/tty" 2>&1
    grep -q "ubconvert: writing edges" "$d/tty" && ok || bad "pty: no progress on a terminal: $(cat -v "$d/tty")"
    cmp -s "$d/stdout" "$d/stdout2" && ok || bad "pty: standard output differs with a terminal"
  else
    echo "note: no pseudo-terminal here (script(1) missing or failing): progress checks skipped"
  fi

  # End to end: converted files give ubcount's exact counts. out.weighted has one butterfly (left 0, 1 x right
  # 3, 4). K(3,4) numbered from 1 on both sides has C(3,2) x C(4,2) = 18; merging the sides would break it.
  if [[ -n $UBCOUNT ]]; then
    d=$tmp/e2e
    mkdir -p "$d"
    "$UBCONVERT" -q -o "$d/w" --prob weight "$W"
    local out
    out=$("$UBCOUNT" 0 0 "$d/w/vertices.tsv" "$d/w/edges.tsv")
    grep -qx "UBF Count: 1" <<<"$out" && ok || bad "e2e out.weighted: $out"
    { echo "% bip unweighted"; for l in 1 2 3; do for r in 1 2 3 4; do echo "$l $r"; done; done; } >"$d/out.k34"
    "$UBCONVERT" -q -o "$d/k" --prob uniform:7 "$d/out.k34"
    out=$("$UBCOUNT" 0 0 "$d/k/vertices.tsv" "$d/k/edges.tsv")
    grep -qx "UBF Count: 18" <<<"$out" && ok || bad "e2e K(3,4): $out"
  fi
}

# ---------------------------------------------------------------------------------------------------------
# Spread tool.

test_spread() {
  local PY=${1:?python} SPREAD=${2:?ubspread}
  local d=$tmp/spread
  mkdir -p "$d"

  # results_ubs.csv: 98 four times, 100, 102 four times (mean 100, deviations +-2 eight times: sd 2), run
  # times 1..9 ms, then a "Total Runtime:" line. Against 80 every run is 25 % off on average; the interval of
  # the mean is 100 -+ 1.96 x 2 / 3.
  "$PY" "$SPREAD" --exact 80 "$DATA/results_ubs.csv" >"$d/ubs" 2>"$d/ubs.err"
  local st=$?
  [[ $st == 0 ]] && ok || bad "spread ubs: exit status $st: $(cat "$d/ubs.err")"
  cat >"$d/ubs.expected" <<END
file: $DATA/results_ubs.csv (run,estimate,ms)
runs: 9
mean: 100
standard deviation: 2 (n - 1 divisor)
coefficient of variation: 2.0000%
exact: 80
relative error of the mean: +25.0000%
mean |relative error| of a run: 25.0000%
95% interval of one estimate: [98, 102] (empirical 2.5th and 97.5th percentiles)
95% confidence interval of the mean: [98.69333333, 101.3066667] (mean +- 1.96 sd/sqrt(n))
mean run time: 5 ms
END
  cmp -s "$d/ubs" "$d/ubs.expected" && ok || bad "spread ubs:"$'\n'"$(diff "$d/ubs.expected" "$d/ubs")"

  # results_pes.csv: two appended runs of a PES mode, four lines; one estimate is nan (left out: 9, 10, 11
  # remain, mean 10, sd 1); alphas 0.25, 0.5, 0.75, 0 (mean 0.375); times 10..40 ms (mean 25).
  "$PY" "$SPREAD" "$DATA/results_pes.csv" >"$d/pes" 2>"$d/pes.err"
  cat >"$d/pes.expected" <<END
file: $DATA/results_pes.csv (run,alpha,estimate,ms)
runs: 4
non-finite estimates: 1 (nan or inf; left out of the figures below)
mean: 10
standard deviation: 1 (n - 1 divisor)
coefficient of variation: 10.0000%
95% interval of one estimate: [9.05, 10.95] (empirical 2.5th and 97.5th percentiles)
95% confidence interval of the mean: [8.868393472, 11.13160653] (mean +- 1.96 sd/sqrt(n))
mean alpha: 0.375
mean run time: 25 ms
END
  cmp -s "$d/pes" "$d/pes.expected" && ok || bad "spread pes:"$'\n'"$(diff "$d/pes.expected" "$d/pes")"

  # Pictures: one file (histogram), two and four files (one histogram each and a box plot), estimates near
  # 1e308. A PNG starts with its 8-byte signature.
  printf '1,1e308,3\n2,1.5e308,4\n' >"$d/huge.csv"
  local png
  local -A pictures=(
    [one]="--exact 80 $DATA/results_ubs.csv"
    [two]="--exact 80 $DATA/results_ubs.csv $DATA/results_pes.csv"
    [four]="--label a --label b $DATA/results_ubs.csv $DATA/results_pes.csv $DATA/results_ubs.csv $DATA/results_pes.csv"
    [huge]="--exact 1e308 $d/huge.csv"
  )
  for png in "${!pictures[@]}"; do
    rm -f "$d/$png.png"
    "$PY" "$SPREAD" --png "$d/$png.png" ${pictures[$png]} >/dev/null 2>"$d/$png.err"
    st=$?
    [[ $st == 0 && ! -s $d/$png.err ]] && ok || bad "spread png $png: exit status $st: $(cat "$d/$png.err")"
    [[ -s $d/$png.png && $(head -c 8 "$d/$png.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] && ok ||
      bad "spread png $png: no valid PNG written"
  done

  # Runs that end in a status: each row is NAME;STATUS;STDOUT;EXPECTED;ARGS. STDOUT is where standard output
  # goes: "file", "full" (/dev/full) or "closed". With status 0, EXPECTED is a whole line of standard output;
  # otherwise it is part of the one line on standard error, which begins "ubspread: " (never a traceback).
  printf '1,5.000000,3\n2,5.000000\n' >"$d/short.csv"
  printf '1,5.000000,3\n2,0.5,5.000000,3\n' >"$d/mixed.csv"
  printf '1,5.000000,3\nx,5.000000,3\n' >"$d/word.csv"
  printf '1,5.000000,3\n2,5.0,1e400\n' >"$d/bigms.csv"
  printf 'Total Runtime: 4\n\n' >"$d/norun.csv"
  { printf '1,5,'; head -c 2000 /dev/zero | tr '\0' 7; echo; } >"$d/long.csv"
  printf '1,1e200,3\n2,3e200,5\n' >"$d/e200.csv"
  printf '1,-1.7e308,3\n2,1.7e308,5\n' >"$d/span.csv"
  printf '1,0.5,1e308,3\n2,0.25,1.5e308,5\n' >"$d/huge-pes.csv"
  mkdir -p "$d/nompl/matplotlib"
  echo 'raise ImportError("no matplotlib here")' >"$d/nompl/matplotlib/__init__.py"
  local name status out expected args
  while IFS=';' read -r name status out expected args; do
    # Under a 4 GB address-space limit: a reader that holds an endless line fails instead of filling memory.
    (
      ulimit -v 4000000
      [[ $name == no-matplotlib ]] && export PYTHONPATH=$d/nompl
      case $out in
        full) exec "$PY" "$SPREAD" $args >/dev/full 2>"$d/f.err" ;;
        closed) exec "$PY" "$SPREAD" $args >&- 2>"$d/f.err" ;;
        *) exec "$PY" "$SPREAD" $args >"$d/f.out" 2>"$d/f.err" ;;
      esac
    )
    st=$?
    [[ $st == "$status" ]] && ok || bad "spread $name: exit status $st, expected $status ($(head -c 300 "$d/f.err"))"
    if [[ $status == 0 ]]; then
      grep -qxF -- "$expected" "$d/f.out" && ok || bad "spread $name: no line '$expected' in: $(cat "$d/f.out")"
      [[ ! -s $d/f.err ]] && ok || bad "spread $name: unexpected standard error: $(cat "$d/f.err")"
    else
      grep -qF -- "$expected" "$d/f.err" && ok || bad "spread $name: stderr lacks '$expected': $(cat "$d/f.err")"
      [[ $(wc -l <"$d/f.err") == 1 && $(head -c 10 "$d/f.err") == "ubspread: " ]] && ok ||
        bad "spread $name: standard error is not one 'ubspread: ' line: $(head -c 600 "$d/f.err")"
    fi
  done <<END
short;3;file;short.csv:2: expected run,estimate,ms or run,alpha,estimate,ms;$d/short.csv
mixed;3;file;mixed.csv:2: 4 fields after lines of 3;$d/mixed.csv
word;3;file;word.csv:2: cannot read the numbers;$d/word.csv
run-time-overflow;3;file;bigms.csv:2: cannot read the numbers;$d/bigms.csv
long-line;3;file;long.csv:1: a line longer than 1000 characters is no run line;$d/long.csv
endless-line;3;file;/dev/zero:1: a line longer than 1000 characters;/dev/zero
no-run-lines;4;file;norun.csv holds no run lines;$d/norun.csv
missing;2;file;cannot read $d/none.csv: No such file or directory;$d/none.csv
directory;2;file;cannot read $d: Is a directory;$d
png-unwritable;2;file;cannot write $d/none/x.png: No such file or directory;--png $d/none/x.png $DATA/results_ubs.csv
stdout-full;2;full;ubspread: standard output: No space left on device;$DATA/results_ubs.csv
stdout-closed;2;closed;ubspread: standard output: Bad file descriptor;$DATA/results_ubs.csv
no-file;1;file;ubspread: the following arguments are required: results (ubspread --help lists the options);
unknown-option;1;file;ubspread: unrecognized arguments: --frobnicate;--frobnicate $DATA/results_ubs.csv
zero-exact;1;file;--exact must be a finite nonzero count;--exact 0 $DATA/results_ubs.csv
bad-exact;1;file;argument --exact: invalid float value: 'many';--exact many $DATA/results_ubs.csv
labels;1;file;more --label than results files;--label a --label b $DATA/results_ubs.csv
bins-zero;1;file;--bins must lie between 1 and 10000, not 0;--bins 0 $DATA/results_ubs.csv
bins-huge;1;file;--bins must lie between 1 and 10000, not 100000000;--bins 100000000 --png $d/x.png $DATA/results_ubs.csv
no-matplotlib;1;file;--png needs matplotlib (Debian: apt-get install python3-matplotlib);--png $d/x.png $DATA/results_ubs.csv
help;0;file;usage: ubspread [-h] [--exact EXACT] [--png PNG] [--label LABEL] [--bins BINS];--help
bins-most;0;file;mean: 100;--bins 10000 $DATA/results_ubs.csv
e200-sd;0;file;standard deviation: 1.414213562e+200 (n - 1 divisor);$d/e200.csv
huge-mean;0;file;mean: 1.25e+308;$d/huge-pes.csv
huge-sd;0;file;standard deviation: 3.535533906e+307 (n - 1 divisor);$d/huge-pes.csv
huge-percentiles;0;file;95% interval of one estimate: [1.0125e+308, 1.4875e+308] (empirical 2.5th and 97.5th percentiles);$d/huge-pes.csv
huge-interval;0;file;95% confidence interval of the mean: [7.6e+307, 1.74e+308] (mean +- 1.96 sd/sqrt(n));$d/huge-pes.csv
huge-error;0;file;relative error of the mean: +25.0000%;--exact 1e308 $d/huge-pes.csv
huge-abs-error;0;file;mean |relative error| of a run: 25.0000%;--exact 1e308 $d/huge-pes.csv
huge-alpha;0;file;mean alpha: 0.375;$d/huge-pes.csv
span-mean;0;file;mean: 0;$d/span.csv
span-sd;0;file;standard deviation: inf (beyond the range of a double) (n - 1 divisor);$d/span.csv
tiny-exact;0;file;relative error of the mean: +inf% (beyond the range of a double);--exact 1e-300 $d/huge-pes.csv
END
}

case $what in
  convert) test_convert "${@:3}" ;;
  spread) test_spread "${@:3}" ;;
  *)
    echo "unknown test group $what" >&2
    exit 2
    ;;
esac
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
