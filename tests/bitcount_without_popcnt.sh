#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The default x86-64 build runs on a CPU without popcnt: the verifier's bit
# count, 1 input in 64, under qemu-x86_64 emulating such a CPU. Skipped
# (77) where the emulator is missing or its CPU turns out to have popcnt,
# which the probe, a program that executes it, tells.
# Usage: bitcount_without_popcnt.sh PROBE VERIFIER
set -uo pipefail
probe=$1 verifier=$2
command -v qemu-x86_64 >/dev/null || { echo "qemu-x86_64 not found (Debian: qemu-user): skipped"; exit 77; }
cpu=(qemu-x86_64 -cpu "qemu64,-popcnt")
probe_status=0
{ "${cpu[@]}" "$probe" >/dev/null; } 2>/dev/null || probe_status=$?  # the shell's own "Illegal instruction" too
if ((probe_status == 0)); then
  echo "the emulated CPU executes popcnt: skipped"
  exit 77
fi
if ((probe_status != 132)); then
  echo "the probe failed with status $probe_status, not of an illegal instruction"
  exit 1
fi
echo "the emulated CPU has no popcnt: the probe dies of an illegal instruction"
"${cpu[@]}" "$verifier" --only bitcount --sample 64
