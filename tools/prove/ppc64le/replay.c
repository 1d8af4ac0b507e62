/* SPDX-License-Identifier: MIT */
/* Runs a ppc64le counterexample: gl_sqrt(X) with the FPSCR set to ENTRY,
 * and a _vorn_sqrt that returns D and sets the FPSCR to HOST. A trap is
 * caught. Prints the result's bits in double format (0 after a trap), the
 * argument, the FPSCR at the call and at the return or the trap, and where
 * it trapped (0: nowhere, 1: before the call, 2: after it):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex)
 * With the one argument "mask", prints the FPSCR bits the target holds. */
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>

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
  memcpy(&argument, &x, sizeof argument);
  at_call = get_fpscr();
  called = 1;
  set_fpscr(host);
  double d;
  memcpy(&d, &returned, sizeof d);
  return d;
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
  const uint32_t xbits = (uint32_t)strtoul(argv[1], NULL, 16);
  returned = strtoull(argv[2], NULL, 16);
  const uint64_t entry = strtoull(argv[3], NULL, 16);
  host = strtoull(argv[4], NULL, 16);
  float x;
  memcpy(&x, &xbits, sizeof x);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_trap;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGFPE, &action, NULL);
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
