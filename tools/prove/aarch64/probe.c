/* SPDX-License-Identifier: MIT */
/* Runs one AArch64 instruction a line, as the prover models it.
 * In:  OP FPCR A [B]  (hex)
 * Out: RESULT FPSR    (hex; a compare's result is NZCV, fpcr's FPCR as it
 *                     reads back; FPSR cleared before) */
#include "../probe.h"

/* NAME: INSN on A in d0 and B in d1 (s0 and s1 their low words), its
 * result from d2 (s2 zero-extended). */
#define FP(name, insn) \
  MOVED(name, "fmov d0, %1\n\tfmov d1, %2", insn, "fmov %0, d2", "v0", "v1", "v2")

FP(fcvt_widen, "fcvt d2, s0")
FP(fcvt_narrow, "fcvt s2, d0")
OP(scvtf, __asm__ volatile("scvtf d1, %w1\n\tfmov %0, d1" : "=r"(r) : "r"(a) : "v1"))
FP(fmul, "fmul d2, d0, d1")
OP(fcmp,
   __asm__ volatile("fmov s0, %w1\n\tfmov s1, %w2\n\tfcmp s0, s1\n\tmrs %0, nzcv\n\tlsr %0, %0, #28"
                    : "=r"(r)
                    : "r"(a), "r"(b)
                    : "v0", "v1", "cc"))
OP(fpcr, __asm__ volatile("mrs %0, fpcr" : "=r"(r)))

static const struct op ops[] = {{"fcvt_widen", fcvt_widen},
                                {"fcvt_narrow", fcvt_narrow},
                                {"scvtf", scvtf},
                                {"fmul", fmul},
                                {"fcmp", fcmp},
                                {"fpcr", fpcr},
                                {NULL, NULL}};

static uint64_t saved;

static void enter(uint64_t fpcr) {
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
  __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, xzr" : : "r"(fpcr));
}

CONTROL_READ(status, uint64_t, "mrs %0, fpsr", "=r")

static void leave(void) { __asm__ volatile("msr fpcr, %0" : : "r"(saved)); }

int main(void) {
  const struct probe target = {0, enter, ops, NULL, status, leave};
  return run_cases(&target);
}
