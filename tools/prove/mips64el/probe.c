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

static uint32_t get_fcsr(void) {
  uint32_t word;
  __asm__ volatile("cfc1 %0,$31" : "=r"(word));
  return word;
}

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  (void)context;
  const uint32_t fcsr = get_fcsr();
  __asm__ volatile("ctc1 $0,$31");
  trap_back(fcsr & SHOWN);
}

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (strcmp(op, "cvt.s.d") == 0) {
    __asm__ volatile("dmtc1 %1,$f0\n\tcvt.s.d $f2,$f0\n\tmfc1 %0,$f2"
                     : "=r"(r)
                     : "r"(a)
                     : "$f0", "$f2");
    r &= 0xFFFFFFFFU;
  } else if (strcmp(op, "cvt.d.s") == 0) {
    __asm__ volatile("dmtc1 %1,$f0\n\tcvt.d.s $f2,$f0\n\tdmfc1 %0,$f2"
                     : "=r"(r)
                     : "r"(a)
                     : "$f0", "$f2");
  } else if (strcmp(op, "cvt.d.w") == 0) {
    __asm__ volatile("dmtc1 %1,$f0\n\tcvt.d.w $f2,$f0\n\tdmfc1 %0,$f2"
                     : "=r"(r)
                     : "r"(a)
                     : "$f0", "$f2");
  } else if (strcmp(op, "mul.d") == 0) {
    __asm__ volatile("dmtc1 %1,$f0\n\tdmtc1 %2,$f2\n\tmul.d $f4,$f0,$f2\n\tdmfc1 %0,$f4"
                     : "=r"(r)
                     : "r"(a), "r"(b)
                     : "$f0", "$f2", "$f4");
  } else if (strcmp(op, "c.eq.s") == 0) {
    __asm__ volatile(
        "dmtc1 %1,$f0\n\tdmtc1 %2,$f2\n\tc.eq.s $f0,$f2\n\tli %0,1\n\tbc1t 1f\n\tnop\n\tli %0,0\n1:"
        : "=&r"(r)
        : "r"(a), "r"(b)
        : "$f0", "$f2");
  } else {
    fprintf(stderr, "mips_probe: unknown op %s\n", op);
    r = ~(uint64_t)0;
  }
  return r;
}

static void enter(uint64_t control) {
  const uint32_t word = (uint32_t)control;
  __asm__ volatile("ctc1 %0,$31" : : "r"(word));
}

static uint64_t status(void) { return get_fcsr() & SHOWN; }

static void leave(void) { __asm__ volatile("ctc1 $0,$31"); }

int main(void) {
  catch_fpe(on_trap, 0);
  const struct probe target = {1, enter, run, NULL, status, leave};
  return run_cases(&target);
}
