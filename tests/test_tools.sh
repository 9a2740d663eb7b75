#!/usr/bin/env bash
# Tests of the tools around ubcount, on the fixtures in tests/data/tools (see the table there), in tables:
# each function named TOOL.TABLE below is one table of checks, and one CTest entry (tools.TOOL.TABLE).
#
#   test_tools.sh ubconvert.TABLE DATA UBCONVERT [UBCOUNT]   the converter (ubcount: mode 0 on its output)
#   test_tools.sh ubgen.TABLE DATA UBGEN                     the generator
#   test_tools.sh ubspread.TABLE DATA PYTHON UBSPREAD        the spread tool and its picture
#   test_tools.sh --list                                     the tables' names, one a line
#
# Each check prints a line only when it fails; the last line is "N passed, N failed". Exit status 0 when
# nothing failed, 77 when a table cannot run here (reported by CTest as a skip).
set -u

what=${1:?a table name or --list}
DATA=${2:-}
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

# absolute PATH: the path made absolute (some runs below change directory).
absolute() {
  [[ $1 == /* ]] && echo "$1" || echo "$PWD/$1"
}

# limit_for BINARY: the address-space limit (ulimit -v) for a run that must not fill memory: 4 GB, but none
# for a binary built with the address or thread sanitizer, which reserves terabytes of address space.
limit_for() {
  grep -qE '__asan_init|__tsan_init' "$1" 2>/dev/null && echo unlimited || echo 4000000
}

# status_rows TOOL SETUP CHECK COMMAND... < ROWS: one run of COMMAND per row NAME;STATUS;STDOUT;EXPECTED;ARGS
# (ARGS split at spaces). Each runs in a subshell under a 4 GB address-space limit (a tool that holds an endless
# input fails instead of filling memory), after the function SETUP NAME (":" for none; it may change directory
# or the environment), with standard output to a file, to /dev/full (STDOUT "full") or closed ("closed"). It
# expects exit status STATUS; with status 0, EXPECTED within standard output (with a leading "=": a whole line of
# it; empty: not checked) and nothing on standard error; otherwise EXPECTED within standard error, which must be one line beginning "TOOL: " (no
# traceback, no usage text). Then the function CHECK NAME STATUS runs (":" for none).
status_rows() {
  local tool=$1 setup=$2 check=$3
  shift 3
  local name status out expected args st limit
  limit=$(limit_for "$1")
  while IFS=';' read -r name status out expected args; do
    rm -f "$tmp/rows.out" "$tmp/rows.err"
    (
      ulimit -v $limit
      $setup "$name"
      case $out in
        full) exec "$@" $args >/dev/full 2>"$tmp/rows.err" ;;
        closed) exec "$@" $args >&- 2>"$tmp/rows.err" ;;
        *) exec "$@" $args >"$tmp/rows.out" 2>"$tmp/rows.err" ;;
      esac
    )
    st=$?
    [[ $st == "$status" ]] && ok || bad "$tool $name: exit status $st, expected $status ($(head -c 300 "$tmp/rows.err"))"
    if [[ $status == 0 ]]; then
      if [[ $expected == =* ]]; then
        grep -qxF -- "${expected#=}" "$tmp/rows.out"
      else
        [[ -z $expected ]] || grep -qF -- "$expected" "$tmp/rows.out"
      fi && ok || bad "$tool $name: standard output lacks '$expected': $(cat "$tmp/rows.out")"
      [[ ! -s $tmp/rows.err ]] && ok || bad "$tool $name: unexpected standard error: $(cat "$tmp/rows.err")"
    else
      grep -qF -- "$expected" "$tmp/rows.err" && ok || bad "$tool $name: stderr lacks '$expected': $(cat "$tmp/rows.err")"
      [[ $(wc -l <"$tmp/rows.err") == 1 && $(head -c $((${#tool} + 2)) "$tmp/rows.err") == "$tool: " ]] && ok ||
        bad "$tool $name: standard error is not one '$tool: ' line: $(head -c 600 "$tmp/rows.err")"
    fi
    $check "$name" "$status"
  done
}

# input NAME TEXT: writes TEXT (printf format) to $tmp/NAME and prints the path.
input() {
  printf "$2" >"$tmp/$1"
  echo "$tmp/$1"
}
# ---------------------------------------------------------------------------------------------------------
# Converter tables: run as TABLE DATA UBCONVERT [UBCOUNT].

# The fixtures every converter table uses.
W=$DATA/out.weighted
S=$DATA/snap_shared.txt

# Conversions that succeed: the two files as expected.
ubconvert.conversions() {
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

  # Lines of 30 characters and more draw no warning: ubcount reads lines of any length.
  conv_ok long-lines "ids keep" --ids keep --prob const:0.5 "$(input out.bigids '2000000000 2100000000\n')" <<'END'
2000000000 2000000001
2000000000	2000000001	0.500000
END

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
}

# Line ends: LF, CRLF (one line end) and a lone CR, as ubcount reads them, mixed in one file too; line numbers
# count every line end once.
ubconvert.line-ends() {
  local expected='0 1 2 3 4 5
0	3	0.500000
0	4	0.250000
1	3	0.125000
1	4	0.500000
2	4	0.250000
2	5	1.000000'
  local ends
  for ends in crlf cr mixed; do
    case $ends in
      crlf) sed 's/$/\r/' "$W" ;;
      cr) tr '\n' '\r' <"$W" ;;
      mixed) awk '{ printf "%s%s", $0, (NR % 3 == 0 ? "\n" : NR % 3 == 1 ? "\r\n" : "\r") }' "$W" ;;
    esac >"$tmp/out.$ends"
    conv_ok "$ends" "out.NAME bip, sides split" --prob weight "$tmp/out.$ends" <<<"$expected"
  done
  # The format line of a CR-only file is one line, not the whole file read as a comment.
  conv_ok cr-format-line "out.NAME bip, sides split, ids dense, prob const:1): left 2, right 2, vertices 4, edges 3" \
    --prob const:1 "$(input out.cronly '%% bip unweighted\r1 1\r1 2\r2 1\r')" <<'END'
0 1 2 3
0	2	1.000000
0	3	1.000000
1	2	1.000000
END
  conv_fail bad-crlf-line 3 ":2: field 2: expected an integer id, found \"2x\"" \
    "$(input out.badcrlf '1 1\r\n1 2x\r\n')"
  conv_fail bad-cr-line 3 ":3: field 2: expected an integer id, found \"2x\"" "$(input out.badcr '1 1\r1 2\r2 2x\r')"
  # Empty lines count: CR CR is two line ends, CRLF one.
  conv_fail bad-line-after-empty 3 ":4: field 1: expected an integer id, found \"x\"" \
    "$(input out.empties '1 1\r\r\r\nx 1\n')"
  # A CRLF split between two reads of a pipe is still one line end: the bad line is line 3.
  local d=$tmp/split-crlf
  mkdir -p "$d"
  { printf '1 1\r'; sleep 0.2; printf '\n1 2\r'; sleep 0.2; printf '\n2 x\r\n'; } |
    "$UBCONVERT" -f out -o "$d" - >"$d/stdout" 2>"$d/stderr"
  grep -qxF 'ubconvert: -:3: field 2: expected an integer id, found "x"' "$d/stderr" && ok ||
    bad "split-crlf: $(cat "$d/stderr")"
}

# A size line ("% EDGES LEFT RIGHT") is a hint for the memory to reserve: one far beyond what the input can hold
# is not reserved (the runs are limited to 4 GB of address space).
ubconvert.size-line() {
  local size name
  for size in 8000000000 18446744073709551615 99999999999999999999999; do
    name=size-$size
    printf '%% bip unweighted\n%% %s 1 1\n1 1\n' "$size" >"$tmp/out.$name"
    (
      ulimit -v "$(limit_for "$UBCONVERT")"
      conv_ok "$name" "left 1, right 1, vertices 2, edges 1" --prob const:1 "$tmp/out.$name" <<'END'
0 1
0	1	1.000000
END
      echo "$passed $failed" >"$tmp/$name.counts"
    )
    read -r passed failed <"$tmp/$name.counts"
  done
  # Standard input has no size: the hint is capped there too.
  local d=$tmp/size-stdin
  mkdir -p "$d"
  (
    ulimit -v "$(limit_for "$UBCONVERT")"
    exec "$UBCONVERT" -o "$d" --prob const:1 - <"$tmp/out.size-8000000000" >"$d/stdout" 2>"$d/stderr"
  ) && [[ ! -s $d/stderr ]] && grep -qF "edges 1," "$d/stdout" && ok ||
    bad "size-stdin: $(cat "$d/stderr" "$d/stdout")"
}

# Weights are read as strtod reads them: one too small for a double is 0 (with a warning naming the first
# such line), -0 is 0; one too large for a double is refused.
ubconvert.weights() {
  local d=$tmp/underflow
  mkdir -p "$d"
  printf '%% bip posweighted\n1 1 1e-400\n1 2 -0\n2 1 4\n2 2 -1e-400\n' >"$tmp/out.underflow"
  "$UBCONVERT" -o "$d" --prob weight "$tmp/out.underflow" >"$d/stdout" 2>"$d/stderr" && ok ||
    bad "underflow: exit status $?: $(cat "$d/stderr")"
  [[ $(cat "$d/edges.tsv") == $'0\t2\t0.000000\n0\t3\t0.000000\n1\t2\t1.000000\n1\t3\t0.000000' ]] && ok ||
    bad "underflow: edge file: $(cat "$d/edges.tsv")"
  [[ $(cat "$d/stderr") == "ubconvert: warning: $tmp/out.underflow: 2 weights too small for a double, read as 0, the first at line 2 (\"1e-400\")" ]] &&
    ok || bad "underflow: warning: $(cat "$d/stderr")"
  # -0 alone draws no warning, and neither does const:-0.
  conv_ok minus-zero "edges 2" --prob weight "$(input out.minuszero '1 1 -0\n1 2 2\n')" <<'END'
0 1 2
0	1	0.000000
0	2	1.000000
END
  conv_ok const-minus-zero "prob const:-0" --prob const:-0 "$(input out.plain '1 1\n')" <<'END'
0 1
0	1	0.000000
END
  conv_fail overflow 3 ":1: field 3: expected a finite number as the weight, found \"1e400\"" \
    --prob weight "$(input out.overflow '1 1 1e400\n')"
}

# Every byte of a message that is not printable ASCII is escaped as ubcount escapes it (a byte-order mark,
# control bytes, a line feed or carriage return in a path): a message stays one line of plain text.
ubconvert.escapes() {
  conv_fail bom 3 ':1: field 1: expected an integer id, found "\xEF\xBB\xBF1"' "$(input out.bom '\xEF\xBB\xBF1 1\n')"
  conv_fail control-bytes 3 ':1: field 2: expected an integer id, found "1\x1B[31m\x00\x7F"' \
    "$(input out.control '1 1\033[31m\000\177\n')"
  conv_fail quoted 3 ':1: field 1: expected an integer id, found "\"1\\\""' "$(input out.quoted '"1\\" 1\n')"
  conv_fail long-field 3 ':1: field 1: expected an integer id, found "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"... (50 bytes)' \
    "$(input out.long "$(printf 'x%.0s' {1..50}) 1\n")"
  conv_fail path-newline 2 "cannot read $tmp/no\nsuch\rfile: No such file or directory" "$tmp/no"$'\n'"such"$'\r'"file"
  local name
  for name in bom control-bytes quoted long-field path-newline; do
    [[ $(wc -l <"$tmp/$name/stderr") == 1 ]] && ! LC_ALL=C grep -q '[^ -~]' "$tmp/$name/stderr" && ok ||
      bad "$name: the message is not one line of printable ASCII: $(od -c "$tmp/$name/stderr" | head -5)"
  done
}

# Lines it cannot read, graphs it cannot write, command lines it refuses: status and message.
ubconvert.refusals() {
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
}

ubconvert.kept-on-failure() {
  # The two outputs take the place of the files they name only when both are complete: a conversion that
  # fails after writing the vertex file (every weight 0) or before (not bipartite) leaves both files as they
  # were, and no temporary file beside them; one that succeeds replaces both, each with the mode of the file
  # it replaces.
  local d=$tmp/kept
  mkdir -p "$d"
  local zero triangle
  zero=$(input out.allzero '1 1 0\n1 2 0\n')
  triangle=$(input triangle.kept '1 2\n2 3\n3 1\n')
  for row in "zero-weights 4 --prob weight $zero" "not-bipartite 4 --sides shared $triangle"; do
    set -- $row
    local name=$1 status=$2
    shift 2
    printf 'old vertices\n' >"$d/vertices.tsv"
    printf 'old edges\n' >"$d/edges.tsv"
    "$UBCONVERT" -q -o "$d" "$@" >/dev/null 2>"$d/stderr"
    local st=$?
    [[ $st == "$status" ]] && ok || bad "kept $name: exit status $st, expected $status ($(cat "$d/stderr"))"
    [[ $(cat "$d/vertices.tsv") == "old vertices" && $(cat "$d/edges.tsv") == "old edges" ]] && ok ||
      bad "kept $name: the outputs were changed: $(head -2 "$d/vertices.tsv" "$d/edges.tsv")"
    [[ $(ls -A "$d" | tr '\n' ' ') == "edges.tsv stderr vertices.tsv " ]] && ok ||
      bad "kept $name: left behind: $(ls -A "$d")"
  done
  chmod 600 "$d/edges.tsv"
  "$UBCONVERT" -q -o "$d" "$W" 2>"$d/stderr" && ok || bad "kept: the conversion failed: $(cat "$d/stderr")"
  [[ $(head -1 "$d/vertices.tsv") == 0 && $(stat -c %a "$d/edges.tsv") == 600 ]] && ok ||
    bad "kept: not replaced, or the mode changed: $(head -1 "$d/vertices.tsv") $(stat -c %a "$d/edges.tsv")"
  [[ $(ls -A "$d" | tr '\n' ' ') == "edges.tsv stderr vertices.tsv " ]] && ok || bad "kept: left behind: $(ls -A "$d")"
}

ubconvert.paths-and-options() {
  # Output paths, standard output and option forms (rows for status_rows). Each runs in a fresh directory that
  # holds input.txt (a copy of out.weighted, also on standard input), edges.tsv and -weird (more copies: inputs
  # named like an output or an option), a symbolic link to edges.tsv and a hard link to input.txt. A refused
  # output path ends the run before anything is written: every input stays as it was and no output appears.
  local o=$tmp/paths
  convert_setup() {
    rm -rf "$o/run"
    mkdir -p "$o/run"
    cp "$W" "$o/run/input.txt"
    cp "$W" "$o/run/edges.tsv"
    cp "$W" "$o/run/-weird"
    ln -s edges.tsv "$o/run/link.tsv"
    ln "$o/run/input.txt" "$o/run/hard.txt"
    cd "$o/run" && exec <input.txt
  }
  convert_check() {
    cmp -s "$o/run/input.txt" "$W" && cmp -s "$o/run/edges.tsv" "$W" && ok || bad "ubconvert $1: an input was overwritten"
    if [[ $2 == 1 ]]; then
      [[ ! -e $o/run/vertices.tsv && ! -e $o/run/x && ! -e $o/run/new ]] && ok ||
        bad "ubconvert $1: refused, but wrote $(ls "$o/run")"
    fi
  }
  mkdir -p "$o/sub"
  status_rows ubconvert convert_setup convert_check "$UBCONVERT" <<END
edges-is-input;1;file;ubconvert: the edge file ./edges.tsv is the input edges.tsv: it would be overwritten;edges.tsv
edges-is-input-stdin;1;file;the edge file input.txt is standard input: it would be overwritten;--edges input.txt -o new -
vertices-is-input;1;file;the vertex file input.txt is the input input.txt: it would be overwritten;--vertices input.txt -o new input.txt
vertices-hard-link;1;file;the vertex file hard.txt is the input input.txt;--vertices hard.txt -o new input.txt
edges-symbolic-link;1;file;the edge file link.tsv is the input edges.tsv;--edges link.tsv -o new edges.tsv
edges-absolute;1;file;is the input input.txt;--edges $o/run/input.txt -o new input.txt
outputs-one-file;1;file;the vertex file x and the edge file x are one file;--vertices x --edges x input.txt
outputs-one-new-file;1;file;the vertex file new/a/../x and the edge file new/x are one file;--vertices new/a/../x --edges new/x input.txt
outputs-one-existing;1;file;the vertex file ../sub/../run/edges.tsv and the edge file edges.tsv are one file;--vertices ../sub/../run/edges.tsv --edges edges.tsv input.txt
outputs-devnull;0;file;-> /dev/null /dev/null;--vertices /dev/null --edges /dev/null input.txt
stdout-full;2;full;ubconvert: standard output: No space left on device;-o new input.txt
stdout-closed;2;closed;ubconvert: standard output: Bad file descriptor;-o new input.txt
stdout-closed-quiet;0;closed;;-q -o new input.txt
help;0;file;usage: ubconvert [options] INPUT;--help
help-full;2;full;ubconvert: standard output: No space left on device;-h
bundled;0;file;edges 7, repeated edges kept 1 -> new/vertices.tsv new/edges.tsv;-konew input.txt
attached-long;0;file;prob const:0.5);--prob=const:0.5 --out-dir=new input.txt
double-dash;0;file;ubconvert: -weird (out.NAME bip;-o new -- -weird
abbreviated;0;file;repeated edges kept 1;--keep -o new input.txt
no-value;1;file;ubconvert: --quiet takes no value (ubconvert --help lists the options);--quiet=yes input.txt
missing-value;1;file;ubconvert: -o needs a value;input.txt -o
bundled-unknown;1;file;ubconvert: unknown option "-z";-kz input.txt
two-inputs;1;file;more than one input file;input.txt edges.tsv
END
}

ubconvert.large() {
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
}

ubconvert.end-to-end() {
  [[ -n $UBCOUNT ]] || { echo "skipped: no ubcount binary given"; exit 77; }
  # End to end: converted files give ubcount's exact counts. out.weighted has one butterfly (left 0, 1 x right
  # 3, 4). K(3,4) numbered from 1 on both sides has C(3,2) x C(4,2) = 18; merging the sides would break it.
  local d=$tmp/e2e out
  mkdir -p "$d"
  "$UBCONVERT" -q -o "$d/w" --prob weight "$W"
  out=$("$UBCOUNT" 0 0 "$d/w/vertices.tsv" "$d/w/edges.tsv")
  grep -qx "UBF Count: 1" <<<"$out" && ok || bad "e2e out.weighted: $out"
  { echo "% bip unweighted"; for l in 1 2 3; do for r in 1 2 3 4; do echo "$l $r"; done; done; } >"$d/out.k34"
  "$UBCONVERT" -q -o "$d/k" --prob uniform:7 "$d/out.k34"
  out=$("$UBCOUNT" 0 0 "$d/k/vertices.tsv" "$d/k/edges.tsv")
  grep -qx "UBF Count: 18" <<<"$out" && ok || bad "e2e K(3,4): $out"
}

# ---------------------------------------------------------------------------------------------------------
# Converter on a terminal: progress goes to standard error only when that is a terminal (the checks above
# run without one: standard error stays empty), never with -q; standard output is the same either way.
# Needs a pseudo-terminal (script(1)); without one the group reports a skip (status 77) rather than passing.

ubconvert.tty() {
  # (script needs a standard input: it gets /dev/null, since a CI job may have none.)
  if ! script -qec "echo pty-ok" /dev/null </dev/null 2>/dev/null | grep -q pty-ok; then
    echo "skipped: no pseudo-terminal here (script(1) missing or failing)"
    exit 77
  fi
  local d=$tmp/pty
  mkdir -p "$d"
  script -qec "'$UBCONVERT' -o '$d' --prob weight '$W' 2>'$d/tty-stderr' >'$d/stdout'" /dev/null \
    </dev/null >/dev/null 2>&1
  # stderr redirected to a file inside the pty: no progress.
  [[ ! -s $d/tty-stderr ]] && ok || bad "pty: progress written to a file: $(cat -v "$d/tty-stderr")"
  script -qec "'$UBCONVERT' -o '$d' --prob weight '$W' >'$d/stdout2'" /dev/null </dev/null >"$d/tty" 2>&1
  grep -q "ubconvert: writing edges" "$d/tty" && ok || bad "pty: no progress on a terminal: $(cat -v "$d/tty")"
  cmp -s "$d/stdout" "$d/stdout2" && ok || bad "pty: standard output differs with a terminal"
  # -q on a terminal: nothing at all, even for lines longer than 29 characters (ids kept, 10 digits).
  printf '2000000000 2100000000\n' >"$tmp/out.bigids"
  script -qec "'$UBCONVERT' -q -o '$d/q' --ids keep --prob const:0.5 '$tmp/out.bigids'" /dev/null </dev/null \
    >"$d/tty-q" 2>&1
  [[ ! -s $d/tty-q ]] && ok || bad "pty: -q printed on a terminal: $(cat -v "$d/tty-q")"
  [[ $(cat "$d/q/edges.tsv" 2>/dev/null) == $'2000000000\t2000000001\t0.500000' ]] && ok ||
    bad "pty: -q conversion: $(cat "$d/q/edges.tsv")"
}

# ---------------------------------------------------------------------------------------------------------
# Generator.

# gen_shape DIR L R M: checks the files in DIR against the shape asked for: ids 0..L+R-1 once each, M distinct
# edges from the left side (ids below L) to the right side, probabilities with six decimals in [0, 1].
gen_shape() {
  local dir=$1 L=$2 R=$3 M=$4 name=$5
  [[ $(sort -n "$dir/vertices.tsv" | tr '\n' ' ') == "$(seq 0 $((L + R - 1)) | tr '\n' ' ')" ]] && ok ||
    bad "gen $name: the vertex file is not 0..$((L + R - 1))"
  awk -F'\t' -v L="$L" -v N=$((L + R)) -v M="$M" '
    NF != 3 || $1 !~ /^[0-9]+$/ || $2 !~ /^[0-9]+$/ || $1 >= L || $2 < L || $2 >= N ||
      $3 !~ /^[01]\.[0-9][0-9][0-9][0-9][0-9][0-9]$/ || $3 > 1 { print "bad line " NR ": " $0; exit 1 }
    seen[$1 " " $2]++ { print "repeated edge " $1 " " $2; exit 1 }
    END { if (NR != M) { print NR " edges, expected " M; exit 1 } }' "$dir/edges.tsv" >"$dir/shape.err" && ok ||
    bad "gen $name: $(cat "$dir/shape.err")"
}

ubgen.kept-on-failure() {
  # The three files take the place of earlier ones only when all are written: an edge file that cannot be
  # written (here a directory of that name) leaves the earlier vertex file as it was and no temporary file; a
  # run that succeeds replaces them, each with the mode of the file it replaces.
  local d=$tmp/gen-kept
  mkdir -p "$d/edges.tsv"
  printf 'old vertices\n' >"$d/vertices.tsv"
  "$UBGEN" --out "$d" --left 3 --right 2 --edges 4 --seed 1 >/dev/null 2>"$d.err"
  local st=$?
  [[ $st == 2 ]] && grep -qF "ubgen: cannot write $d/edges.tsv: Is a directory" "$d.err" && ok ||
    bad "gen kept: status $st: $(cat "$d.err")"
  [[ $(cat "$d/vertices.tsv") == "old vertices" ]] && ok || bad "gen kept: the vertex file was replaced"
  [[ $(ls -A "$d" | tr '\n' ' ') == "edges.tsv vertices.tsv " ]] && ok || bad "gen kept: left behind: $(ls -A "$d")"
  rmdir "$d/edges.tsv"
  chmod 600 "$d/vertices.tsv"
  "$UBGEN" --out "$d" --left 3 --right 2 --edges 4 --seed 1 >/dev/null 2>"$d.err" && ok || bad "gen kept: $(cat "$d.err")"
  gen_shape "$d" 3 2 4 kept
  [[ $(stat -c %a "$d/vertices.tsv") == 600 && $(ls -A "$d" | tr '\n' ' ') == "edges.tsv meta.txt shape.err vertices.tsv " ]] &&
    ok || bad "gen kept: mode $(stat -c %a "$d/vertices.tsv"), files $(ls -A "$d")"
}

ubgen.shapes() {
  local d=$tmp/gen name status out expected args
  mkdir -p "$d"

  # Shapes and determinism: sorted unless --shuffle; the same options give the same files; --shuffle only
  # reorders the lines; another seed gives another graph; meta.txt records the command line.
  "$UBGEN" --out "$d/a" --left 30 --right 20 --edges 200 --seed 5 >"$d/a.out" 2>"$d/a.err" && ok ||
    bad "gen a: status $?: $(cat "$d/a.err")"
  gen_shape "$d/a" 30 20 200 a
  sort -t$'\t' -k1,1n -k2,2n -c "$d/a/edges.tsv" 2>/dev/null && ok || bad "gen a: edges not sorted"
  grep -q "^left 30, right 20, edges 200, isolated vertices [0-9]*, max degree" "$d/a.out" && [[ ! -s $d/a.err ]] &&
    ok || bad "gen a: summary: $(cat "$d/a.out" "$d/a.err")"
  [[ $(head -1 "$d/a/meta.txt") == "ubgen --out $d/a --left 30 --right 20 --edges 200 --seed 5" ]] && ok ||
    bad "gen a: meta.txt: $(head -1 "$d/a/meta.txt")"
  "$UBGEN" -o"$d/b" --left=30 --right 20 --edges 200 --seed 5 >/dev/null
  cmp -s "$d/a/edges.tsv" "$d/b/edges.tsv" && cmp -s "$d/a/vertices.tsv" "$d/b/vertices.tsv" && ok ||
    bad "gen: the same options gave other files"
  "$UBGEN" --out "$d/s" --left 30 --right 20 --edges 200 --seed 5 --shuffle >/dev/null
  gen_shape "$d/s" 30 20 200 shuffled
  ! cmp -s "$d/a/edges.tsv" "$d/s/edges.tsv" && cmp -s <(sort "$d/a/edges.tsv") <(sort "$d/s/edges.tsv") && ok ||
    bad "gen: --shuffle did not just reorder the lines"
  "$UBGEN" --out "$d/c" --left 30 --right 20 --edges 200 --seed 6 >/dev/null
  ! cmp -s "$d/a/edges.tsv" "$d/c/edges.tsv" && ok || bad "gen: another seed gave the same graph"
  # Every pair (a dense uniform graph drawn by its holes), constant probabilities, --dense sizes.
  "$UBGEN" --out "$d/full" --left 6 --right 4 --edges 24 --skew uniform --prob 0.25 >/dev/null
  gen_shape "$d/full" 6 4 24 full
  [[ $(cut -f3 "$d/full/edges.tsv" | sort -u) == 0.250000 ]] && ok || bad "gen full: probabilities not all 0.25"
  "$UBGEN" --out "$d/dense" --edges 300 --dense 0.5 --left 20 --prob discrete:0,1 >/dev/null
  gen_shape "$d/dense" 20 30 300 dense
}

ubgen.statuses() {
  local d=$tmp/gen
  mkdir -p "$d"
  # Statuses, messages and option forms (rows for status_rows).
  status_rows ubgen : : "$UBGEN" <<END
help;0;file;usage: ubgen --out DIR;--help
help-short;0;file;  --shuffle        shuffle the lines of both files;-h
help-full;2;full;ubgen: standard output: No space left on device;--help
double-dash;1;file;ubgen: unexpected argument extra (ubgen --help lists the options);--out $d/x -- extra
no-out;1;file;ubgen: --out DIR is required (ubgen --help lists the options);--edges 5
unknown;1;file;ubgen: unknown option --frobnicate (ubgen --help lists the options);--out $d/x --frobnicate
unknown-short;1;file;ubgen: unknown option -x;-x
missing-value;1;file;ubgen: --edges needs a value;--out $d/x --edges
no-value;1;file;ubgen: --shuffle takes no value;--out $d/x --shuffle=yes
not-a-count;1;file;ubgen: --left: not a whole number: 1e3;--out $d/x --left 1e3
not-a-count-sign;1;file;ubgen: --seed: not a whole number: -;--out $d/x --seed -
seed-negative;1;file;ubgen: --seed: out of range (0 to 18446744073709551615): -1 (ubgen --help;--out $d/x --seed -1
seed-too-big;1;file;ubgen: --seed: out of range (0 to 18446744073709551615): 18446744073709551616 (;--out $d/x --seed 18446744073709551616
seed-far-too-big;1;file;ubgen: --seed: out of range (0 to 18446744073709551615): 99999999999999999999999999;--out $d/x --seed 99999999999999999999999999
seed-largest;0;file;left 2, right 2, edges 1,;--out $d/x --left 2 --right 2 --edges 1 --seed 18446744073709551615
left-negative;1;file;ubgen: --left: out of range (0 to 18446744073709551615): -5;--out $d/x --left -5
dense-range;1;file;ubgen: --dense: the share lies in (0, 1];--out $d/x --dense 2
skew-range;1;file;ubgen: --skew: the exponent must be above 1;--out $d/x --skew 1
prob-range;1;file;ubgen: --prob: probabilities lie in [0, 1];--out $d/x --prob 1.5
too-many-edges;1;file;ubgen: more edges than left-right pairs;--out $d/x --left 2 --right 2 --edges 5
side-wraps;1;file;ubgen: ids must fit in 32 bits;--out $d/x --left 18446744073709551615 --right 1 --edges 10
dense-tiny;1;file;ubgen: ids must fit in 32 bits;--out $d/x --edges 10 --dense 1e-300
dense-zero-side;1;file;ubgen: both sides need at least one vertex;--out $d/x --left 0 --dense 0.5 --edges 10
unplaceable;4;file;ubgen: cannot place 2000 distinct edges;--out $d/x --left 100 --right 100 --edges 2000 --skew 1.01
unwritable;2;file;ubgen: cannot make directory /dev/null/x;--out /dev/null/x --left 2 --right 2 --edges 1
stdout-full;2;full;ubgen: standard output: No space left on device;--out $d/x --left 2 --right 2 --edges 1
stdout-closed;2;closed;ubgen: standard output: Bad file descriptor;--out $d/x --left 2 --right 2 --edges 1
attached;0;file;left 2, right 2, edges 1,;-o$d/x --left=2 --right 2 --edges=1
END
}

# ---------------------------------------------------------------------------------------------------------
# Spread tool.

ubspread.figures() {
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

}

ubspread.pictures() {
  local d=$tmp/spread st
  mkdir -p "$d"
  # Pictures: one file (histogram), two and four files (one histogram each and a box plot), estimates near
  # 1e308, files without a finite estimate. Nothing on standard error; a PNG starts with its 8-byte signature.
  printf '1,1e308,3\n2,1.5e308,4\n' >"$d/huge.csv"
  printf '1,nan,3\n2,inf,4\n' >"$d/nan.csv"
  local png
  local -A pictures=(
    [one]="--exact 80 $DATA/results_ubs.csv"
    [two]="--exact 80 $DATA/results_ubs.csv $DATA/results_pes.csv"
    [four]="--label a --label b $DATA/results_ubs.csv $DATA/results_pes.csv $DATA/results_ubs.csv $DATA/results_pes.csv"
    [huge]="--exact 1e308 $d/huge.csv"
    [no-finite]="--exact 80 $d/nan.csv"
    [no-finite-two]="--exact 80 $d/nan.csv $DATA/results_ubs.csv"
  )
  for png in "${!pictures[@]}"; do
    rm -f "$d/$png.png"
    "$PY" "$SPREAD" --png "$d/$png.png" ${pictures[$png]} >/dev/null 2>"$d/$png.err"
    st=$?
    [[ $st == 0 && ! -s $d/$png.err ]] && ok || bad "spread png $png: exit status $st: $(cat "$d/$png.err")"
    [[ -s $d/$png.png && $(head -c 8 "$d/$png.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] && ok ||
      bad "spread png $png: no valid PNG written"
  done

}

# One finite estimate has no spread: the standard deviation is undefined, and no interval is printed.
ubspread.one-run() {
  local d=$tmp/spread
  mkdir -p "$d"
  printf '1,5,0\n' >"$d/one.csv"
  printf '1,5,2\n2,nan,4\nTotal Runtime: 9\n' >"$d/one-finite.csv"
  "$PY" "$SPREAD" --exact 4 "$d/one.csv" >"$d/one" 2>"$d/one.err"
  cat >"$d/one.expected" <<END
file: $d/one.csv (run,estimate,ms)
runs: 1
mean: 5
standard deviation: undefined (one finite estimate: a spread needs two runs)
exact: 4
relative error of the mean: +25.0000%
mean |relative error| of a run: 25.0000%
mean run time: 0 ms
END
  cmp -s "$d/one" "$d/one.expected" && [[ ! -s $d/one.err ]] && ok ||
    bad "spread one run:"$'\n'"$(diff "$d/one.expected" "$d/one")$(cat "$d/one.err")"
  "$PY" "$SPREAD" "$d/one-finite.csv" >"$d/one-finite" 2>"$d/one-finite.err"
  cat >"$d/one-finite.expected" <<END
file: $d/one-finite.csv (run,estimate,ms)
runs: 2
non-finite estimates: 1 (nan or inf; left out of the figures below)
mean: 5
standard deviation: undefined (one finite estimate: a spread needs two runs)
mean run time: 3 ms
END
  cmp -s "$d/one-finite" "$d/one-finite.expected" && [[ ! -s $d/one-finite.err ]] && ok ||
    bad "spread one finite estimate:"$'\n'"$(diff "$d/one-finite.expected" "$d/one-finite")$(cat "$d/one-finite.err")"
  # Two runs have a spread again.
  printf '1,4,0\n2,6,0\n' >"$d/two.csv"
  "$PY" "$SPREAD" "$d/two.csv" | grep -qxF "95% interval of one estimate: [4.05, 5.95] (empirical 2.5th and 97.5th percentiles)" &&
    ok || bad "spread two runs: no interval"
}

# What the pictures show, read from the figure ubspread draws (its saving replaced by keeping the figure):
# whole-number ticks on every runs axis; each file's histogram on its own scale (a narrow spread beside a
# wide one is not flattened into a few bins); a bar centred on the value when every estimate is equal; a
# default title naming the files.
ubspread.picture-layout() {
  local d=$tmp/layout
  mkdir -p "$d"
  awk 'BEGIN { for (i = 1; i <= 100; i++) printf "%d,%.6f,1\n", i, 100 + 40 * ((i * 37) % 100 - 50) / 50 }' >"$d/wide.csv"
  awk 'BEGIN { for (i = 1; i <= 1000; i++) printf "%d,%.6f,1\n", i, 100 + 4 * ((i * 37) % 1000 - 500) / 500 }' >"$d/narrow.csv"
  printf '1,98,1\n2,103,1\n' >"$d/two.csv"
  printf '1,98,1\n2,103,1\n3,99,1\n' >"$d/three.csv"
  printf '1,143,1\n2,143,1\n3,143,1\n' >"$d/equal.csv"
  "$PY" - "$SPREAD" "$d" >"$d/out" 2>&1 <<'PY'
import importlib.machinery, importlib.util, os, sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.figure
import matplotlib.pyplot as plt

loader = importlib.machinery.SourceFileLoader("ubspread", sys.argv[1])
module_spec = importlib.util.spec_from_loader("ubspread", loader)
ubspread = importlib.util.module_from_spec(module_spec)
loader.exec_module(ubspread)
d = sys.argv[2]
kept = []
matplotlib.figure.Figure.savefig = lambda fig, *a, **k: kept.append(fig)
plt.close = lambda *a, **k: None
failures = []

def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)

def picture(names, exact=None):
    runs = [ubspread.read_runs(os.path.join(d, n), n) for n in names]
    ubspread.draw(runs, exact, os.path.join(d, "unused.png"), 30, None)
    fig = kept.pop()
    return fig, [ax for ax in fig.axes if ax.get_ylabel() == "runs"]

def titles(fig):
    texts = [ax.get_title() for ax in fig.axes] + ([fig._suptitle.get_text()] if fig._suptitle else [])
    return " ".join(texts)

for names in (["two.csv"], ["three.csv"], ["two.csv", "three.csv"], ["wide.csv", "narrow.csv", "two.csv", "three.csv"]):
    fig, hists = picture(names, 100)
    fig.canvas.draw()
    for ax in hists:
        ticks = [t for t in ax.get_yticks() if ax.get_ylim()[0] <= t <= ax.get_ylim()[1]]
        check(ticks and all(float(t).is_integer() for t in ticks), "%s: whole-number run ticks %s" % (names, ticks))
    check(all(n in titles(fig) for n in names), "%s: the title names the files: %r" % (names, titles(fig)))

fig, hists = picture(["wide.csv", "narrow.csv"], 100)
check(len(hists) == 2, "wide and narrow: one histogram each")
for ax, span in zip(hists, (80.0, 8.0)):
    lo, hi = ax.get_xlim()
    check(hi - lo <= 1.25 * span, "wide and narrow: a panel %g wide for estimates %g apart" % (hi - lo, span))

for names in (["equal.csv"], ["equal.csv", "wide.csv"]):
    fig, hists = picture(names)
    ax = hists[0]
    xs = [x for p in ax.patches if p.get_path().vertices.size for x in p.get_transform().transform(p.get_path().vertices)[:, 0]]
    centre = ax.transData.inverted().transform(((min(xs) + max(xs)) / 2, 0))[0]
    check(abs(centre - 143) < 1e-6 * 143, "%s: the bar of equal estimates is centred on 143, not %g" % (names, centre))
    lo, hi = ax.get_xlim()
    check(abs((lo + hi) / 2 - 143) < 1e-6 * 143, "%s: the panel is centred on 143: %g, %g" % (names, lo, hi))
PY
  local st=$?
  [[ $st == 0 ]] && ok || bad "picture-layout: the checks stopped (status $st): $(tail -3 "$d/out")"
  local line
  while IFS= read -r line; do
    case $line in
      ok:*) ok ;;
      FAIL:*) bad "picture-layout: ${line#FAIL: }" ;;
    esac
  done <"$d/out"
  (( $(grep -c '^ok:' "$d/out") == 19 )) && ok || bad "picture-layout: fewer checks than expected: $(cat "$d/out")"
}

ubspread.statuses() {
  local d=$tmp/spread
  mkdir -p "$d"
  # Statuses, messages, and figures near the top of the double range (rows for status_rows).
  printf '1,5.000000,3\n2,5.000000\n' >"$d/short.csv"
  printf '1,5.000000,3\n2,0.5,5.000000,3\n' >"$d/mixed.csv"
  printf '1,5.000000,3\nx,5.000000,3\n' >"$d/word.csv"
  printf '1,5.000000,3\n2,5.0,1e400\n' >"$d/bigms.csv"
  printf 'Total Runtime: 4\n\n' >"$d/norun.csv"
  { printf '1,5,'; head -c 2000 /dev/zero | tr '\0' 7; echo; } >"$d/long.csv"
  printf '1,1e200,3\n2,3e200,5\n' >"$d/e200.csv"
  printf '1,-1.7e308,3\n2,1.7e308,5\n' >"$d/span.csv"
  printf '1,0.5,1e308,3\n2,0.25,1.5e308,5\n' >"$d/huge-pes.csv"
  printf '1,12345678901.5,3\n2,12345678911.5,3\n3,12345678921,3\n' >"$d/big.csv"
  printf '1,5,3\n2,\xc3\xa9x,3\n' >"$d/utf8.csv"
  local acute=$'\xc3\xa9' latin=$'\xe9'  # an e-acute in UTF-8, and in Latin-1 (no UTF-8)
  printf '1,5,3\n2,6,3\n' >"$d/r$latin.csv"
  mkdir -p "$d/nompl/matplotlib"
  echo 'raise ImportError("no matplotlib here")' >"$d/nompl/matplotlib/__init__.py"
  spread_setup() {
    [[ $1 != no-matplotlib ]] || export PYTHONPATH=$d/nompl
  }
  status_rows ubspread spread_setup : "$PY" "$SPREAD" <<END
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
zero-exact;0;file;=relative error of the mean: undefined (the exact count is 0: relative errors divide by it);--exact 0 $DATA/results_ubs.csv
zero-exact-abs;0;file;=mean |relative error| of a run: undefined (the exact count is 0: relative errors divide by it);--exact 0 $DATA/results_ubs.csv
zero-exact-shown;0;file;=exact: 0;--exact 0 $DATA/results_ubs.csv
zero-exact-pictures;0;file;;--exact 0 --png $d/zero.png $DATA/results_ubs.csv $DATA/results_pes.csv
infinite-exact;1;file;--exact must be a finite count;--exact inf $DATA/results_ubs.csv
big-mean;0;file;=mean: 12345678911;$d/big.csv
big-percentiles;0;file;=95% interval of one estimate: [12345678902, 12345678921] (empirical 2.5th and 97.5th percentiles);$d/big.csv
big-interval;0;file;=95% confidence interval of the mean: [12345678900, 12345678922] (mean +- 1.96 sd/sqrt(n));$d/big.csv
escaped-line;3;file;ubspread: $d/utf8.csv:2: cannot read the numbers of "2,\xC3\xA9x,3";$d/utf8.csv
escaped-path;2;file;ubspread: cannot read $d/n\xC3\xA9.csv: No such file or directory;$d/n$acute.csv
escaped-file-line;0;file;=file: $d/r\xE9.csv (run,estimate,ms);$d/r$latin.csv
escaped-value;1;file;ubspread: argument --exact: invalid float value: '\xC3\xA9' (ubspread;--exact $acute $DATA/results_ubs.csv
bad-exact;1;file;argument --exact: invalid float value: 'many';--exact many $DATA/results_ubs.csv
labels;1;file;more --label than results files;--label a --label b $DATA/results_ubs.csv
bins-zero;1;file;--bins must lie between 1 and 10000, not 0;--bins 0 $DATA/results_ubs.csv
bins-huge;1;file;--bins must lie between 1 and 10000, not 100000000;--bins 100000000 --png $d/x.png $DATA/results_ubs.csv
no-matplotlib;1;file;--png needs matplotlib (Debian: apt-get install python3-matplotlib);--png $d/x.png $DATA/results_ubs.csv
help;0;file;=usage: ubspread [-h] [--exact EXACT] [--png PNG] [--label LABEL] [--bins BINS];--help
bins-most;0;file;=mean: 100;--bins 10000 $DATA/results_ubs.csv
e200-sd;0;file;=standard deviation: 1.414213562e+200 (n - 1 divisor);$d/e200.csv
huge-mean;0;file;=mean: 1.25e+308;$d/huge-pes.csv
huge-sd;0;file;=standard deviation: 3.535533906e+307 (n - 1 divisor);$d/huge-pes.csv
huge-percentiles;0;file;=95% interval of one estimate: [1.0125e+308, 1.4875e+308] (empirical 2.5th and 97.5th percentiles);$d/huge-pes.csv
huge-interval;0;file;=95% confidence interval of the mean: [7.6e+307, 1.74e+308] (mean +- 1.96 sd/sqrt(n));$d/huge-pes.csv
huge-error;0;file;=relative error of the mean: +25.0000%;--exact 1e308 $d/huge-pes.csv
huge-abs-error;0;file;=mean |relative error| of a run: 25.0000%;--exact 1e308 $d/huge-pes.csv
huge-alpha;0;file;=mean alpha: 0.375;$d/huge-pes.csv
span-mean;0;file;=mean: 0;$d/span.csv
span-sd;0;file;=standard deviation: inf (beyond the range of a double) (n - 1 divisor);$d/span.csv
tiny-exact;0;file;=relative error of the mean: +inf% (beyond the range of a double);--exact 1e-300 $d/huge-pes.csv
END
}

# Every table's name, one a line (CMake makes a CTest entry of each).
if [[ $what == --list ]]; then
  declare -F | awk '{ print $3 }' | grep -E '^(ubconvert|ubgen|ubspread)[.]'
  exit 0
fi
[[ -n $DATA ]] && declare -F "$what" >/dev/null || {
  echo "unknown table $what (--list lists them)" >&2
  exit 2
}
case $what in
  ubconvert.*)
    UBCONVERT=$(absolute "${3:?ubconvert binary}")
    UBCOUNT=${4:-}
    ;;
  ubgen.*) UBGEN=$(absolute "${3:?ubgen binary}") ;;
  ubspread.*)
    PY=${3:?python}
    SPREAD=${4:?ubspread}
    ;;
esac
"$what"
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
