#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the source release of the commit checked out in SOURCE_DIR:
# OUT_DIR/vorn_math-VERSION.tar.gz, which unpacks into vorn_math-VERSION/,
# and its SHA-256 beside it. It holds the committed files but those marked
# export-ignore in .gitattributes (CI and lint settings), and a MANIFEST of
# them. The same commit gives the same bytes: the files' times are the
# commit's.
# It writes those two files in OUT_DIR and nothing else.
# Usage: dist.sh SOURCE_DIR OUT_DIR VERSION
set -euo pipefail
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/inputs.sh" "SOURCE_DIR OUT_DIR VERSION"
check_args 3 3 "$@"
check_source "$1"
[[ -n $2 ]] || refuse "an empty OUT_DIR"
[[ ! -e $2 || -d $2 ]] || refuse "$2 is not a folder"
check_version "$3"
src=$1 out=$2 version=$3
name=vorn_math-$version
# The top of a checkout: an unpacked release inside another repository's
# work tree (a packaging repository, CI's checkout) is not one.
if [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) != "$(cd "$src" && pwd -P)" ]]; then
  echo "$src is not a git checkout: a source release is made from one"
  exit 77
fi
if [[ -n $(git -C "$src" status --porcelain --untracked-files=no) ]]; then
  echo "note: uncommitted changes are not in the release, which is of $(git -C "$src" rev-parse --short HEAD)"
fi
mkdir -p "$out"
# MANIFEST lists the release's files, itself included: what the release
# checks copy from an unpacked tarball, where there is no git to ask.
manifest=$(mktemp -d)
trap 'rm -rf "$manifest"' EXIT
{
  git -C "$src" archive --format=tar HEAD | tar -tf - | grep -v '/$'
  echo MANIFEST
} | LC_ALL=C sort >"$manifest/MANIFEST"
touch -d "@$(git -C "$src" log -1 --format=%ct HEAD)" "$manifest/MANIFEST"
git -C "$src" archive --format=tar --prefix="$name/" --add-file="$manifest/MANIFEST" HEAD |
  gzip -n -9 >"$out/$name.tar.gz"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "$out/$name.tar.gz"
cat "$out/$name.tar.gz.sha256"
