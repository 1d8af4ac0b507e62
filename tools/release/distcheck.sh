#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the source release, checks its SHA-256 and its contents, unpacks it
# into an empty folder, and configures, builds, runs the unit tests and
# installs from there, away from the git checkout; builds it with Meson too,
# and runs its unit tests.
# WORK_DIR is cleared first: only one a release script made (inputs.sh
# says which).
# Usage: distcheck.sh SOURCE_DIR WORK_DIR VERSION [C_COMPILER CXX_COMPILER]
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/inputs.sh" "SOURCE_DIR WORK_DIR VERSION [C_COMPILER CXX_COMPILER]"
check_args 3 5 "$@"
(($# != 4)) || refuse "a C compiler without a C++ one: name both or neither"
check_source "$1"
check_version "$3"
src=$(cd "$1" && pwd) work=$2 version=$3 cc=${4:-cc} cxx=${5:-c++}
check_compiler "$cc"
check_compiler "$cxx"
check_work "$work" "$src"
name=vorn_math-$version
take_work "$work"
mkdir "$work/unpacked"
work=$(cd "$work" && pwd)
status=0
bash "$src/tools/release/dist.sh" "$src" "$work" "$version" || status=$?
((status == 0)) || exit $status
(cd "$work" && sha256sum --check "$name.tar.gz.sha256")

listing=$(tar -tzf "$work/$name.tar.gz")
outside=$(grep -v "^$name/" <<<"$listing" || true)
unwanted=$(grep -E "^$name/(.*/)?(\.git|\.ci|build[^/]*)/" <<<"$listing" || true)  # folders
if [[ -n $outside || -n $unwanted ]]; then
  echo "the tarball holds what it should not:" "${outside//$'\n'/ }" "${unwanted//$'\n'/ }"
  exit 1
fi
# Every committed file but those .gitattributes leaves out (export-ignore;
# the .ci folder by its own name).
ignored=$(git -C "$src" ls-files | git -C "$src" check-attr --stdin export-ignore |
  sed -n 's/: export-ignore: set$//p')
missing=$(git -C "$src" ls-files | grep -v '^\.ci/' |
  grep -vxF -f <(sed -n "s|^$name/||p" <<<"$listing"; echo "$ignored") || true)
if [[ -n $missing ]]; then
  echo "the tarball lacks committed files: ${missing//$'\n'/ }"
  exit 1
fi
if ! diff <(sed -n "s|^$name/||p" <<<"$listing" | grep -v -e '/$' -e '^$' | LC_ALL=C sort) \
  <(tar -xzOf "$work/$name.tar.gz" "$name/MANIFEST"); then
  echo "the tarball's MANIFEST is not its list of files"
  exit 1
fi
echo "$name.tar.gz: $(grep -vc '/$' <<<"$listing") files, all under $name/, as its MANIFEST lists"

tar -C "$work/unpacked" -xzf "$work/$name.tar.gz"
tree=$work/unpacked/$name
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }
echo "== configure, build, unit tests, install, from the unpacked tarball"
quiet cmake -S "$tree" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
quiet cmake --build "$work/build" -j "$(nproc)"
ctest --test-dir "$work/build" -L unit -j "$(nproc)" --output-on-failure >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
grep -E '^[0-9]+% tests passed' "$work/log"
quiet cmake --install "$work/build" --prefix "$work/prefix"
for file in include/vorn_math.h share/man/man1/vorn_math_verify.1 share/man/man3/vorn_math.3 \
  share/doc/vorn_math/LICENSE bin/vorn_math_verify; do
  [[ -f $work/prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
echo "installed: $(find "$work/prefix" -type f | wc -l) files"
if command -v meson >/dev/null; then
  echo "== Meson: setup, build and unit tests, from the unpacked tarball"
  CC=$cc CXX=$cxx quiet meson setup "$work/meson" "$tree"
  quiet meson compile -C "$work/meson"
  quiet meson test -C "$work/meson" --suite unit
  grep -E '^Ok: ' "$work/log"
else
  echo "== Meson: not installed, skipped"
fi
echo "distcheck passed"
