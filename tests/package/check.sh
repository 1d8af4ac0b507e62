#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the project in the ways a host does, against a fresh install of the
# build into a temporary prefix: CMake's find_package() and add_subdirectory(),
# pkg-config, Meson by pkg-config and by its CMake module; and the Meson
# build, as a subproject with no CMake and from its own install. Checks that
# the header, the .pc files, the CMake package and the Meson build give one
# version, and a shared build's symbols.
# Usage: check.sh SOURCE_DIR BUILD_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/../../tools/release/inputs.sh" "SOURCE_DIR BUILD_DIR C_COMPILER CXX_COMPILER"
check_args 4 4 "$@"
check_source "$1"
[[ -f $2/CMakeCache.txt ]] || refuse "$2 is not a CMake build folder (no CMakeCache.txt)"
check_compiler "$3"
check_compiler "$4"
src=$1 build=$2 cc=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }

echo "== install into a temporary prefix"
quiet cmake --install "$build" --prefix "$work/prefix"
# The hosts below run from the build folder: a shared install is outside
# the loader's paths, as a host's own install folder would be.
libdir=$(dirname "$(find "$work/prefix" -name 'libvorn_math.*' -print -quit)")
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

echo "== find_package(vorn_math)"
quiet cmake -S "$src/tests/package/find_package" -B "$work/find_package" \
  "${compilers[@]}" -DCMAKE_PREFIX_PATH="$work/prefix"
cmake_version=$(sed -n 's/.*vorn_math package version //p' "$work/log")
quiet cmake --build "$work/find_package"
"$work/find_package/app"

echo "== pkg-config --static, plain C"
pc_dir=$(dirname "$(find "$work/prefix" -name vorn_math.pc)")
read -ra flags <<<"$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs --static vorn_math vorn_sqrt)"
echo "cc app.c ${flags[*]}"
"$cc" "$src/tests/package/app.c" "${flags[@]}" -o "$work/pkg_config_app"
"$work/pkg_config_app"

echo "== one version: header, .pc files, CMake package"
header_version=$(printf '#include <vorn_math.h>\nVORN_MATH_VERSION_MAJOR.VORN_MATH_VERSION_MINOR.VORN_MATH_VERSION_PATCH\n' |
  "$cc" -E -P -I"$work/prefix/include" - | tail -n 1 | tr -d ' ')
versions="header $header_version, vorn_math.pc $(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion vorn_math)"
versions+=", vorn_sqrt.pc $(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion vorn_sqrt)"
versions+=", CMake package $cmake_version"
echo "$versions"
[[ $(grep -o '[0-9][0-9.]*' <<<"$versions" | sort -u | wc -l) == 1 ]] ||
  { echo "the versions differ"; exit 1; }

if command -v meson >/dev/null; then
  echo "== Meson: dependency() through pkg-config"
  cp "$src/tests/package/app.c" "$work/app.c"
  cp -r "$src/tests/package/meson_pkgconfig" "$src/tests/package/meson_cmake" "$work/"
  CC=$cc CXX=$cxx PKG_CONFIG_PATH=$pc_dir quiet meson setup "$work/meson_pkgconfig/build" \
    "$work/meson_pkgconfig"
  quiet meson compile -C "$work/meson_pkgconfig/build"
  "$work/meson_pkgconfig/build/app"

  echo "== Meson: a copy in subprojects/, bare dependency(), no CMake on the PATH"
  cp -r "$src/tests/package/meson_subproject" "$work/"
  mkdir -p "$work/meson_subproject/subprojects" "$work/no_cmake"
  ln -s "$src" "$work/meson_subproject/subprojects/vorn_math"
  cp "$src/packaging/meson/vorn_math.wrap" "$work/meson_subproject/subprojects/"
  printf '#!/bin/sh\nexit 127\n' >"$work/no_cmake/cmake"  # as if there were none
  chmod +x "$work/no_cmake/cmake"
  PATH=$work/no_cmake:$PATH CC=$cc CXX=$cxx quiet meson setup "$work/meson_subproject/build" \
    "$work/meson_subproject"
  grep -q 'Executing subproject vorn_math' "$work/log" || { cat "$work/log"; exit 1; }
  PATH=$work/no_cmake:$PATH quiet meson compile -C "$work/meson_subproject/build"
  "$work/meson_subproject/build/app"
  extra=$(meson introspect --targets "$work/meson_subproject/build" |
    grep -oE '"name": "[^"]*(_test|verify|bench|pixel)[^"]*"' || true)
  [[ -z $extra ]] || { echo "the subproject builds the project's own targets: $extra"; exit 1; }

  echo "== Meson: its own install, through pkg-config; the same .pc files as CMake's"
  CC=$cc CXX=$cxx quiet meson setup "$work/meson_build" "$src" -Dtests=false \
    -Ddefault_library="$(find "$libdir" -maxdepth 1 -regextype egrep -regex '.*/libvorn_math\.(so|dylib|dll).*' | grep -q . && echo shared || echo static)" \
    --prefix="$work/meson_prefix" --libdir="$(realpath --relative-to="$work/prefix" "$libdir")"
  quiet meson install -C "$work/meson_build"
  meson_pc_dir=$work/meson_prefix/${pc_dir#"$work/prefix/"}
  for pc in vorn_math.pc vorn_sqrt.pc; do
    diff "$pc_dir/$pc" "$meson_pc_dir/$pc" || { echo "$pc: Meson's differs from CMake's"; exit 1; }
  done
  rm -rf "$work/meson_pkgconfig/build"
  CC=$cc CXX=$cxx PKG_CONFIG_PATH=$meson_pc_dir quiet meson setup "$work/meson_pkgconfig/build" \
    "$work/meson_pkgconfig"
  quiet meson compile -C "$work/meson_pkgconfig/build"
  LD_LIBRARY_PATH=$work/meson_prefix/${libdir#"$work/prefix/"} "$work/meson_pkgconfig/build/app"
  meson_version=$(meson introspect --projectinfo "$work/meson_build" | grep -oE '"version": "[^"]*"' | head -n 1)
  echo "Meson build: ${meson_version}"
  [[ $meson_version == "\"version\": \"$header_version\"" ]] ||
    { echo "the Meson build's version is not the header's, $header_version"; exit 1; }

  echo "== Meson: the CMake module's subproject()"
  mkdir -p "$work/meson_cmake/subprojects"
  ln -s "$src" "$work/meson_cmake/subprojects/vorn_math"
  CC=$cc CXX=$cxx quiet meson setup "$work/meson_cmake/build" "$work/meson_cmake"
  quiet meson compile -C "$work/meson_cmake/build"
  "$work/meson_cmake/build/app"
else
  echo "== Meson: not installed, skipped"
fi

echo "== add_subdirectory()"
quiet cmake -S "$src/tests/package/subdirectory" -B "$work/subdirectory" \
  "${compilers[@]}" -DVORN_MATH_SOURCE_DIR="$src"
quiet cmake --build "$work/subdirectory"
"$work/subdirectory/app"
# The targets' names (Make's "... NAME", Ninja's "NAME: phony"), not files' paths.
extra=$(cmake --build "$work/subdirectory" --target help | sed -E 's/^\.\.\. //; s/: [a-z]+$//' |
  grep -E '^[^/ ]*(_test|verify|bench|pixel)[^/ ]*$' || true)
if [[ -n $extra ]]; then
  echo "add_subdirectory() defines the project's own targets:"
  echo "$extra"
  exit 1
fi

echo "== shared build exports exactly the four names"
quiet cmake -S "$src" -B "$work/shared" "${compilers[@]}" \
  -DBUILD_SHARED_LIBS=ON -DVORN_MATH_BUILD_TESTING=OFF
quiet cmake --build "$work/shared"
so=$(find "$work/shared" -name 'libvorn_math.so.*.*.*')
exported=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
want="_vorn_bitcount _vorn_init_math _vorn_ubyte_to_float_color_tab gl_sqrt "
echo "exported: $exported"
[[ $exported == "$want" ]] || { echo "want: $want"; exit 1; }
nm -D --undefined-only "$so" | grep -qw _vorn_sqrt ||
  { echo "_vorn_sqrt is not left undefined"; exit 1; }

echo "== VORN_SQRT_SOURCE: the verifier fails on an inexact _vorn_sqrt"
quiet cmake -S "$src" -B "$work/own_sqrt" "${compilers[@]}" \
  -DVORN_SQRT_SOURCE="$src/tests/fixtures/exp_log_sqrt.c"
quiet cmake --build "$work/own_sqrt" --target vorn_math_verify
if "$work/own_sqrt/tools/vorn_math_verify" --only sqrt --max-failures 1 >"$work/log"; then
  cat "$work/log"
  echo "the verifier passed an inexact _vorn_sqrt"
  exit 1
fi
grep -E '^  gl_sqrt\(0x[0-9a-f]{8} ' "$work/log" | head -n 1

echo "package checks passed"
