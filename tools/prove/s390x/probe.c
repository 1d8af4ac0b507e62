/* SPDX-License-Identifier: MIT */
/* Runs one z/Architecture BFP instruction a line, as the prover models it,
 * on operands given as the registers' bits (a short value in an FPR's left
 * half), with the FPC set to CONTROL. A trap (an exception whose mask is
 * set) is caught: the FPC is then the signal's.
 * In:  OP CONTROL A [B]              (hex)
 * Out: RESULT CC FPC TRAPPED         (hex; RESULT and CC 0 where it trapped) */
#include <ucontext.h>

#include "../probe.h"

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  const ucontext_t *uc = context;
  trap_back(uc->uc_mcontext.fpregs.fpc);
}

static void set_fpc(uint32_t word) { __asm__ volatile("sfpc %0" : : "d"(word)); }

static uint32_t get_fpc(void) {
  uint32_t word;
  __asm__ volatile("efpc %0" : "=d"(word));
  return word;
}

static uint64_t cc;

#define ONE(insn)                                                       \
  __asm__ volatile("ldgr %%f0,%2\n\t" insn "\n\tipm %1\n\tlgdr %0,%%f0" \
                   : "=d"(r), "=d"(cc)                                  \
                   : "d"(a)                                             \
                   : "f0", "cc")

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (strcmp(op, "ledbr") == 0) {
    ONE("ledbr %%f0,%%f0");
  } else if (strncmp(op, "ledbra", 6) == 0 && op[6] >= '1' && op[6] <= '7' && op[6] != '2' &&
             !op[7]) {
    switch (op[6]) { /* M3, the rounding method */
      case '1':
        ONE("ledbra %%f0,1,%%f0,0");
        break;
      case '3':
        ONE("ledbra %%f0,3,%%f0,0");
        break;
      case '4':
        ONE("ledbra %%f0,4,%%f0,0");
        break;
      case '5':
        ONE("ledbra %%f0,5,%%f0,0");
        break;
      case '6':
        ONE("ledbra %%f0,6,%%f0,0");
        break;
      default:
        ONE("ledbra %%f0,7,%%f0,0");
        break;
    }
  } else if (strcmp(op, "ldebr") == 0) {
    ONE("ldebr %%f0,%%f0");
  } else if (strcmp(op, "lcdbr") == 0) {
    ONE("lcdbr %%f0,%%f0");
  } else if (strcmp(op, "lzer") == 0) {
    ONE("lzer %%f0");
  } else if (strcmp(op, "ldeb") == 0) {
    uint32_t word = (uint32_t)(a >> 32);
    __asm__ volatile("ldgr %%f0,%2\n\tldeb %%f0,%3\n\tipm %1\n\tlgdr %0,%%f0"
                     : "=d"(r), "=d"(cc)
                     : "d"(b), "Q"(word)
                     : "f0", "cc");
  } else if (strcmp(op, "ler") == 0) {
    __asm__ volatile("ldgr %%f0,%2\n\tldgr %%f2,%3\n\tler %%f0,%%f2\n\tipm %1\n\tlgdr %0,%%f0"
                     : "=d"(r), "=d"(cc)
                     : "d"(a), "d"(b)
                     : "f0", "f2", "cc");
  } else if (strcmp(op, "cebr") == 0) {
    __asm__ volatile("ldgr %%f0,%2\n\tldgr %%f2,%3\n\tcebr %%f0,%%f2\n\tipm %1\n\tlgdr %0,%%f0"
                     : "=d"(r), "=d"(cc)
                     : "d"(a), "d"(b)
                     : "f0", "f2", "cc");
  } else if (strcmp(op, "cdfbr") == 0) {
    __asm__ volatile("cdfbr %%f0,%2\n\tipm %1\n\tlgdr %0,%%f0"
                     : "=d"(r), "=d"(cc)
                     : "d"(a)
                     : "f0", "cc");
  } else if (strcmp(op, "mdb") == 0) {
    __asm__ volatile("ldgr %%f0,%2\n\tmdb %%f0,%3\n\tipm %1\n\tlgdr %0,%%f0"
                     : "=d"(r), "=d"(cc)
                     : "d"(a), "Q"(b)
                     : "f0", "cc");
  } else {
    fprintf(stderr, "s390_probe: unknown op %s\n", op);
    r = ~(uint64_t)0;
  }
  cc = cc >> 28 & 3;
  return r;
}

static void enter(uint64_t control) {
  cc = 0;
  set_fpc((uint32_t)control);
}

static uint64_t status(void) { return get_fpc(); }

static uint64_t condition(void) { return cc; }

static void leave(void) { set_fpc(0); }

int main(void) {
  catch_fpe(on_trap, 0);
  const struct probe target = {1, enter, run, condition, status, leave};
  return run_cases(&target);
}
