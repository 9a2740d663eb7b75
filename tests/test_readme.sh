#!/usr/bin/env bash
# The README's examples, run as a new user would type them: every "$ command" line of its console blocks (a line
# ending in a backslash continues on the next), in README order, in one scratch directory where build/ is the
# build tree under test and examples/ the shipped examples. Each command must exit 0 and print (standard output
# and standard error together) the lines the README shows below it, with what changes from run to run masked:
# Total Runtime and Sample Time, estimates and alphas, a tool's "(0.1 s)". A last shown line "..." stands for
# any further lines. Commands that run the Python module are skipped in a build without it.
#   usage: test_readme.sh README.md BUILD_DIR SOURCE_DIR
set -u
readme=$1 build=$2 source=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
ln -s "$(cd "$build" && pwd)" "$work/build"
ln -s "$(cd "$source" && pwd)/examples" "$work/examples"

mask() {
  sed -E -e 's/^(Total Runtime|Sample Time): [0-9]+$/\1: <ms>/' \
         -e 's/^(UBF Estimation|Alpha): [-+.0-9eEinfa]+$/\1: <number>/' \
         -e 's/\([0-9.]+ s\)$/(<s>)/'
}

commands=0 failures=0 skipped=0
# The Python module is not in every build (a sanitizer build, a machine without pybind11): the commands that
# run it are left out of a build without it, and said so.
havePython=0
compgen -G "$build/python/ubcount*.so" >/dev/null && havePython=1
# check COMMAND EXPECTED: runs one command and compares its output with what the README shows.
check() {
  local cmd=$1 expected=$2 got status
  if [ "$havePython" = 0 ] && [[ $cmd == *build/python* ]]; then
    skipped=$((skipped + 1))
    printf 'README command skipped (no Python module in this build): %s\n' "$cmd"
    return
  fi
  commands=$((commands + 1))
  got=$(cd "$work" && bash -c "$cmd" 2>&1)
  status=$?
  local want=$expected rest=0
  if [ "${want##*$'\n'}" = "..." ] || [ "$want" = "..." ]; then
    rest=1
    want=${want%...}
    want=${want%$'\n'}
  fi
  local gotMasked wantMasked
  gotMasked=$(printf '%s\n' "$got" | mask)
  wantMasked=$(printf '%s\n' "$want" | mask)
  if [ "$rest" = 1 ] && [ -n "$want" ]; then
    gotMasked=$(printf '%s\n' "$gotMasked" | head -n "$(printf '%s\n' "$wantMasked" | wc -l)")
  elif [ "$rest" = 1 ]; then
    gotMasked=$wantMasked
  fi
  if [ "$status" -ne 0 ] || [ "$gotMasked" != "$wantMasked" ]; then
    failures=$((failures + 1))
    printf 'README command failed (status %d): %s\n--- shown in the README\n%s\n--- printed\n%s\n\n' \
      "$status" "$cmd" "$expected" "$got"
  fi
}

inBlock=0 cmd="" expected="" haveCmd=0
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$inBlock" = 0 ]; then
    [ "$line" = '```console' ] && inBlock=1
    continue
  fi
  if [ "$line" = '```' ] || [ "${line:0:2}" = '$ ' ]; then
    if [ "$haveCmd" = 1 ]; then check "$cmd" "$expected"; fi
    haveCmd=0 cmd="" expected=""
    if [ "$line" = '```' ]; then inBlock=0; continue; fi
    cmd=${line:2}
    while [ "${cmd: -1}" = '\' ] && IFS= read -r line; do cmd+=$'\n'$line; done
    haveCmd=1
    continue
  fi
  if [ -z "$expected" ]; then expected=$line; else expected+=$'\n'$line; fi
done < "$readme"

echo "$commands README commands run, $failures failed, $skipped skipped"
[ "$commands" -gt 0 ] && [ "$failures" = 0 ]
