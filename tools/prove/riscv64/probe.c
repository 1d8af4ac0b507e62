/* SPDX-License-Identifier: MIT */
/* Runs one RV64 F or D instruction a line, as the prover models it, with
 * its operands' whole 64-bit registers (a float's NaN-boxing counts).
 * In:  OP FRM A [B]   (hex)
 * Out: RESULT FFLAGS  (hex; fflags cleared before) */
#include "../probe.h"

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (strcmp(op, "fcvt.d.s") == 0) {
    __asm__ volatile("fmv.d.x ft0, %1\n\tfcvt.d.s ft1, ft0\n\tfmv.x.d %0, ft1"
                     : "=r"(r)
                     : "r"(a)
                     : "ft0", "ft1");
  } else if (strcmp(op, "fcvt.s.d") == 0) {
    __asm__ volatile("fmv.d.x ft0, %1\n\tfcvt.s.d ft1, ft0\n\tfmv.x.d %0, ft1"
                     : "=r"(r)
                     : "r"(a)
                     : "ft0", "ft1");
  } else if (strcmp(op, "fcvt.d.w") == 0) {
    __asm__ volatile("fcvt.d.w ft1, %1\n\tfmv.x.d %0, ft1" : "=r"(r) : "r"(a) : "ft1");
  } else if (strcmp(op, "fmul.d") == 0) {
    __asm__ volatile("fmv.d.x ft0, %1\n\tfmv.d.x ft1, %2\n\tfmul.d ft2, ft0, ft1\n\tfmv.x.d %0, ft2"
                     : "=r"(r)
                     : "r"(a), "r"(b)
                     : "ft0", "ft1", "ft2");
  } else if (strcmp(op, "feq.s") == 0) {
    __asm__ volatile("fmv.d.x ft0, %1\n\tfmv.d.x ft1, %2\n\tfeq.s %0, ft0, ft1"
                     : "=r"(r)
                     : "r"(a), "r"(b)
                     : "ft0", "ft1");
  } else if (strcmp(op, "fsgnj.s") == 0) {
    __asm__ volatile(
        "fmv.d.x ft0, %1\n\tfmv.d.x ft1, %2\n\tfsgnj.s ft2, ft0, ft1\n\tfmv.x.d %0, ft2"
        : "=r"(r)
        : "r"(a), "r"(b)
        : "ft0", "ft1", "ft2");
  } else if (strcmp(op, "fsgnjn.d") == 0) {
    __asm__ volatile(
        "fmv.d.x ft0, %1\n\tfmv.d.x ft1, %2\n\tfsgnjn.d ft2, ft0, ft1\n\tfmv.x.d %0, ft2"
        : "=r"(r)
        : "r"(a), "r"(b)
        : "ft0", "ft1", "ft2");
  } else if (strcmp(op, "fmv.x.w") == 0) {
    __asm__ volatile("fmv.d.x ft0, %1\n\tfmv.x.w %0, ft0" : "=r"(r) : "r"(a) : "ft0");
  } else if (strcmp(op, "fmv.w.x") == 0) {
    __asm__ volatile("fmv.w.x ft0, %1\n\tfmv.x.d %0, ft0" : "=r"(r) : "r"(a) : "ft0");
  } else {
    fprintf(stderr, "rv_probe: unknown op %s\n", op);
    r = ~(uint64_t)0;
  }
  return r;
}

static void enter(uint64_t frm) { __asm__ volatile("fsrm %0\n\tfsflags zero" : : "r"(frm)); }

static uint64_t status(void) {
  uint64_t flags;
  __asm__ volatile("frflags %0" : "=r"(flags));
  return flags;
}

static void leave(void) { __asm__ volatile("fsrmi 0"); }

int main(void) {
  const struct probe target = {0, enter, run, NULL, status, leave};
  return run_cases(&target);
}
