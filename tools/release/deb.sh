#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a source release, as a distribution does:
# unpacks TARBALL into WORK_DIR, adds packaging/debian as debian/, and runs
# dpkg-buildpackage -us -uc -b (its test step runs the project's tests; set
# CTEST_PARALLEL_LEVEL to run them in parallel), lintian --pedantic, which
# must find no error and no warning, and the autopkgtests with the null
# runner. That runner installs the packages on this machine, and they are
# removed again after it: run it as root on a machine of its own, as CI
# does. WORK_DIR is cleared first: only one a release script made
# (inputs.sh says which).
# Usage: deb.sh TARBALL WORK_DIR
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/inputs.sh" "TARBALL WORK_DIR"
check_args 2 2 "$@"
check_tarball "$1"
check_work "$2" "$1"
((EUID == 0)) || refuse "runs as root: the autopkgtests install the packages"
for tool in dpkg-buildpackage lintian autopkgtest; do
  command -v "$tool" >/dev/null || refuse "$tool not found (Debian: dpkg-dev, lintian, autopkgtest)"
done
tarball=$(realpath "$1") work=$2
name=$(basename "$tarball" .tar.gz)  # vorn_math-VERSION
version=${name#vorn_math-}
take_work "$work"
work=$(cd "$work" && pwd)
tree=$work/vorn-math-$version
tar -C "$work" -xzf "$tarball"
mv "$work/$name" "$tree"
cp "$tarball" "$work/vorn-math_$version.orig.tar.gz"
cp -r "$tree/packaging/debian" "$tree/debian"
packaged=$(cd "$tree" && dpkg-parsechangelog -S Version)
if [[ ${packaged%-*} != "$version" ]]; then
  echo "debian/changelog packages $packaged, the tarball is $version: add an entry"
  exit 1
fi

echo "== dpkg-buildpackage -us -uc -b, with the tests"
start=$SECONDS
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 ||
  { tail -n 80 "$work/build.log"; exit 1; }
grep -E '^[0-9]+% tests passed|\(Skipped\)|\(Not Run\)' "$work/build.log" || true
echo "built and tested in $((SECONDS - start)) s"
arch=$(dpkg --print-architecture)
debs=()
for package in libvorn-math1 libvorn-math-dev vorn-math-verify; do
  deb=$work/${package}_${packaged}_$arch.deb
  debs+=("$deb")
  echo "$package:" "$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $6 }' | tr '\n' ' ')"
done

echo "== lintian --pedantic"
lintian --pedantic --display-info --fail-on error,warning "$work/vorn-math_${packaged}_$arch.changes"
echo "lintian: no error, no warning"

echo "== autopkgtest, null runner"
packages=(libvorn-math1 libvorn-math-dev vorn-math-verify)
if ! dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  trap 'dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true' EXIT  # as the machine was
fi
autopkgtest --output-dir "$work/autopkgtest" "$tree" "${debs[@]}" -- null >"$work/autopkgtest.log" 2>&1 ||
  { tail -n 60 "$work/autopkgtest.log"; cat "$work/autopkgtest/summary" 2>/dev/null; exit 1; }
cat "$work/autopkgtest/summary"
