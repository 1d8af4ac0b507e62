/* SPDX-License-Identifier: MIT */
/* Runs one MIPS64 floating-point instruction a line, as the prover models
 * it, on operands given as the registers' bits, with the FCSR set to
 * CONTROL (run under a CPU whose FCSR holds it).
 * In:  OP CONTROL A [B]   (hex)
 * Out: RESULT             (hex; a float's in the low word) */
#include "../probe.h"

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

int main(void) {
  char op[16];
  unsigned long long control, a, b;
  while (next_case(op, &control, &a, &b)) {
    const uint32_t fcsr = (uint32_t)control;
    __asm__ volatile("ctc1 %0,$31" : : "r"(fcsr));
    const uint64_t r = run(op, a, b);
    __asm__ volatile("ctc1 $0,$31");
    printf("%llx\n", (unsigned long long)r);
  }
  return 0;
}
