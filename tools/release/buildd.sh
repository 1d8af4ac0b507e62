#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a source release as a build daemon does:
# in a clean chroot of the host's Debian release that holds the buildd
# variant and nothing else (mmdebstrap), the Build-Depends installed by
# apt-get build-dep, then dpkg-buildpackage -us -uc -b as a plain user,
# with the tests on. Prints the test summary and the tests that skipped.
# With VORN_MATH_PROOF_RECORDS=DIR (CI), the prover's records go in and out
# of the chroot through DIR (tools/prove/run.sh says what they hold).
# Needs root, mmdebstrap and the host's apt sources, which it copies.
# WORK_DIR is cleared first: only one a release script made (inputs.sh
# says which).
# Usage: buildd.sh TARBALL WORK_DIR
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/inputs.sh" "TARBALL WORK_DIR"
check_args 2 2 "$@"
check_tarball "$1"
check_work "$2" "$1" "${VORN_MATH_PROOF_RECORDS:-$1}"
((EUID == 0)) || refuse "runs as root: mmdebstrap --mode=root and mount need it"
command -v mmdebstrap >/dev/null || refuse "mmdebstrap not found (Debian: mmdebstrap)"
tarball=$(realpath "$1") work=$2
name=$(basename "$tarball" .tar.gz)  # vorn_math-VERSION
version=${name#vorn_math-}
# shellcheck source=/dev/null  # the machine's own
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
take_work "$work"
work=$(cd "$work" && pwd)
root=$work/chroot

sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && sources+=("$file")
done
((${#sources[@]})) || { echo "no apt sources on this machine"; exit 1; }

echo "== mmdebstrap --variant=buildd $suite"
start=$SECONDS
# shellcheck disable=SC2016  # $1 is the hook's, expanded by mmdebstrap
mmdebstrap --quiet --mode=root --variant=buildd \
  --customize-hook='chroot "$1" useradd --create-home builder' \
  "$suite" "$root" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -n 40 "$work/mmdebstrap.log"; exit 1; }
echo "chroot made in $((SECONDS - start)) s"

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" || true; done
}
trap cleanup EXIT
for fs in proc dev dev/pts; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done

tree=/home/builder/vorn-math-$version
tar -C "$root/home/builder" -xzf "$tarball"
mv "$root/home/builder/$name" "$root$tree"
cp "$tarball" "$root/home/builder/vorn-math_$version.orig.tar.gz"
cp -r "$root$tree/packaging/debian" "$root$tree/debian"
chroot "$root" chown -R builder: /home/builder

echo "== apt-get build-dep"
cp /etc/resolv.conf "$root/etc/resolv.conf"
{ chroot "$root" apt-get update --quiet &&
  chroot "$root" apt-get build-dep --yes --quiet "$tree"; } >"$work/build-dep.log" 2>&1 ||
  { tail -n 40 "$work/build-dep.log"; exit 1; }

echo "== dpkg-buildpackage -us -uc -b, as a plain user, with the tests"
start=$SECONDS
jobs=$(nproc)
records=()
if [[ -n ${VORN_MATH_PROOF_RECORDS:-} ]]; then
  mkdir -p "$VORN_MATH_PROOF_RECORDS" "$root/home/builder/records"
  cp -a "$VORN_MATH_PROOF_RECORDS/." "$root/home/builder/records/"
  chroot "$root" chown -R builder: /home/builder/records
  records=(VORN_MATH_PROOF_RECORDS=/home/builder/records)
fi
built=0
chroot --userspec=builder:builder "$root" env -i HOME=/nonexistent PATH=/usr/bin:/bin \
  DEB_BUILD_OPTIONS="parallel=$jobs" CTEST_PARALLEL_LEVEL="$jobs" "${records[@]}" \
  sh -c "cd $tree && dpkg-buildpackage -us -uc -b" >"$work/build.log" 2>&1 || built=1
((${#records[@]})) && cp -a "$root/home/builder/records/." "$VORN_MATH_PROOF_RECORDS/"
((built == 0)) || { tail -n 80 "$work/build.log"; exit 1; }
grep -E '^[0-9]+% tests passed|\(Skipped\)|\(Not Run\)' "$work/build.log" || true
echo "built and tested in $((SECONDS - start)) s"
