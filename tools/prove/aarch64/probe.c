/* SPDX-License-Identifier: MIT */
/* Runs one AArch64 instruction a line, as the prover models it.
 * In:  OP FPCR A [B]  (hex)
 * Out: RESULT FPSR    (hex; a compare's result is NZCV, fpcr's FPCR as it
 *                     reads back; FPSR cleared before) */
#include "../probe.h"

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (strcmp(op, "fcvt_widen") == 0) {
    __asm__ volatile("fmov s0, %w1\n\tfcvt d1, s0\n\tfmov %0, d1" : "=r"(r) : "r"(a) : "v0", "v1");
  } else if (strcmp(op, "fcvt_narrow") == 0) {
    __asm__ volatile("fmov d0, %1\n\tfcvt s1, d0\n\tfmov %w0, s1" : "=r"(r) : "r"(a) : "v0", "v1");
  } else if (strcmp(op, "scvtf") == 0) {
    __asm__ volatile("scvtf d1, %w1\n\tfmov %0, d1" : "=r"(r) : "r"(a) : "v1");
  } else if (strcmp(op, "fmul") == 0) {
    __asm__ volatile("fmov d0, %1\n\tfmov d1, %2\n\tfmul d2, d0, d1\n\tfmov %0, d2"
                     : "=r"(r)
                     : "r"(a), "r"(b)
                     : "v0", "v1", "v2");
  } else if (strcmp(op, "fcmp") == 0) {
    __asm__ volatile(
        "fmov s0, %w1\n\tfmov s1, %w2\n\tfcmp s0, s1\n\tmrs %0, nzcv\n\tlsr %0, %0, #28"
        : "=r"(r)
        : "r"(a), "r"(b)
        : "v0", "v1", "cc");
  } else if (strcmp(op, "fpcr") == 0) {
    __asm__ volatile("mrs %0, fpcr" : "=r"(r));
  } else {
    fprintf(stderr, "a64_probe: unknown op %s\n", op);
    r = ~(uint64_t)0;
  }
  return r;
}

static uint64_t saved;

static void enter(uint64_t fpcr) {
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
  __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, xzr" : : "r"(fpcr));
}

static uint64_t status(void) {
  uint64_t fpsr;
  __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr));
  return fpsr;
}

static void leave(void) { __asm__ volatile("msr fpcr, %0" : : "r"(saved)); }

int main(void) {
  const struct probe target = {0, enter, run, NULL, status, leave};
  return run_cases(&target);
}
