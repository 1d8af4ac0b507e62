#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds SOURCE_DIR twice, from two copies in folders of different names and
# lengths, Release, static and shared, installs each, and compares what was
# installed byte for byte; then looks for the folders' paths and this host's
# name in it.
# WORK_DIR is cleared first: only one a release script made (inputs.sh
# says which).
# Usage: reproducible.sh SOURCE_DIR WORK_DIR [C_COMPILER CXX_COMPILER]
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/inputs.sh" "SOURCE_DIR WORK_DIR [C_COMPILER CXX_COMPILER]"
check_args 2 4 "$@"
(($# != 3)) || refuse "a C compiler without a C++ one: name both or neither"
check_source "$1"
src=$(cd "$1" && pwd) work=$2 cc=${3:-cc} cxx=${4:-c++}
check_compiler "$cc"
check_compiler "$cxx"
check_work "$work" "$src"
# The release's files only, never a build tree (which may lie inside the
# source under any name): the tracked files of a git checkout, or the
# MANIFEST of an unpacked source release.
if [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) == "$(cd "$src" && pwd -P)" ]]; then
  files=$(git -C "$src" ls-files)
elif [[ -f $src/MANIFEST ]]; then
  files=$(cat "$src/MANIFEST")
else
  echo "$src is neither a git checkout nor an unpacked source release (no MANIFEST): skipped"
  exit 77
fi
take_work "$work"
work=$(cd "$work" && pwd)
copies=("$work/a" "$work/second-copy")
for copy in "${copies[@]}"; do
  mkdir -p "$copy/vorn_math"
  tar -C "$src" --verbatim-files-from -T - -cf - <<<"$files" | tar -C "$copy/vorn_math" -xf -
done

# The project's own flags: a distribution's (debug info with its build
# folder's path, say) are its own to make reproducible.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# A name of a few letters turns up in any binary by chance.
host=()
if (($(hostname | wc -c) > 8)); then
  host=(-e "$(hostname)")
else
  echo "the host name '$(hostname)' is too short to search for; the paths are searched"
fi

failed=0
for kind in static shared; do
  shared=OFF
  [[ $kind == shared ]] && shared=ON
  for copy in "${copies[@]}"; do
    cmake -S "$copy/vorn_math" -B "$copy/build-$kind" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS=$shared \
      -DVORN_MATH_BUILD_BENCHMARKS=OFF >"$copy/log" 2>&1 &&
      cmake --build "$copy/build-$kind" -j "$(nproc)" --target vorn_math vorn_sqrt vorn_math_verify \
        >>"$copy/log" 2>&1 &&
      cmake --install "$copy/build-$kind" --prefix "$copy/prefix-$kind" >>"$copy/log" 2>&1 ||
      { cat "$copy/log"; exit 1; }
  done
  first=${copies[0]}/prefix-$kind second=${copies[1]}/prefix-$kind
  if diff -r --no-dereference "$first" "$second" >"$work/diff-$kind" 2>&1; then
    echo "$kind: $(find "$first" -type f | wc -l) files installed, byte-identical in both folders"
  else
    cat "$work/diff-$kind"
    echo "$kind: the installs differ: FAILED"
    failed=1
  fi
  for copy in "${copies[@]}"; do
    found=$(grep -rlaF -e "$copy" -e "$work" "${host[@]}" "$copy/prefix-$kind" || true)
    if [[ -n $found ]]; then
      echo "$kind: a build folder's path${host:+ or the host name} is in: $found: FAILED"
      failed=1
    fi
  done
done
exit $failed
