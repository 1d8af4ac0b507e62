#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lints the tree's scripts: shellcheck on every shell script (by its
# shebang or its .sh), flake8 on every Python file, each with the settings
# of .shellcheckrc and .flake8, over the files of a git checkout (a source
# release leaves the three out).
# Usage: tools/lint.sh (no arguments)
set -euo pipefail
usage() {
  printf 'usage: bash tools/lint.sh   (no arguments: lints every script git lists)\nlint.sh: %s\n' "$1" >&2
  exit 2
}
[[ ${1-} == --help || ${1-} == -h ]] && { echo "usage: bash tools/lint.sh   (no arguments: lints every script git lists)"; exit 0; }
(($# == 0)) || usage "it takes no arguments, not '$1'"
for tool in shellcheck flake8; do
  command -v "$tool" >/dev/null || usage "no $tool on the PATH (Debian: apt-get install $tool)"
done
cd "$(dirname "$0")/.."
git rev-parse --show-toplevel >/dev/null 2>&1 || usage "not a git checkout: it lints the files git lists"
mapfile -t files < <(git ls-files)
shell=() python=()
for f in "${files[@]}"; do
  [[ -f $f ]] || continue
  case $f in
    *.sh) shell+=("$f") ;;
    *.py) python+=("$f") ;;
    *)
      case $(head -n 1 "$f") in
        '#!'*python*) python+=("$f") ;;
        '#!'*sh) shell+=("$f") ;;
      esac
      ;;
  esac
done
failed=0
shellcheck "${shell[@]}" || failed=1
flake8 "${python[@]}" || failed=1
echo "shellcheck: ${#shell[@]} scripts; flake8: ${#python[@]} Python files"
((failed == 0)) && echo "lint: clean" || echo "lint: FAILED"
exit $failed
