#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the prover with a python3 that has its modules, or skips (77).
#   run.sh proof ARCH LIBRARY CC [EMULATOR...]   the instruction model against
#       the CPU (ARCH a folder here with a cases.py, x86_64 to mips64el, run by
#       EMULATOR), each of its rules made wrong caught, then LIBRARY's gl_sqrt
#       proved; LIBRARY, ARCH's code, is read before the model check runs.
#   run.sh keys ARCH LIBRARY [EMULATOR...]   the names proof would record
#   run.sh prove|model_check|mutants|machine_mutants|rewrites|solvers_test ARGS...
#       one of them (prove --cvc5 skips without cvc5)
# Bad usage is refused in two lines, status 2.
# With VORN_MATH_PROOF_RECORDS=DIR (CI), what passes is recorded there, and
# what was recorded is not run again, and says so: a model check by these
# sources and solvers on this machine (this CPU, or this emulator), and a proof
# by them of a library of the same bytes.
set -u
here=$(cd "$(dirname "$0")" && pwd)
records=${VORN_MATH_PROOF_RECORDS:-}

# key WHAT...: a short hash of the prover's sources, the solvers' versions
# and WHAT.
key() {
  {
    (cd "$here" && find . -type f \( -name '*.py' -o -name '*.c' -o -name '*.h' \) | LC_ALL=C sort | xargs sha256sum)
    echo "$z3_version"
    echo "$cvc5_version"
    printf '%s\n' "$@"
  } | sha256sum | cut -c1-16
}

# The machine the model is held against: the emulator's version, or this
# CPU's identity (its first block in /proc/cpuinfo, but what varies by core
# or by the second).
machine() {
  if (($#)); then
    "$1" --version 2>&1 | head -n 1
  else
    uname -m
    awk '/^$/ { exit } !/^(processor|cpu MHz|bogomips|core id|physical id|siblings|cpu cores|apicid|initial apicid)/' /proc/cpuinfo
  fi
}

# The same in a few words: the emulator, or the CPU's model name.
named() {
  if (($#)); then
    "$1" --version 2>&1 | head -n 1
  else
    grep -m1 '^model name' /proc/cpuinfo | sed 's/.*: //' || uname -m
  fi
}

# recorded NAME WHAT: whether NAME is recorded; says so if it is.
recorded() {
  [[ -n $records && -f $records/$1 ]] || return 1
  echo "$2     not run again: $(cat "$records/$1"), recorded in VORN_MATH_PROOF_RECORDS as $1"
}

record() {
  [[ -z $records ]] && return 0
  mkdir -p "$records" && echo "$2" >"$records/$1"
}

# spent: with records, this run's CPU-seconds (its children's, user and
# system) added to $records/seconds, which .ci/run sums.
# shellcheck disable=SC2317  # called by the EXIT trap
spent() {
  [[ -z $records ]] && return 0
  mkdir -p "$records" && times >"$records/times.$$" && awk -v what="$*" 'NR == 2 {
    for (i = 1; i <= NF; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] }
    printf "%s %.1f\n", what, s }' "$records/times.$$" >>"$records/seconds"
  rm -f "$records/times.$$"
}

commands="proof, keys, prove, model_check, mutants, machine_mutants, rewrites or solvers_test"
usage() {
  echo "usage: run.sh proof ARCH LIBRARY CC [EMULATOR...] | keys ARCH LIBRARY [EMULATOR...] |" \
    "prove|model_check|mutants|machine_mutants|rewrites|solvers_test ARGS..." >&2
  echo "run.sh: $1" >&2
  exit 2
}
arches=()
for cases in "$here"/*/cases.py; do arches+=("$(basename "$(dirname "$cases")")"); done
(($#)) || usage "no command: $commands"
case $1 in
  proof) (($# >= 4)) || usage "proof takes ARCH LIBRARY CC [EMULATOR...], not $(($# - 1)) arguments" ;;
  keys) (($# >= 3)) || usage "keys takes ARCH LIBRARY [EMULATOR...], not $(($# - 1)) arguments" ;;
  prove | model_check | mutants | machine_mutants | rewrites | solvers_test) ;;
  *) usage "$1: no such command; it takes $commands" ;;
esac
if [[ $1 == proof || $1 == keys ]]; then
  [[ " ${arches[*]} " == *" $2 "* ]] || usage "$2: no instruction set it checks; it takes ${arches[*]}"
  [[ -e $3 ]] || usage "$3: no such file"
  [[ -d $3 ]] && usage "$3: a directory, not a library"
  [[ -r $3 ]] || usage "$3: not readable"
  if [[ $1 == proof ]]; then
    command -v "$4" >/dev/null || usage "$4: no such compiler"
    (($# > 4)) && ! command -v "$5" >/dev/null && usage "$5: no such emulator"
  fi
  (($# > 3)) && [[ $1 == keys ]] && ! command -v "$4" >/dev/null && usage "$4: no such emulator"
fi
command=$1
if [[ $1 == prove && " ${*:2} " == *" --cvc5 "* ]] && ! command -v cvc5 >/dev/null; then
  echo "skipped: --cvc5, and no cvc5 (Debian: cvc5)"
  exit 77
fi
[[ $command == keys ]] || trap 'spent "$command"' EXIT
for py in python3 /usr/bin/python3; do
  command -v "$py" >/dev/null || continue
  if z3_version=$("$py" -c 'import capstone, elftools, z3; print(z3.get_version_string())' 2>/dev/null); then
    cvc5_version=$(cvc5 --version 2>/dev/null | head -n 1)
    export PYTHONDONTWRITEBYTECODE=1
    if [[ $1 == keys ]]; then
      echo "model-$2-$(key "$2" "$(machine "${@:4}")")"
      echo "proof-$2-$(key "$(sha256sum <"$3")")"
      exit 0
    fi
    if [[ $1 == proof ]]; then
      arch=$2 library=$3 cc=$4
      shift 4
      model="model-$arch-$(key "$arch" "$(machine "$@")")"
      proof="proof-$arch-$(key "$(sha256sum <"$library")")"
      if [[ -n $records && -f $records/$model && -f $records/$proof ]]; then  # these bytes proved as ARCH's
        recorded "$model" model && recorded "$proof" proof && exit 0
      fi
      # The library read, and of ARCH, before the model check runs.
      read=$("$py" "$here/prove.py" --check "$library" 2>&1) || usage "${read##*vorn_math_prove: }"
      [[ ${read##*: } == "$arch" ]] || usage "$library is ${read##*: } code, not $arch's"
      if ! recorded "$model" model; then
        "$py" "$here/model_check.py" --each-flip --arch "$arch" --cc "$cc" --emulator "$*" || exit 1
        record "$model" "$arch's model held against $(named "$@") by these sources"
      fi
      recorded "$proof" proof && exit 0
      "$py" "$here/prove.py" "$library" || exit 1
      record "$proof" "$(basename "$library") of these bytes proved by these sources"
      exit 0
    fi
    "$py" "$here/$1.py" "${@:2}"
    exit
  fi
done
echo "skipped: no python3 with capstone, pyelftools and z3" \
  "(Debian: python3-capstone python3-pyelftools python3-z3)"
exit 77
