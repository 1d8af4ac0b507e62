/* SPDX-License-Identifier: MIT */
/* Runs a ppc64le counterexample: gl_sqrt(X) with the FPSCR set to ENTRY,
 * and a _vorn_sqrt that returns D and sets the FPSCR to HOST. A trap is
 * caught. Prints the result's bits in double format (0 after a trap), the
 * argument, the FPSCR at the call and at the return or the trap, and where
 * it trapped (0: nowhere, 1: before the call, 2: after it):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex)
 * With the one argument "mask", prints the FPSCR bits the target holds. */
#include <ucontext.h>

#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument, host, at_call, trap_fpscr;
static volatile int called;
static sigjmp_buf back;

static uint64_t get_fpscr(void) {
  double d;
  uint64_t word;
  __asm__ volatile("mffs %0" : "=d"(d));
  memcpy(&word, &d, sizeof word);
  return word & 0xFFFFFFFFU;
}

static void set_fpscr(uint64_t word) {
  double d;
  memcpy(&d, &word, sizeof d);
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(d));
}

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  const ucontext_t *uc = context;
  memcpy(&trap_fpscr, &uc->uc_mcontext.fp_regs[32], sizeof trap_fpscr);
  siglongjmp(back, 1);
}

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  at_call = get_fpscr();
  called = 1;
  set_fpscr(host);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "mask") == 0) {
    set_fpscr(0xFF); /* the controls, exceptions clear */
    uint64_t held = get_fpscr();
    set_fpscr(0xFFF80700U); /* the exceptions, none enabled */
    held |= get_fpscr();
    set_fpscr(0);
    printf("%llx\n", (unsigned long long)held);
    return 0;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: replay_ppc X D ENTRY HOST (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint64_t entry = hex(argv[3]);
  host = hex(argv[4]);
  const float x = float_of(xbits);
  catch_fpe(on_trap, 0);
  uint64_t rbits = 0, at_end, trap = 0;
  if (sigsetjmp(back, 1) == 0) {
    set_fpscr(entry);
    const double r = gl_sqrt(x); /* a float in an FPR is in double format: no conversion */
    at_end = get_fpscr();
    memcpy(&rbits, &r, sizeof rbits);
  } else {
    trap = called ? 2 : 1;
    at_end = trap_fpscr & 0xFFFFFFFFU;
  }
  set_fpscr(0);
  printf("%llx %llx %llx %llx %llx\n", (unsigned long long)rbits, (unsigned long long)argument,
         (unsigned long long)at_call, (unsigned long long)at_end, (unsigned long long)trap);
  return 0;
}
