#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ABI check on changed copies of the module: each break of the header's
# contract must fail it, so must a name the debug info gives no type, and an
# added function must pass it as an addition. WORK_DIR is cleared first, as
# the release scripts clear theirs.
# Usage: catches_breaks.sh SOURCE_DIR WORK_DIR [CXX_COMPILER]
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/../../tools/release/inputs.sh" "SOURCE_DIR WORK_DIR [CXX_COMPILER]"
check_args 2 3 "$@"
check_source "$1"
src=$(cd "$1" && pwd) work=$2 cxx=${3:-c++}
check_compiler "$cxx"
check_work "$work" "$src"
check=$src/tools/release/abi_check.sh
command -v abidiff >/dev/null || { echo "abidiff not found (Debian: abigail-tools): skipped"; exit 77; }
take_work "$work"

# name, expected outcome, change made to the copy
cases=(
  "gl_sqrt-takes-double|break|sed -i -E 's/(gl_sqrt|mended|plain_where_default)\(float x\)/\1(double x)/' include/vorn_math.h src/gl_sqrt.cpp"
  "bitcount-takes-uint64|break|sed -i 's/_vorn_bitcount(uint32_t n)/_vorn_bitcount(uint64_t n)/' include/vorn_math.h && sed -i 's/std::uint32_t n)/std::uint64_t n)/' src/bitcount.cpp"
  "table-of-255|break|sed -i 's/color_tab\[256\]/color_tab[255]/' include/vorn_math.h src/init_math.cpp"
  "bitcount-removed|break|sed -i '/_vorn_bitcount/d' include/vorn_math.h && sed -i 's/^int _vorn_bitcount/static int _vorn_bitcount/; s/^#include \"ifunc.h\"/&\\nstatic int _vorn_bitcount(std::uint32_t n);/' src/bitcount.cpp"
  "gl_sqrt-untyped|untyped|echo 'set_source_files_properties(src/gl_sqrt.cpp PROPERTIES COMPILE_OPTIONS -g0)' >> CMakeLists.txt"
  "function-added|addition|sed -i 's/^double _vorn_sqrt(double x);/&\nVORN_MATH_API int vorn_added(void);/' include/vorn_math.h && echo 'int vorn_added(void) { return 1; }' >> src/init_math.cpp"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name want change <<<"$entry"
  copy=$work/$name/source
  mkdir -p "$copy"
  cp -r "$src/CMakeLists.txt" "$src/VERSION" "$src/cmake" "$src/include" "$src/src" "$src/sqrt" "$src/abi" \
    "$src/man" "$copy/"
  (cd "$copy" && eval "$change")
  status=0
  "$check" "$copy" "$work/$name/check" "$cxx" >"$work/$name/log" 2>&1 || status=$?
  verdict=$(tail -n 1 "$work/$name/log")
  if [[ $want == break && $status == 1 && $verdict == *"breaks hosts"* ]] ||
     [[ $want == untyped && $status == 1 && $verdict == *"no type for gl_sqrt in"* ]] ||
     [[ $want == addition && $status == 0 && $verdict == *"additions only"* ]]; then
    echo "$name: $verdict: ok"
  else
    cat "$work/$name/log"
    echo "$name: want $want, got status $status: FAILED"
    failed=1
  fi
done
exit $failed
