/* SPDX-License-Identifier: MIT */
/* Runs one MIPS64 floating-point instruction a line, as the prover models
 * it, on operands given as the registers' bits, with the FCSR set to
 * CONTROL (run under a CPU whose FCSR holds it). A trap is caught, the
 * FCSR read where it came (qemu leaves it as the trap found it). The FCSR
 * is printed but its condition codes (a compare's result is RESULT).
 * In:  OP CONTROL A [B]       (hex)
 * Out: RESULT FCSR TRAPPED    (hex; a float's in the low word; 0 where it trapped) */
#include "../probe.h"

#define SHOWN 0x017FFFFFU /* all but the condition codes */

CONTROL_READ(get_fcsr, uint32_t, "cfc1 %0,$31", "=r")

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  (void)context;
  const uint32_t fcsr = get_fcsr();
  __asm__ volatile("ctc1 $0,$31");
  trap_back(fcsr & SHOWN);
}

OP(cvt_s_d, __asm__ volatile("dmtc1 %1,$f0\n\tcvt.s.d $f2,$f0\n\tmfc1 %0,$f2"
                             : "=r"(r)
                             : "r"(a)
                             : "$f0", "$f2");
   r &= 0xFFFFFFFFU)
/* NAME: INSN on A in $f0 and B in $f2, its result from $f4. */
#define FP(name, insn) \
  MOVED(name, "dmtc1 %1,$f0\n\tdmtc1 %2,$f2", insn, "dmfc1 %0,$f4", "$f0", "$f2", "$f4")

FP(cvt_d_s, "cvt.d.s $f4,$f0")
FP(cvt_d_w, "cvt.d.w $f4,$f0")
FP(mul_d, "mul.d $f4,$f0,$f2")
OP(c_eq_s,
   __asm__ volatile(
       "dmtc1 %1,$f0\n\tdmtc1 %2,$f2\n\tc.eq.s $f0,$f2\n\tli %0,1\n\tbc1t 1f\n\tnop\n\tli %0,0\n1:"
       : "=&r"(r)
       : "r"(a), "r"(b)
       : "$f0", "$f2"))

static const struct op ops[] = {{"cvt.s.d", cvt_s_d}, {"cvt.d.s", cvt_d_s}, {"cvt.d.w", cvt_d_w},
                                {"mul.d", mul_d},     {"c.eq.s", c_eq_s},   {NULL, NULL}};

static void enter(uint64_t control) {
  const uint32_t word = (uint32_t)control;
  __asm__ volatile("ctc1 %0,$31" : : "r"(word));
}

static uint64_t status(void) { return get_fcsr() & SHOWN; }

static void leave(void) { __asm__ volatile("ctc1 $0,$31"); }

int main(void) {
  catch_fpe(on_trap, 0);
  const struct probe target = {1, enter, ops, NULL, status, leave};
  return run_cases(&target);
}
