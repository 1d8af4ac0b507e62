/* SPDX-License-Identifier: MIT */
/* Runs a riscv64 counterexample: gl_sqrt with fa0 holding FA0 (the whole
 * register: a float NaN-boxed or not), frm set to FRM and fflags to ENTRY,
 * and a _vorn_sqrt that returns D and leaves the flags HOST. Prints fa0 at
 * the return, the argument, and fflags at the call and at the return:
 *   RESULT ARGUMENT AT_CALL AT_RETURN   (hex)
 * With the one argument "mask", prints the frm bits the target holds. */
#include "../replay.h"

CONTROL_READ(flags, uint64_t, "frflags %0", "=r")

static void set_flags(uint64_t flags) { __asm__ volatile("fsflags %0" : : "r"(flags)); }

/* gl_sqrt called with fa0's every bit as given; its fa0 after. */
static uint64_t call_raw(uint64_t fa0) {
  uint64_t out;
  __asm__ volatile("fmv.d.x fa0, %1\n\tcall gl_sqrt\n\tfmv.x.d %0, fa0"
                   : "=r"(out)
                   : "r"(fa0)
                   : "ra", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "a0", "a1", "a2", "a3", "a4",
                     "a5", "a6", "a7", "ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7",
                     "ft8", "ft9", "ft10", "ft11", "fa0", "fa1", "fa2", "fa3", "fa4", "fa5", "fa6",
                     "fa7", "memory");
  return out;
}

static uint64_t mask(void) { return 7; }

/* FA0 D FRM ENTRY HOST */
static void enter(const uint64_t words[]) {
  __asm__ volatile("fsrm %0\n\tfsflags %1" : : "r"(words[2]), "r"(words[3]));
}

static void leave(void) { __asm__ volatile("fsrmi 0"); }

static const struct replay target = {
    "replay_rv FA0 D FRM ENTRY HOST (hex)", NULL, mask, flags, set_flags, call_raw, enter, leave};
