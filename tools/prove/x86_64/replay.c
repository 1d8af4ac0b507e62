/* SPDX-License-Identifier: MIT */
/* Runs a counterexample: gl_sqrt(X) with MXCSR set to WORD and a
 * _vorn_sqrt that returns D. Prints the result's bits, the flags raised
 * before the call and after it, and where a trap fired with MXCSR's flags:
 *   RESULT BEFORE AFTER none|before|after TRAPFLAGS   (hex) */
#define _GNU_SOURCE
#include <ucontext.h>

#include "../replay.h"

static uint32_t saved;

CONTROL_READ(get_mxcsr, uint32_t, "stmxcsr %0", "=m")

static void set_mxcsr(uint32_t word) { __asm__ volatile("ldmxcsr %0" : : "m"(word)); }

static void at_host(void) {
  const uint32_t word = get_mxcsr();
  at_call = word & 0x3FU;
  set_mxcsr(word & ~0x3FU);
}

static void on_fpe(int sig, siginfo_t *info, void *context) {
  (void)sig;
  (void)info;
  trap_back(((ucontext_t *)context)->uc_mcontext.fpregs->mxcsr & 0x3FU);
}

/* X D MXCSR */
static void enter(const uint64_t words[]) {
  saved = get_mxcsr();
  set_mxcsr((uint32_t)words[2] & ~0x3FU);
}

static uint64_t flags(void) { return get_mxcsr() & 0x3FU; }

static void leave(void) { set_mxcsr(saved); }

static const struct replay target = {
    "replay X D MXCSR (hex)", on_fpe, NULL, flags, NULL, NULL, enter, leave, print_where, at_host};
