/* SPDX-License-Identifier: MIT */
/* Runs a 32-bit Arm counterexample: gl_sqrt(X) with FPSCR's controls set to
 * WORD and its flags to ENTRY, and a _vorn_sqrt that returns D and leaves
 * the flags HOST. Prints the result's bits, the argument, and FPSCR's flags
 * at the call and at the return:
 *   RESULT ARGUMENT AT_CALL AT_RETURN   (hex)
 * With the one argument "mask", prints the FPSCR bits the target holds. */
#include "../replay.h"

#define FLAGS 0x9FU /* IOC DZC OFC UFC IXC, IDC */

static uint32_t saved;

CONTROL_READ(get_fpscr, uint32_t, "vmrs %0, fpscr", "=r")

static void set_fpscr(uint32_t word) { __asm__ volatile("vmsr fpscr, %0" : : "r"(word)); }

static uint64_t flags(void) { return get_fpscr() & FLAGS; }

/* The flags set, the controls kept. */
static void set_flags(uint64_t word) { set_fpscr((get_fpscr() & ~FLAGS) | (uint32_t)word); }

static uint64_t mask(void) {
  saved = get_fpscr();
  set_fpscr(~0U);
  const uint32_t held = get_fpscr();
  set_fpscr(saved);
  return held;
}

/* X D FPSCR ENTRY HOST */
static void enter(const uint64_t words[]) {
  saved = get_fpscr();
  set_fpscr(((uint32_t)words[2] & ~FLAGS) | (uint32_t)words[3]);
}

static void leave(void) { set_fpscr(saved); }

static const struct replay target = {
    "replay_arm X D FPSCR ENTRY HOST (hex)", NULL, mask, flags, set_flags, NULL, enter, leave};
