/* SPDX-License-Identifier: MIT */
/* Runs an AArch64 counterexample: gl_sqrt(X) with FPCR set to WORD and
 * FPSR's flags to ENTRY, and a _vorn_sqrt that returns D and leaves the
 * flags HOST. Prints the result's bits, the argument, and FPSR's flags at
 * the call and at the return:
 *   RESULT ARGUMENT AT_CALL AT_RETURN   (hex)
 * With the one argument "mask", prints the FPCR bits the target holds. */
#include "../replay.h"

static uint64_t saved;

CONTROL_READ(get_fpsr, uint64_t, "mrs %0, fpsr", "=r")

static uint64_t flags(void) { return get_fpsr() & 0x9FU; }

static void set_fpsr(uint64_t word) { __asm__ volatile("msr fpsr, %0" : : "r"(word)); }

static uint64_t mask(void) {
  uint64_t held;
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
  __asm__ volatile("msr fpcr, %1\n\tmrs %0, fpcr\n\tmsr fpcr, %2"
                   : "=&r"(held)
                   : "r"(~(uint64_t)0), "r"(saved));
  return held;
}

/* X D FPCR ENTRY HOST */
static void enter(const uint64_t words[]) {
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
  __asm__ volatile("msr fpcr, %0" : : "r"(words[2]));
  set_fpsr(words[3]);
}

static void leave(void) { __asm__ volatile("msr fpcr, %0" : : "r"(saved)); }

static const struct replay target = {
    "replay_a64 X D FPCR ENTRY HOST (hex)", NULL, mask, flags, set_fpsr, NULL, enter, leave};
