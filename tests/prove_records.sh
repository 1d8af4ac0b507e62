#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The prover's records (VORN_MATH_PROOF_RECORDS) skip only what was checked:
# a proof's key follows the library's bytes and the prover's sources, a
# model check's the sources and the machine; a record is honoured, and a
# library of other bytes is read (and refused, truncated), not skipped.
# Usage: prove_records.sh RUN_SH ARCH LIBRARY [EMULATOR...]
set -u
# shellcheck source=tools/release/inputs.sh
. "$(dirname "$0")/../tools/release/inputs.sh" "RUN_SH ARCH LIBRARY [EMULATOR...]"
check_args 3 - "${@:1:3}"
[[ -f $1 ]] || refuse "$1: no such file"
[[ -f $3 ]] || refuse "$3: no such file"
run=$1 arch=$2 library=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# check WHAT COMMAND...: COMMAND's status says whether WHAT holds.
check() {
  local what=$1
  shift
  if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failed=1; fi
}

cp "$library" "$work/same.a"
head -c 64 "$library" >"$work/other.a"  # other bytes, which the prover refuses at once
bash "$run" keys "$arch" "$library" "$@" >"$work/keys" || { [[ $? == 77 ]] && exit 77; exit 1; }
mapfile -t original <"$work/keys"
mapfile -t same < <(bash "$run" keys "$arch" "$work/same.a" "$@")
mapfile -t other < <(bash "$run" keys "$arch" "$work/other.a" "$@")
cp -r "$(dirname "$run")" "$work/prove"
echo "# touched" >>"$work/prove/prove.py"
mapfile -t touched < <(bash "$work/prove/run.sh" keys "$arch" "$library" "$@")

check "a copy of the library has its keys" [ "${same[*]}" == "${original[*]}" ]
check "other bytes: the model's key" [ "${other[0]}" == "${original[0]}" ]
check "other bytes: another proof key" [ "${other[1]}" != "${original[1]}" ]
check "a prover source changed: another model key" [ "${touched[0]}" != "${original[0]}" ]
check "a prover source changed: another proof key" [ "${touched[1]}" != "${original[1]}" ]

mkdir "$work/records"
echo "recorded by this test" >"$work/records/${original[0]}"
echo "recorded by this test" >"$work/records/${original[1]}"
VORN_MATH_PROOF_RECORDS=$work/records bash "$run" proof "$arch" "$work/same.a" cc "$@" >"$work/same.log" 2>&1
check "recorded: passes" [ $? == 0 ]
check "recorded: says neither ran" [ "$(grep -c "not run again: recorded by this test" "$work/same.log")" == 2 ]
VORN_MATH_PROOF_RECORDS=$work/records bash "$run" proof "$arch" "$work/other.a" cc "$@" >"$work/other.log" 2>&1
# shellcheck disable=SC2317  # called through check
absent() { ! grep -q "$1" "$2"; }
check "other bytes: the proof not skipped" absent "^proof     not run again" "$work/other.log"
check "other bytes: the prover reads them" grep -q "^run.sh: .*other.a: truncated" "$work/other.log"
((failed)) && echo FAILED || echo PASSED
exit "$failed"
