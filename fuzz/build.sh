#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer and the address and undefined-behaviour sanitizers, from
# the tool's sources directly (the main build uses g++ and knows nothing of these).
#
#   fuzz/build.sh [build dir]        default: build-fuzz beside fuzz/
#
# Debian: apt-get install clang-14 libclang-rt-14-dev (CXX=another clang++ works too).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
CXX=${CXX:-clang++-14}
flags="-std=c++20 -pthread -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$root/src"
mkdir -p "$out/obj"

objs=""
# every source of the tool's library: src/<subsystem>/<name>.cpp (src/main.cpp is the tool's entry only)
for src in $(cd "$root/src" && ls -- */*.cpp | sed 's/\.cpp$//'); do
  obj="$out/obj/$(basename "$src").o"
  # rebuilt when any source or header of the tool is newer
  if [ ! -f "$obj" ] || [ -n "$(find "$root/src" -newer "$obj" -name '*.[ch]*' | head -n 1)" ]; then
    $CXX $flags -fsanitize=fuzzer-no-link -c "$root/src/$src.cpp" -o "$obj"
  fi
  objs="$objs $obj"
done

target() {  # target <name> <check call>
  $CXX $flags -fsanitize=fuzzer "-DFUZZ_CHECK=$2" "$here/target.cpp" $objs -Wl,--wrap=read,--wrap=fstat -o "$out/$1"
  echo "built $out/$1"
}
target fuzz_vertices    'fuzzcheck::checkVertices(data, size)'
target fuzz_edges       'fuzzcheck::checkEdges(data, size, false)'
target fuzz_edges_prune 'fuzzcheck::checkEdges(data, size, true)'
target fuzz_args        'fuzzcheck::checkArgs(data, size)'
target fuzz_exact       'fuzzcheck::checkExact(data, size)'
