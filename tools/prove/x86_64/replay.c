/* SPDX-License-Identifier: MIT */
/* Runs a counterexample: gl_sqrt(X) with MXCSR set to WORD and a
 * _vorn_sqrt that returns D. Prints the result's bits, the flags raised
 * before the call and after it, and where a trap fired with MXCSR's flags:
 *   RESULT BEFORE AFTER none|before|after TRAPFLAGS   (hex) */
#define _GNU_SOURCE
#include <ucontext.h>

#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument;
static volatile int called;
static volatile uint32_t before, trap_flags;
static sigjmp_buf trapped;

static uint32_t get_mxcsr(void) {
  uint32_t word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
}

static void set_mxcsr(uint32_t word) { __asm__ volatile("ldmxcsr %0" : : "m"(word)); }

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  const uint32_t word = get_mxcsr();
  before = word & 0x3FU;
  set_mxcsr(word & ~0x3FU);
  called = 1;
  return double_of(returned);
}

static void on_fpe(int sig, siginfo_t *info, void *context) {
  (void)sig;
  (void)info;
  trap_flags = ((ucontext_t *)context)->uc_mcontext.fpregs->mxcsr & 0x3FU;
  siglongjmp(trapped, 1);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: replay X D MXCSR (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint32_t word = (uint32_t)hex(argv[3]) & ~0x3FU;
  catch_fpe(on_fpe, 0);
  const float x = float_of(xbits);
  const uint32_t saved = get_mxcsr();
  if (sigsetjmp(trapped, 1) == 0) {
    set_mxcsr(word);
    const float r = gl_sqrt(x);
    const uint32_t after = get_mxcsr() & 0x3FU;
    set_mxcsr(saved);
    uint32_t rbits;
    memcpy(&rbits, &r, sizeof rbits);
    printf("%x %x %x none 0 %llx\n", rbits, called ? before : after, called ? after : 0,
           (unsigned long long)argument);
  } else {
    set_mxcsr(saved);
    printf("0 %x 0 %s %x %llx\n", called ? before : 0, called ? "after" : "before", trap_flags,
           (unsigned long long)argument);
  }
  return 0;
}
