#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cycles a call of gl_sqrt and _vorn_bitcount beside their peers, on CPUs
# nothing here can time, as LLVM's machine-code analyser simulates them.
#
#   bash bench/mca.sh [TARGET...]     targets: x86-64 aarch64 armhf ppc64le s390x riscv64
#
# Each target's preset is configured (libraries only) in a scratch folder;
# src/gl_sqrt.cpp, src/bitcount.cpp and bench/peers.cpp are compiled with the
# module's own command line from it, to assembly. A function's code is taken
# as the compiler lays it out from its entry to its first return (the path a
# call takes in the default environment), with the call of _vorn_sqrt
# replaced by the target's square-root instruction. "chain" feeds each
# result to the next call; "independent" loads each input and stores each
# result. The simulation sees neither the call and return of a real call nor
# branch prediction nor caches: it reads the instructions a call adds.
#
# Environment: LLVM_MCA (default llvm-mca, then llvm-mca-14 and later),
# VORN_MCA_ITERATIONS (default 400). A missed goal is reported, as every
# benchmark here reports it, and exits 0: the status is 2 for bad usage or
# a missing tool, 1 where a build or a simulation fails.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
iterations=${VORN_MCA_ITERATIONS:-400}
mca=${LLVM_MCA:-}
if [[ -z $mca ]]; then
  for candidate in llvm-mca llvm-mca-19 llvm-mca-18 llvm-mca-17 llvm-mca-16 llvm-mca-15 llvm-mca-14; do
    if command -v "$candidate" >/dev/null; then
      mca=$candidate
      break
    fi
  done
fi
if [[ -z $mca ]] || ! command -v "$mca" >/dev/null; then
  echo "mca.sh: no llvm-mca (set LLVM_MCA)" >&2
  exit 2
fi

# Per target: preset, llvm-mca's triple, CPU models, the square root that
# stands for _vorn_sqrt, the call it replaces, and the harness's float and
# integer input and output (and, where the integer result is not in the
# argument's register, the move that links a chain), and the compiler's
# comment mark.
describe() {
  comment='#' rewrite='' link_i=''
  case $1 in
  x86-64)
    preset=gcc triple=x86_64-linux-gnu cpus="znver1 znver2 skylake"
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
  *)
    echo "mca.sh: unknown target $1" >&2
    exit 2 ;;
  esac
}

# Assembly of SOURCE with the module's command line from BUILD's
# compile_commands.json, extra flags after it.
compile() {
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

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(x86-64 aarch64 armhf ppc64le s390x riscv64)
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

met=1
printf '%-8s %-11s %-11s %9s %9s %7s %5s\n' target cpu shape peer ours ratio goal
for target in "${targets[@]}"; do
  describe "$target"
  build=$scratch/$target
  cmake --preset "$preset" -S "$source_dir" -B "$build" -DVORN_MATH_BUILD_TESTING=OFF \
    -DVORN_MATH_INSTALL=OFF >"$scratch/$target.configure.log" 2>&1 ||
    {
      cat "$scratch/$target.configure.log" >&2
      exit 1
    }
  compile "$build" "$source_dir/src/gl_sqrt.cpp" "$build/gl_sqrt.s"
  compile "$build" "$source_dir/src/bitcount.cpp" "$build/bitcount.s"
  compile "$build" "$source_dir/bench/peers.cpp" "$build/peers.s" -I"$source_dir/tools"
  bitcount=_vorn_bitcount
  if grep -q '_vorn_bitcount.*ifunc\|\.type[[:space:]]*_vorn_bitcount, *@gnu_indirect_function' \
    "$build/bitcount.s"; then
    bitcount=_ZN12_GLOBAL__N_16popcntEj  # what the loader binds on a CPU with popcnt
  fi
  for cpu in $cpus; do
    for shape in chain independent; do
      for row in "gl_sqrt plain_gl_sqrt f 1.02" "$bitcount hardware_popcount i 1.05"; do
        read -r ours peer kind goal <<<"$row"
        source=$build/gl_sqrt.s
        [[ $kind == i ]] && source=$build/bitcount.s
        body "$source" "$ours" "$shape" "$kind" "$build/ours.s"
        body "$build/peers.s" "$peer" "$shape" "$kind" "$build/peer.s"
        if cmp -s "$build/ours.s" "$build/peer.s"; then
          a=same b=same ratio=1.00  # one instruction sequence, a call perhaps
        else
          a=$(cycles "$build/ours.s" "$cpu")
          b=$(cycles "$build/peer.s" "$cpu")
          ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
        fi
        verdict=met
        if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r > g) }'; then
          verdict=MISSED
          met=0
        fi
        name=gl_sqrt
        [[ $kind == i ]] && name=bitcount
        printf '%-8s %-11s %-11s %9s %9s %6sx %4sx %s (%s)\n' "$target" "$cpu" "$shape" "$b" "$a" \
          "$ratio" "$goal" "$verdict" "$name"
      done
    done
  done
done
if ((met)); then
  echo "every goal met (cycles a call, llvm-mca $("$mca" --version | awk '/version/ { print $NF; exit }'))"
else
  echo "a goal MISSED"
fi
