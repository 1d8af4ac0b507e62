/* SPDX-License-Identifier: MIT */
/* Runs a counterexample: gl_sqrt(X) with MXCSR set to WORD and a
 * _vorn_sqrt that returns D. Prints the result's bits, the flags raised
 * before the call and after it, and where a trap fired with MXCSR's flags:
 *   RESULT BEFORE AFTER none|before|after TRAPFLAGS   (hex) */
#define _GNU_SOURCE
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>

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
  memcpy(&argument, &x, sizeof argument);
  const uint32_t word = get_mxcsr();
  before = word & 0x3FU;
  set_mxcsr(word & ~0x3FU);
  called = 1;
  double d;
  memcpy(&d, &returned, sizeof d);
  return d;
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
  const uint32_t xbits = (uint32_t)strtoul(argv[1], NULL, 16);
  returned = strtoull(argv[2], NULL, 16);
  const uint32_t word = (uint32_t)strtoul(argv[3], NULL, 16) & ~0x3FU;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fpe;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGFPE, &action, NULL);
  float x;
  memcpy(&x, &xbits, sizeof x);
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
