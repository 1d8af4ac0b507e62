#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the public ABI of a shared libvorn_math built from SOURCE_DIR with
# the baseline kept in SOURCE_DIR/abi/<SONAME>.abi. Passes when nothing
# changed or when the only change is an addition; fails on any change that
# breaks a host built against the baseline. With --update, writes the
# baseline instead (for a deliberate ABI change: a new SONAME first).
# With --meson, the library is built by the Meson build, which must give
# the same ABI.
# WORK_DIR is cleared first: only one a release script made (inputs.sh
# says which).
# Usage: abi_check.sh [--update | --meson] SOURCE_DIR WORK_DIR [CXX_COMPILER]
# Exit status: 0 compatible, 1 a break or an error, 2 bad usage, 77
# abigail-tools (or for --meson, Meson) missing.
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/inputs.sh" "[--update | --meson] SOURCE_DIR WORK_DIR [CXX_COMPILER]"
update=0 meson=0
case ${1:-} in
  --update) update=1 && shift ;;
  --meson) meson=1 && shift ;;
esac
[[ ${1:-} != --update && ${1:-} != --meson ]] || refuse "--update and --meson: one or the other"
check_args 2 3 "$@"
check_source "$1"
src=$(cd "$1" && pwd) work=$2 cxx=${3:-c++}
check_compiler "$cxx"
check_work "$work" "$src"
for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || { echo "$tool not found (Debian: abigail-tools): skipped"; exit 77; }
done

# The library as it ships: x86-64 Linux, shared, with debug info, every
# design; no path of this machine in what abidw records. gl_sqrt and
# _vorn_bitcount are indirect functions there: abidw reads each one's type
# as the return type of its resolver (src/ifunc.h), the function it binds.
if ((meson)); then
  command -v meson >/dev/null || { echo "meson not found: skipped"; exit 77; }
fi
take_work "$work"
if ((meson)); then
  CXX=$cxx meson setup "$work/build" "$src" -Ddefault_library=shared -Dbuildtype=debugoptimized \
    -Dtests=false -Dcpp_args="-ffile-prefix-map=$src/=" >"$work/log" 2>&1 &&
    meson compile -C "$work/build" vorn_math >>"$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
else
  cmake -S "$src" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$src/=" \
    -DVORN_MATH_BUILD_TESTING=OFF -DVORN_MATH_INSTALL=OFF \
    >"$work/log" 2>&1 &&
    cmake --build "$work/build" --target vorn_math >>"$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
fi
library=$(find "$work/build" -type f -name 'libvorn_math.so.*.*.*')
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
# Not --exported-interfaces-only: it drops a resolver that Clang describes
# in one entry at the indirect function's address (GCC's has a declaration
# apart). Without it the C++ library's types of file-local tables come in:
# dropped, as the header is C.
printf '[suppress_type]\n  name_regexp = ^std::\n  drop = yes\n' >"$work/private.suppr"
abidw --headers-dir "$src/include" --drop-private-types --suppressions "$work/private.suppr" \
  --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms --no-elf-needed \
  --type-id-style hash "$library" --out-file "$work/current.abi"

# Every exported name has a type, or abidiff sees none of its changes.
untyped=()
while read -r name; do
  grep -q "elf-symbol-id='$name'" "$work/current.abi" || untyped+=("$name")
done < <(grep -o "<elf-symbol name='[^']*'" "$work/current.abi" | cut -d"'" -f2)
if ((${#untyped[@]})); then
  echo "$soname: abidw read no type for ${untyped[*]} in the debug info: abidiff would miss its changes"
  exit 1
fi

baseline=$src/abi/$soname.abi
if ((update)); then
  cp "$work/current.abi" "$baseline"
  echo "wrote the baseline abi/$soname.abi"
  exit 0
fi
[[ -f $baseline ]] || { echo "no baseline abi/$soname.abi: a new SONAME needs one (--update)"; exit 1; }

# abidiff's status is a bit set: 1 error, 2 usage, 4 a change, 8 an
# incompatible change (a removed name). A change that is not a removal is
# an addition only if it goes away when added names are ignored.
status=0
abidiff "$baseline" "$work/current.abi" >"$work/diff" || status=$?
cat "$work/diff"
if ((status == 0)); then
  echo "$soname: the ABI is the baseline's"
  exit 0
fi
if ((status & 3)); then
  echo "$soname: abidiff failed (status $status)"
  exit 1
fi
if ((status & 8)) || ! abidiff --no-added-syms "$baseline" "$work/current.abi" >/dev/null; then
  echo "$soname: the ABI breaks hosts built against the baseline (abidiff status $status)"
  exit 1
fi
echo "$soname: additions only, compatible with the baseline"
