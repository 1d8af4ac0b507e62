#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages render without a warning, through groff and through man;
# vorn_math_verify's page and its --help name the same options.
# Usage: check.sh VERIFIER PAGE...
set -euo pipefail
verifier=$1
shift
command -v groff >/dev/null || { echo "groff not found (Debian: groff-base): skipped"; exit 77; }
failed=0
for page in "$@"; do
  warnings=$(groff -ww -man -z "$page" 2>&1 >/dev/null)
  if command -v man >/dev/null; then
    warnings+=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  fi
  if [[ -n $warnings ]]; then
    echo "$(basename "$page"): $warnings"
    failed=1
  else
    echo "$(basename "$page"): renders without a warning"
  fi
done

options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
in_help=$("$verifier" --help | options)
verifier_page=
for page in "$@"; do
  [[ $(basename "$page") == vorn_math_verify.1 ]] && verifier_page=$page
done
in_page=$(groff -man -Tascii -P-cbou "$verifier_page" 2>/dev/null | options)
if [[ $in_help == "$in_page" ]]; then
  echo "vorn_math_verify.1 and --help name the same options: ${in_help//$'\n'/ }"
else
  echo "options only in --help:" "$(comm -23 <(echo "$in_help") <(echo "$in_page") | tr '\n' ' ')"
  echo "options only in the page:" "$(comm -13 <(echo "$in_help") <(echo "$in_page") | tr '\n' ' ')"
  failed=1
fi
exit $failed
