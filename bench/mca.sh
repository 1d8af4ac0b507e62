#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cycles a call of gl_sqrt and _vorn_bitcount beside their peers, on CPUs
# nothing here can time, as LLVM's machine-code analyser simulates them.
#
#   bash bench/mca.sh [TARGET...]     targets: x86-64 aarch64 armhf ppc64le s390x riscv64
#
# Each target's preset is configured (libraries only) in a scratch folder,
# static and, on x86-64, shared too; src/gl_sqrt.cpp, src/bitcount.cpp and
# bench/peers.cpp are compiled to assembly with the module's own command
# line from it. Where a name is a GNU indirect function, each function its
# resolver may bind is timed; on x86-64 the static build is timed with the
# MXCSR read too (-DVORN_GL_SQRT_MXCSR), which ships only where a shared
# library binds it. A function's code is taken as the compiler lays it out
# from its entry to its first return (the path a call takes in the default
# environment), the call of _vorn_sqrt replaced by the target's square-root
# instruction. "chain" feeds each result to the next call; "independent"
# loads each input and stores each result. The simulation sees neither the
# call and return of a real call nor branch prediction nor caches: it reads
# the instructions a call adds. A goal is judged on the design a host gets
# on that CPU (on x86-64, the MXCSR read is bound on Intel's CPUs alone);
# the other rows print for comparison, "other CPUs'".
#
# Environment: LLVM_MCA (default llvm-mca, then llvm-mca-14 and later),
# VORN_MCA_ITERATIONS (default 400). A missed goal is reported, as every
# benchmark here reports it, and exits 0: the status is 2 for bad usage or
# a missing tool, 1 where a build or a simulation fails.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
iterations=${VORN_MCA_ITERATIONS:-400}

find_mca() {
  local candidate
  for candidate in ${LLVM_MCA:-llvm-mca llvm-mca-19 llvm-mca-18 llvm-mca-17 llvm-mca-16 llvm-mca-15 llvm-mca-14}; do
    if command -v "$candidate" >/dev/null; then
      echo "$candidate"
      return
    fi
  done
  usage "no llvm-mca${LLVM_MCA:+ named $LLVM_MCA} on the PATH (set LLVM_MCA)"
}

# Per target: preset, llvm-mca's triple, CPU models, the builds timed, the
# square root that stands for _vorn_sqrt, the call it replaces, and the
# harness's float and integer input and output (and, where the integer
# result is not in the argument's register, the move that links a chain),
# and the compiler's comment mark.
describe() {
  comment='#' rewrite='' link_i='' builds=static intel_cpus=''
  case $1 in
  x86-64)
    preset=gcc triple=x86_64-linux-gnu builds="static static-mxcsr shared"
    cpus="sandybridge haswell skylake icelake-server alderlake sapphirerapids goldmont btver2 bdver2 znver1 znver2 znver3"
    intel_cpus="sandybridge haswell skylake icelake-server alderlake sapphirerapids goldmont"
    root='sqrtsd %xmm0, %xmm0' call='call[[:space:]]+_vorn_sqrt'
    load_f='movss (%rbx), %xmm0' store_f='movss %xmm0, (%r12)'
    load_i='movl (%rbx), %edi' store_i='movl %eax, (%r12)' link_i='movl %eax, %edi' ;;
  aarch64)
    comment=//
    preset=aarch64 triple=aarch64-linux-gnu cpus="cortex-a55 cortex-a57 apple-m1 exynos-m5"
    root='fsqrt d0, d0' call='bl[[:space:]]+_vorn_sqrt'
    load_f='ldr s0, [x19]' store_f='str s0, [x20]'
    load_i='ldr w0, [x19]' store_i='str w0, [x20]' ;;
  armhf)
    comment=@
    preset=armhf triple=thumbv7a-linux-gnueabihf cpus="cortex-a9 cortex-a15"
    root='vsqrt.f64 d0, d0' call='bl[[:space:]]+_vorn_sqrt'
    load_f='vldr s0, [r4]' store_f='vstr s0, [r5]'
    # LLVM's Cortex-A9 and A15 models take no push or pop: the same two
    # words moved by strd and ldrd.
    rewrite='s/push[[:space:]]*\{([a-z0-9]+), ([a-z0-9]+)\}/strd \1, \2, [sp, #-8]!/; s/pop[[:space:]]*\{([a-z0-9]+), pc\}/ldrd \1, lr, [sp], #8\n\tbx lr/'
    load_i='ldr r0, [r4]' store_i='str r0, [r5]' ;;
  ppc64le)
    preset=ppc64le triple=powerpc64le-linux-gnu cpus="pwr9"
    root='fsqrt 1, 1' call='bl[[:space:]]+_vorn_sqrt'
    load_f='lfs 1, 0(30)' store_f='stfs 1, 0(31)'
    load_i='lwz 3, 0(30)' store_i='stw 3, 0(31)' ;;
  s390x)
    preset=s390x triple=s390x-linux-gnu cpus="z14 z15"
    root='sqdbr %f0, %f0' call='brasl[[:space:]]+%r14,_vorn_sqrt'
    load_f='le %f0, 0(%r10)' store_f='ste %f0, 0(%r11)'
    load_i='l %r2, 0(%r10)' store_i='st %r2, 0(%r11)' ;;
  riscv64)
    preset=riscv64 triple=riscv64-linux-gnu cpus="sifive-u74"
    root='fsqrt.d fa0, fa0' call='call[[:space:]]+_vorn_sqrt'
    load_f='flw fa0, 0(s1)' store_f='fsw fa0, 0(s2)'
    load_i='lw a0, 0(s1)' store_i='sw a0, 0(s2)' ;;
  esac
}

# The preset's libraries, configured in BUILD; shared with a third argument.
configure() {
  local build=$1 shared=${2:-OFF}
  cmake --preset "$preset" -S "$source_dir" -B "$build" -DVORN_MATH_BUILD_TESTING=OFF \
    -DVORN_MATH_INSTALL=OFF -DBUILD_SHARED_LIBS="$shared" >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    exit 1
  }
}

# Assembly of SOURCE with the module's command line from BUILD's
# compile_commands.json, extra flags after it.
assemble() {
  local build=$1 source=$2 out=$3
  shift 3
  local command
  command=$(grep -o '"command": "[^"]*src/gl_sqrt\.cpp"' "$build/compile_commands.json" |
    head -n 1 | sed -e 's/^"command": "//' -e 's/"$//')
  command=${command% -o *}  # drop the object file and the source
  # The command line is CMake's, shell-quoted: eval splits it; ours is quoted
  # for it.
  (cd "$build" && eval "$command $(printf '%q ' "$@" -S -o "$out" "$source")")
}

# The functions a call of NAME in ASM runs: NAME itself, or where it is a
# GNU indirect function, each function its resolver names.
candidates() {
  local asm=$1 name=$2 resolver
  resolver=$(awk -v n="$name" '$1 == ".set" { split($2, f, ","); if (f[1] == n) print f[2] }' "$asm")
  if [[ -z $resolver ]]; then
    echo "$name"
    return
  fi
  awk -v fn="$resolver" '
    $0 ~ "^" fn ":" { inside = 1; next }
    inside && /^[ \t]*(ret|\.cfi_endproc)/ { exit }
    inside { if (match($0, /_Z[A-Za-z0-9_]+(\(%rip\))/)) print substr($0, RSTART, RLENGTH - 6) }
  ' "$asm" | sort -u
}

# FUNCTION's code from its entry to its first return, one instruction a
# line: no directives, labels or comments; the call of _vorn_sqrt replaced.
hot_path() {
  awk -v fn="$2" -v call="$call" -v root="$root" -v comment="$comment" '
    $0 ~ "^" fn ":" { inside = 1; next }
    !inside { next }
    { sub(comment ".*$", ""); sub(/^[ \t]*[0-9]+:/, "") }
    /^[ \t]*$/ || /^[ \t]*\./ || /^[.A-Za-z0-9_$]+:/ { next }
    $0 ~ call { print "\t" root; skip_nop = 1; next }
    skip_nop && /^[ \t]*nop[ \t]*$/ { skip_nop = 0; next }  # the TOC restore slot
    { skip_nop = 0; print }
    /^[ \t]*(ret|blr|bx[ \t]+lr|jr[ \t]+ra|br[ \t]+%r14)[ \t]*$/ || /pop[ \t]*\{.*pc\}/ { exit }
  ' "$1"
}

# SHAPE's loop body around FUNCTION's hot path: KIND f (float) or i (integer).
body() {
  local asm=$1 fn=$2 shape=$3 kind=$4 out=$5
  {
    if [[ $shape == independent ]]; then
      if [[ $kind == f ]]; then echo "$load_f"; else echo "$load_i"; fi
    elif [[ $kind == i && -n $link_i ]]; then
      echo "$link_i"
    fi
    hot_path "$asm" "$fn" | sed -E "$rewrite"
    if [[ $shape == independent ]]; then
      if [[ $kind == f ]]; then echo "$store_f"; else echo "$store_i"; fi
    fi
  } >"$out"
}

# Cycles a call: llvm-mca's total over its iterations.
cycles() {
  local file=$1 cpu=$2 total
  total=$("$mca" -mtriple="$triple" -mcpu="$cpu" -iterations="$iterations" "$file" 2>/dev/null |
    awk '/^Total Cycles:/ { print $3 }')
  if [[ -z $total ]]; then
    echo "mca.sh: $mca failed on $file for $cpu:" >&2
    "$mca" -mtriple="$triple" -mcpu="$cpu" -iterations=1 "$file" >/dev/null || true
    exit 1
  fi
  awk -v t="$total" -v n="$iterations" 'BEGIN { printf "%.2f", t / n }'
}

# A goal of bench/goals.h, by its name there.
goal() {
  sed -n "s/^inline constexpr double $1 = \([0-9.]*\);.*/\1/p" "$source_dir/bench/goals.h"
}
tolerance=$(goal kTolerance)

# One row: OURS in OURS_ASM against PEER in PEER_ASM, KIND f or i, its goal,
# judged where JUDGED is 1 (the design this CPU's host gets).
row() {
  local ours_asm=$1 ours=$2 peers_asm=$3 peer=$4 kind=$5 goal=$6 label=$7 judged=${8:-1}
  local a b ratio verdict=met
  body "$ours_asm" "$ours" "$shape" "$kind" "$scratch/ours.s"
  body "$peers_asm" "$peer" "$shape" "$kind" "$scratch/peer.s"
  if cmp -s "$scratch/ours.s" "$scratch/peer.s"; then
    a=same b=same ratio=1.00  # one instruction sequence, a call perhaps
  else
    a=$(cycles "$scratch/ours.s" "$cpu")
    b=$(cycles "$scratch/peer.s" "$cpu")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  fi
  if ((!judged)); then
    verdict="(other CPUs')"
  elif awk -v r="$ratio" -v g="$goal" -v t="$tolerance" 'BEGIN { exit !(r > g * t) }'; then
    verdict=MISSED
    met=0
  fi
  printf '%-8s %-15s %-11s %-31s %9s %9s %6sx %4sx %s\n' "$target" "$cpu" "$shape" "$label" \
    "$b" "$a" "$ratio" "$goal" "$verdict"
}

# Every row of one build: gl_sqrt's functions, and on the static build the
# bit count's (where an indirect function, the one that uses popcnt).
build_rows() {
  local dir=$1 side=$2 fn
  local label
  for fn in $(candidates "$dir/gl_sqrt.s" gl_sqrt); do
    label=$(design "$fn" "$side")
    row "$dir/gl_sqrt.s" "$fn" "$dir/peers.s" plain_gl_sqrt f "$(goal kGlSqrt)" \
      "gl_sqrt $side $label" "$(gets "$label" "$side")"
  done
  [[ $side == static ]] || return 0
  for fn in $(candidates "$dir/bitcount.s" _vorn_bitcount); do
    if [[ $fn == _vorn_bitcount ]] || hot_path "$dir/bitcount.s" "$fn" | grep -q popcnt; then
      row "$dir/bitcount.s" "$fn" "$dir/peers.s" hardware_popcount i "$(goal kBitcount)" "bitcount"
    fi
  done
}

# What a gl_sqrt function is: the x86-64 designs by their names in
# src/gl_sqrt.cpp, elsewhere the control register's read.
design() {
  case $1 in
  *mended*) echo "(integer test)" ;;
  *plain_where_default*) echo "(MXCSR read)" ;;
  *) case $target/$2 in
    x86-64/static) echo "(integer test)" ;;
    x86-64/static-mxcsr) echo "(MXCSR read)" ;;
    *) echo "" ;;
    esac ;;
  esac
}

# 1 where this CPU's host gets DESIGN in SIDE's build: the MXCSR read on
# Intel's CPUs alone (bound there, or built for them with
# -DVORN_MATH_GL_SQRT_DESIGN=mxcsr), the integer test in every static build
# and where a shared library binds it.
gets() {
  local intel=0
  [[ " $intel_cpus " == *" $cpu "* ]] && intel=1
  case $1/$2 in
  "(MXCSR read)"/*) echo "$intel" ;;
  "(integer test)"/shared) echo $((!intel)) ;;
  *) echo 1 ;;
  esac
}

# The assembly of one build of the target in $scratch/TARGET-SIDE: static,
# shared, or static-mxcsr (the static build's command line, one flag more).
prepare() {
  local side=$1 dir=$scratch/$target-$1 build flags=()
  mkdir -p "$dir"
  case $side in
  static) build=$dir/build && configure "$build" ;;
  shared) build=$dir/build && configure "$build" ON ;;
  static-mxcsr) build=$scratch/$target-static/build flags=(-DVORN_GL_SQRT_MXCSR) ;;
  esac
  assemble "$build" "$source_dir/src/gl_sqrt.cpp" "$dir/gl_sqrt.s" "${flags[@]}"
  assemble "$build" "$source_dir/src/bitcount.cpp" "$dir/bitcount.s"
  assemble "$build" "$source_dir/bench/peers.cpp" "$dir/peers.s" -I"$source_dir/tests/support"
}

# The command line, checked before anything is built.
known=(x86-64 aarch64 armhf ppc64le s390x riscv64)
usage() {
  printf 'usage: bash bench/mca.sh [TARGET...]   (targets: %s)\nmca.sh: %s\n' "${known[*]}" "$1" >&2
  exit 2
}
targets=()
for arg in "$@"; do
  case " ${known[*]} " in
  *" $arg "*) ;;
  *)
    [[ $arg == --help || $arg == -h ]] && { sed -n '3,/^set /s/^# \{0,1\}//p' "$0"; exit 0; }
    [[ $arg == -* ]] && usage "unknown option $arg"
    usage "unknown target '$arg'; it knows ${known[*]}" ;;
  esac
  [[ " ${targets[*]} " == *" $arg "* ]] && usage "target $arg named twice"
  targets+=("$arg")
done
((${#targets[@]})) || targets=("${known[@]}")
[[ $iterations =~ ^[1-9][0-9]{0,5}$ ]] && ((iterations <= 100000)) ||
  usage "VORN_MCA_ITERATIONS takes a number from 1 to 100000, not '$iterations'"

mca=$(find_mca)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

met=1
printf '%-8s %-15s %-11s %-31s %9s %9s %7s %5s\n' target cpu shape function peer ours ratio goal
for target in "${targets[@]}"; do
  describe "$target"
  for side in $builds; do
    prepare "$side"
  done
  for cpu in $cpus; do
    for shape in chain independent; do
      for side in $builds; do
        build_rows "$scratch/$target-$side" "$side"
      done
    done
  done
done
if ((met)); then
  echo "every goal met (cycles a call, llvm-mca $("$mca" --version | awk '/version/ { print $NF; exit }'))"
else
  echo "a goal MISSED"
fi
