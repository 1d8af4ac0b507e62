/* SPDX-License-Identifier: MIT */
/* Runs one 32-bit Arm VFP instruction a line, as the prover models it.
 * In:  OP FPSCR A [B]  (hex)
 * Out: RESULT FLAGS    (hex; a compare's result is FPSCR's NZCV, fpscr's its
 *                       controls as they read back; the flags FPSCR's
 *                       cumulative ones, cleared before) */
#include "../probe.h"

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint32_t lo = 0, hi = 0;
  const uint32_t alo = (uint32_t)a, ahi = (uint32_t)(a >> 32), blo = (uint32_t)b,
                 bhi = (uint32_t)(b >> 32);
  if (strcmp(op, "vcvt_widen") == 0) {
    __asm__ volatile("vmov s0, %2\n\tvcvt.f64.f32 d1, s0\n\tvmov %0, %1, d1"
                     : "=r"(lo), "=r"(hi)
                     : "r"(alo)
                     : "d0", "d1");
  } else if (strcmp(op, "vcvt_narrow") == 0) {
    __asm__ volatile("vmov d0, %1, %2\n\tvcvt.f32.f64 s2, d0\n\tvmov %0, s2"
                     : "=r"(lo)
                     : "r"(alo), "r"(ahi)
                     : "d0", "d1");
  } else if (strcmp(op, "vcvt_s32") == 0) {
    __asm__ volatile("vmov s0, %2\n\tvcvt.f64.s32 d1, s0\n\tvmov %0, %1, d1"
                     : "=r"(lo), "=r"(hi)
                     : "r"(alo)
                     : "d0", "d1");
  } else if (strcmp(op, "vmul") == 0) {
    __asm__ volatile("vmov d0, %2, %3\n\tvmov d1, %4, %5\n\tvmul.f64 d2, d0, d1\n\tvmov %0, %1, d2"
                     : "=r"(lo), "=r"(hi)
                     : "r"(alo), "r"(ahi), "r"(blo), "r"(bhi)
                     : "d0", "d1", "d2");
  } else if (strcmp(op, "vneg") == 0) {
    __asm__ volatile("vmov d0, %2, %3\n\tvneg.f64 d1, d0\n\tvmov %0, %1, d1"
                     : "=r"(lo), "=r"(hi)
                     : "r"(alo), "r"(ahi)
                     : "d0", "d1");
  } else if (strcmp(op, "vcmp") == 0) {
    __asm__ volatile(
        "vmov s0, %1\n\tvmov s1, %2\n\tvcmp.f32 s0, s1\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
        : "=r"(lo)
        : "r"(alo), "r"(blo)
        : "d0");
  } else if (strcmp(op, "vcmpe") == 0) {
    __asm__ volatile(
        "vmov s0, %1\n\tvmov s1, %2\n\tvcmpe.f32 s0, s1\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
        : "=r"(lo)
        : "r"(alo), "r"(blo)
        : "d0");
  } else if (strcmp(op, "vcmpe_zero") == 0) {
    __asm__ volatile("vmov s0, %1\n\tvcmpe.f32 s0, #0\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
                     : "=r"(lo)
                     : "r"(alo)
                     : "d0");
  } else if (strcmp(op, "vcmp_zero") == 0) {
    __asm__ volatile("vmov s0, %1\n\tvcmp.f32 s0, #0\n\tvmrs %0, fpscr\n\tlsr %0, %0, #28"
                     : "=r"(lo)
                     : "r"(alo)
                     : "d0");
  } else if (strcmp(op, "fpscr") == 0) {
    __asm__ volatile("vmrs %0, fpscr" : "=r"(lo));
    lo &= 0x0FFFFF60U; /* the controls, as written and held */
  } else {
    fprintf(stderr, "arm_probe: unknown op %s\n", op);
    lo = hi = ~0U;
  }
  return (uint64_t)hi << 32 | lo;
}

static uint32_t saved;

static void enter(uint64_t control) {
  const uint32_t fpscr = (uint32_t)control;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(saved));
  __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr));
}

static uint64_t status(void) {
  uint32_t fpscr;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  return fpscr & 0x9FU;
}

static void leave(void) { __asm__ volatile("vmsr fpscr, %0" : : "r"(saved)); }

int main(void) {
  const struct probe target = {0, enter, run, NULL, status, leave};
  return run_cases(&target);
}
