#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the prover with a python3 that has its modules, or skips (77).
#   run.sh proof ARCH LIBRARY CC [EMULATOR...]   the instruction model against
#       the CPU (ARCH x86_64, aarch64 or i686, run by EMULATOR), each of its rules
#       made wrong caught, then LIBRARY's gl_sqrt proved. With
#       VORN_MATH_MODEL_CHECKED=ARCH, the model check is taken as run already
#       on this CPU with these sources (CI's later presets), and says so.
#   run.sh prove|model_check|mutants ARGS...   one of them
set -u
here=$(cd "$(dirname "$0")" && pwd)
for py in python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null && "$py" -c 'import capstone, elftools, z3' 2>/dev/null; then
    export PYTHONDONTWRITEBYTECODE=1
    if [[ $1 == proof ]]; then
      if [[ ${VORN_MATH_MODEL_CHECKED:-} == "$2" ]]; then
        echo "model     not run again: VORN_MATH_MODEL_CHECKED=$2 (checked on this CPU, in this run)"
      else
        "$py" "$here/model_check.py" --each-flip --arch "$2" --cc "$4" --emulator "${*:5}" || exit 1
      fi
      exec "$py" "$here/prove.py" "$3"
    fi
    exec "$py" "$here/$1.py" "${@:2}"
  fi
done
echo "skipped: no python3 with capstone, pyelftools and z3" \
  "(Debian: python3-capstone python3-pyelftools python3-z3)"
exit 77
