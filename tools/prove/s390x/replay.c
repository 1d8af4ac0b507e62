/* SPDX-License-Identifier: MIT */
/* Runs an s390x counterexample: gl_sqrt(X) with the FPC set to ENTRY, and a
 * _vorn_sqrt that returns D and sets the FPC to HOST. A trap is caught.
 * Prints the result's bits (0 after a trap), the argument, the FPC at the
 * call and at the return or the trap, and where it trapped (0: nowhere,
 * 1: before the call, 2: after it):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex) */
#include <ucontext.h>

#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument;
static uint32_t host, at_call;
static volatile uint32_t trap_fpc;
static volatile int called;
static sigjmp_buf back;

static void set_fpc(uint32_t word) { __asm__ volatile("sfpc %0" : : "d"(word)); }

static uint32_t get_fpc(void) {
  uint32_t word;
  __asm__ volatile("efpc %0" : "=d"(word));
  return word;
}

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  const ucontext_t *uc = context;
  trap_fpc = uc->uc_mcontext.fpregs.fpc;
  siglongjmp(back, 1);
}

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  at_call = get_fpc();
  called = 1;
  set_fpc(host);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: replay_s390 X D ENTRY HOST (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint32_t entry = (uint32_t)hex(argv[3]);
  host = (uint32_t)hex(argv[4]);
  const float x = float_of(xbits);
  catch_fpe(on_trap, 0);
  uint32_t rbits = 0, at_end, trap = 0;
  if (sigsetjmp(back, 1) == 0) {
    set_fpc(entry);
    const float r = gl_sqrt(x);
    at_end = get_fpc();
    memcpy(&rbits, &r, sizeof rbits);
  } else {
    trap = called ? 2 : 1;
    at_end = trap_fpc;
  }
  set_fpc(0);
  printf("%lx %llx %lx %lx %lx\n", (unsigned long)rbits, (unsigned long long)argument,
         (unsigned long)at_call, (unsigned long)at_end, (unsigned long)trap);
  return 0;
}
