#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release proof: builds the verifier of every preset that runs here (or
# of the presets named) and runs it over every input of each function with
# --ieee, in the environment the program starts in and in each directed mode
# and flush-to-zero or precision control the target has. Runs JOBS proofs
# side by side, each on its share of the cores; prints a line as each ends,
# then a table, and exits 1 if a build or a proof failed. Each preset builds
# in build-prove/PRESET, leaving the preset's own folder be.
# Usage: tools/prove_all.sh [--jobs N] [PRESET...]   (N proofs side by side,
# 1 to 1024, default 2, the CPUs this process may use shared among them;
# each PRESET once, a configure preset). Bad usage is refused in two lines,
# status 2, before anything is built.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
usage() {
  echo "usage: tools/prove_all.sh [--jobs N] [PRESET...]" >&2
  echo "prove_all.sh: $1" >&2
  exit 2
}
jobs="" presets=()
while (($#)); do
  case $1 in
    --jobs | --jobs=*)
      [[ -z $jobs ]] || usage "--jobs given twice"
      if [[ $1 == --jobs ]]; then
        (($# > 1)) || usage "--jobs takes a number from 1 to 1024"
        shift
        value=$1
      else
        value=${1#--jobs=}
      fi
      [[ $value =~ ^[0-9]{1,4}$ ]] && ((10#$value >= 1 && 10#$value <= 1024)) ||
        usage "--jobs takes a number from 1 to 1024, not $value"
      jobs=$((10#$value))
      ;;
    -h | --help)
      echo "usage: tools/prove_all.sh [--jobs N] [PRESET...]   (N: 1 to 1024, default 2)"
      exit 0
      ;;
    -*) usage "$1: unknown option (it takes --jobs N and presets)" ;;
    *) presets+=("$1") ;;
  esac
  shift
done
jobs=${jobs:-2}
command -v cmake >/dev/null || usage "no cmake here, which lists and builds the presets"
mapfile -t known < <(cmake --list-presets=configure | sed -n 's/^  "\([^"]*\)".*/\1/p')
declare -A named
for preset in "${presets[@]}"; do
  [[ " ${known[*]} " == *" $preset "* ]] || usage "$preset: no such configure preset; it takes ${known[*]}"
  [[ -z ${named[$preset]:-} ]] || usage "$preset named twice"
  named[$preset]=1
done
cores=$(nproc)  # the CPUs this process may use
if ((${#presets[@]} == 0)); then
  # Every configure preset but tsan, whose build is its threads test alone,
  # and docs, the gcc build with the docs test.
  mapfile -t presets < <(printf '%s\n' "${known[@]}" | grep -vx -e tsan -e docs)
fi
out=build-prove
rm -rf "$out"
mkdir -p "$out"

# Environments tried beyond the one a program starts in; a target that lacks
# one says so and it is left out, one that accepts it but ignores it is
# reported as refused.
candidates=(downward upward+ftz-daz upward+arm-fz downward+x87-24 toward-zero+x87-53)

build() {
  local preset=$1
  cmake --preset "$preset" -B "$out/$preset" >"$out/$preset.build.log" 2>&1 &&
    cmake --build "$out/$preset" --target vorn_math_verify >>"$out/$preset.build.log" 2>&1
}

# The verifier of a preset, under its emulator if it has one: its command
# line, an argument a line, as the build wrote it.
verifier() { cat "$out/$1/vorn_math_verify.command"; }

echo "building ${#presets[@]} presets' verifiers"
declare -A built
for preset in "${presets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  (build "$preset" && echo "built $preset" || echo "build FAILED: $preset (see $out/$preset.build.log)") &
done
wait
for preset in "${presets[@]}"; do
  [[ -f $out/$preset/vorn_math_verify.command ]] && built[$preset]=1
done

# The runs: PRESET|ENV, ENV empty for the environment the program starts in.
runs=()
declare -A refused target
for preset in "${presets[@]}"; do
  [[ -n ${built[$preset]:-} ]] || continue
  mapfile -t command < <(verifier "$preset")
  target[$preset]=$("${command[@]}" --only table --threads 1 2>&1 | head -n 1 |
    sed 's/^vorn_math_verify: every input, [0-9]* threads, //')
  runs+=("$preset|")
  for env in "${candidates[@]}"; do
    probe=$("${command[@]}" --env "$env" --only table --threads 1 2>&1)
    if [[ $probe == *PASSED* ]]; then
      runs+=("$preset|$env")
    elif [[ $probe == *"does not take effect"* ]]; then
      refused[$preset]+="${refused[$preset]:+, }$env"
    fi
  done
done

# No more proofs side by side than there are, each with its share of the CPUs.
((jobs > ${#runs[@]})) && jobs=${#runs[@]}
((jobs > 0)) || jobs=1
threads=$((cores / jobs > 0 ? cores / jobs : 1))
echo "running ${#runs[@]} proofs, $jobs at a time, $threads threads each"
run() {
  local preset=$1 env=$2 start=$SECONDS status=0
  local log="$out/$preset.${env:-default}.log" args=(--ieee --threads "$threads")
  [[ -n $env ]] && args+=(--env "$env" --only "table,sqrt,flags,traps")
  mapfile -t command < <(verifier "$preset")
  "${command[@]}" "${args[@]}" >"$log" 2>&1 || status=$?
  local result=FAILED
  ((status == 0)) && [[ $(tail -n 1 "$log" | tr -d '\r') == PASSED ]] && result=PASSED
  echo "$preset|${env:-as started}|$result|$((SECONDS - start))" >"$log.result"
  echo "[$(date +%H:%M:%S)] $preset, ${env:-as started}: $result ($((SECONDS - start)) s)"
}
# The emulated targets first: they take the longest.
mapfile -t order < <(for entry in "${runs[@]}"; do
  echo "$(wc -l <"$out/${entry%%|*}/vorn_math_verify.command") $entry"
done | sort -s -rn -k1,1 | cut -d' ' -f2-)
start=$SECONDS
for entry in "${order[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  run "${entry%%|*}" "${entry#*|}" &
done
wait

echo
echo "Every input of each function, vorn_math_verify --ieee, $threads threads a proof, $jobs side by side,"
echo "on $(nproc) cores of $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1), $(date +%Y-%m-%d):"
echo
echo "| Preset | Target | Environments | Result | Wall |"
echo "|---|---|---|---|---|"
failed=0
for preset in "${presets[@]}"; do
  if [[ -z ${built[$preset]:-} ]]; then
    echo "| \`$preset\` | | | build FAILED | |"
    failed=1
    continue
  fi
  envs="" result=PASSED wall=0
  for entry in "${runs[@]}"; do
    [[ ${entry%%|*} == "$preset" ]] || continue
    env=${entry#*|}
    IFS='|' read -r _ env r seconds <"$out/$preset.${env:-default}.log.result"
    envs+="${envs:+, }$env"
    wall=$((wall + seconds))
    if [[ $r != PASSED ]]; then
      result="FAILED in $env"
      failed=1
    fi
  done
  [[ -n ${refused[$preset]:-} ]] && result+="; refused, not in effect here: ${refused[$preset]}"
  echo "| \`$preset\` | ${target[$preset]} | $envs | $result | $wall s |"
done
echo
echo "all proofs: $((SECONDS - start)) s; logs in $out/"
exit $failed
