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

int main(void) {
  char op[16];
  unsigned long long word, a, b;
  uint64_t saved;
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
  while (next_case(op, &word, &a, &b)) {
    const uint64_t fpcr = word;
    uint64_t fpsr = 0;
    __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, xzr" : : "r"(fpcr));
    const uint64_t r = run(op, a, b);
    __asm__ volatile("mrs %0, fpsr\n\tmsr fpcr, %1" : "=r"(fpsr) : "r"(saved));
    printf("%llx %llx\n", (unsigned long long)r, (unsigned long long)fpsr);
  }
  return 0;
}
