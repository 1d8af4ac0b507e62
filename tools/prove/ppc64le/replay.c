/* SPDX-License-Identifier: MIT */
/* Runs a ppc64le counterexample: gl_sqrt(X) with the FPSCR set to ENTRY,
 * and a _vorn_sqrt that returns D and sets the FPSCR to HOST. A trap is
 * caught. Prints the result's bits in double format (0 after a trap), the
 * argument, the FPSCR at the call and at the return or the trap, and where
 * it trapped (0: nowhere, 1: before the call, 2: after it):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex)
 * With the one argument "mask", prints the FPSCR bits the target holds. */
#include <ucontext.h>

#include "../replay.h"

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
  uint64_t fpscr;
  memcpy(&fpscr, &uc->uc_mcontext.fp_regs[32], sizeof fpscr);
  trap_back(fpscr & 0xFFFFFFFFU);
}

static uint64_t mask(void) {
  set_fpscr(0xFF); /* the controls, exceptions clear */
  uint64_t held = get_fpscr();
  set_fpscr(0xFFF80700U); /* the exceptions, none enabled */
  held |= get_fpscr();
  set_fpscr(0);
  return held;
}

/* A float in an FPR is in double format: its bits as gl_sqrt leaves them. */
static uint64_t call(uint64_t x) { return bits_of_double(gl_sqrt(float_of((uint32_t)x))); }

static const struct replay target = {
    "replay_ppc X D ENTRY HOST (hex)", on_trap, mask, get_fpscr, set_fpscr, call};
