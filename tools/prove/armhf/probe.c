/* SPDX-License-Identifier: MIT */
/* Runs one 32-bit Arm VFP instruction a line, as the prover models it.
 * In:  OP FPSCR A [B]  (hex)
 * Out: RESULT FLAGS    (hex; a compare's result is FPSCR's NZCV, fpscr's its
 *                       controls as they read back; the flags FPSCR's
 *                       cumulative ones, cleared before) */
#include "../probe.h"

/* NAME(A, B) by STATEMENT, on A's and B's words (alo ahi, blo bhi), its
 * result's low word into lo and its high one into hi. */
#define VFP(name, ...)                                                              \
  static uint64_t name(uint64_t a, uint64_t b) {                                    \
    uint32_t lo = 0, hi = 0;                                                        \
    const uint32_t alo = (uint32_t)a, ahi = (uint32_t)(a >> 32), blo = (uint32_t)b, \
                   bhi = (uint32_t)(b >> 32);                                       \
    (void)alo;                                                                      \
    (void)ahi;                                                                      \
    (void)blo;                                                                      \
    (void)bhi;                                                                      \
    __VA_ARGS__;                                                                    \
    return (uint64_t)hi << 32 | lo;                                                 \
  }

/* The operands come in and the results go out through core registers, so only the middle
   instruction does any arithmetic. The outputs need no early-clobber mark, because each asm block
   reads its last input before it writes an output. Naming d0 and d1 as clobbered also covers s0 to
   s3, which are their halves. A of 3F800000 (1.0f) widens to hi 3FF00000 and lo 0, returned as
   3FF0000000000000. Where a block writes only lo, hi stays 0. The compares shift NZCV down to one
   digit: 8 for less, 6 for equal, 2 for greater, 3 for unordered. */
VFP(vcvt_widen, __asm__ volatile("vmov s0, %2\n\tvcvt.f64.f32 d1, s0\n\tvmov %0, %1, d1"
                                 : "=r"(lo), "=r"(hi)
                                 : "r"(alo)
                                 : "d0", "d1"))
VFP(vcvt_narrow, __asm__ volatile("vmov d0, %1, %2\n\tvcvt.f32.f64 s2, d0\n\tvmov %0, s2"
                                  : "=r"(lo)
                                  : "r"(alo), "r"(ahi)
                                  : "d0", "d1"))
VFP(vcvt_s32, __asm__ volatile("vmov s0, %2\n\tvcvt.f64.s32 d1, s0\n\tvmov %0, %1, d1"
                               : "=r"(lo), "=r"(hi)
                               : "r"(alo)
                               : "d0", "d1"))
VFP(vmul,
    __asm__ volatile("vmov d0, %2, %3\n\tvmov d1, %4, %5\n\tvmul.f64 d2, d0, d1\n\tvmov %0, %1, d2"
                     : "=r"(lo), "=r"(hi)
                     : "r"(alo), "r"(ahi), "r"(blo), "r"(bhi)
                     : "d0", "d1", "d2"))
VFP(vneg, __asm__ volatile("vmov d0, %2, %3\n\tvneg.f64 d1, d0\n\tvmov %0, %1, d1"
                           : "=r"(lo), "=r"(hi)
                           : "r"(alo), "r"(ahi)
                           : "d0", "d1"))
VFP(vcmp, __asm__ volatile(
              "vmov s0, %1\n\tvmov s1, %2\n\tvcmp.f32 s0, s1\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
              : "=r"(lo)
              : "r"(alo), "r"(blo)
              : "d0"))
VFP(vcmpe, __asm__ volatile(
               "vmov s0, %1\n\tvmov s1, %2\n\tvcmpe.f32 s0, s1\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
               : "=r"(lo)
               : "r"(alo), "r"(blo)
               : "d0"))
VFP(vcmpe_zero,
    __asm__ volatile("vmov s0, %1\n\tvcmpe.f32 s0, #0\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
                     : "=r"(lo)
                     : "r"(alo)
                     : "d0"))
VFP(vcmp_zero,
    __asm__ volatile("vmov s0, %1\n\tvcmp.f32 s0, #0\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
                     : "=r"(lo)
                     : "r"(alo)
                     : "d0"))
VFP(fpscr, __asm__ volatile("vmrs %0, fpscr"
                            : "=r"(lo));
    lo &= 0x0FFFFF60U) /* the controls, as written and held */

static const struct op ops[] = {{"vcvt_widen", vcvt_widen},
                                {"vcvt_narrow", vcvt_narrow},
                                {"vcvt_s32", vcvt_s32},
                                {"vmul", vmul},
                                {"vneg", vneg},
                                {"vcmp", vcmp},
                                {"vcmpe", vcmpe},
                                {"vcmpe_zero", vcmpe_zero},
                                {"vcmp_zero", vcmp_zero},
                                {"fpscr", fpscr},
                                {NULL, NULL}};

/* This reads the whole word, with condition codes, controls and cumulative flags together, so a
   caller that wants one group has to mask it. */
CONTROL_READ(get_fpscr, uint32_t, "vmrs %0, fpscr", "=r")

static uint32_t saved;

/* There is a single save slot, so each call needs its leave() before the next one; a second
   enter() would overwrite the process's own word with a case's. */
static void enter(uint64_t control) {
  const uint32_t fpscr = (uint32_t)control;
  saved = (uint32_t)get_fpscr();
  /* The write replaces the flags and NZCV along with the controls, so the flags start clear only
     if the control word has the bits of 0x9F at zero. */
  __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr));
}

/* The mask keeps bits 0 to 4 and bit 7, so an FPSCR of 60000010 gives 10. It has to be read before
   leave(), which overwrites the flags. */
static uint64_t status(void) { return get_fpscr() & 0x9FU; }

/* Restoring the full saved word also drops the flags the case raised, so they don't leak into the
   process's own state. */
static void leave(void) { __asm__ volatile("vmsr fpscr, %0" : : "r"(saved)); }

int main(void) {
  const struct probe target = {0, enter, ops, NULL, status, leave};
  return run_cases(&target);
}
