/* SPDX-License-Identifier: MIT */
/* Runs one MIPS64 floating-point instruction a line, as the prover models
 * it, on operands given as the registers' bits, with the FCSR set to
 * CONTROL (run under a CPU whose FCSR holds it). A trap is caught, the
 * FCSR read where it came (qemu leaves it as the trap found it). The FCSR
 * is printed but its condition codes (a compare's result is RESULT).
 * In:  OP CONTROL A [B]       (hex)
 * Out: RESULT FCSR TRAPPED    (hex; a float's in the low word; 0 where it trapped) */
#include "../probe.h"

static sigjmp_buf back;
static volatile uint32_t trap_fcsr;

static uint32_t get_fcsr(void) {
  uint32_t word;
  __asm__ volatile("cfc1 %0,$31" : "=r"(word));
  return word;
}

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  (void)context;
  trap_fcsr = get_fcsr();
  __asm__ volatile("ctc1 $0,$31");
  siglongjmp(back, 1);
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

int main(void) {
  catch_fpe(on_trap, 0);
  char op[16];
  unsigned long long control, a, b;
  while (next_case(op, &control, &a, &b)) {
    uint64_t r = 0;
    uint32_t fcsr = 0, trapped = 0;
    if (sigsetjmp(back, 1) == 0) {
      const uint32_t word = (uint32_t)control;
      __asm__ volatile("ctc1 %0,$31" : : "r"(word));
      r = run(op, a, b);
      fcsr = get_fcsr();
      __asm__ volatile("ctc1 $0,$31");
    } else {
      trapped = 1;
      fcsr = trap_fcsr;
    }
    printf("%llx %lx %lx\n", (unsigned long long)r, (unsigned long)(fcsr & 0x017FFFFFU),
           (unsigned long)trapped);
  }
  return 0;
}
