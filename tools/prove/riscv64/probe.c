/* SPDX-License-Identifier: MIT */
/* Runs one RV64 F or D instruction a line, as the prover models it, with
 * its operands' whole 64-bit registers (a float's NaN-boxing counts).
 * In:  OP FRM A [B]   (hex)
 * Out: RESULT FFLAGS  (hex; fflags cleared before) */
#include "../probe.h"

/* NAME: INSN on A in ft0 and B in ft1 (their whole registers), its result
 * from ft2. */
#define FP(name, insn) \
  MOVED(name, "fmv.d.x ft0, %1\n\tfmv.d.x ft1, %2", insn, "fmv.x.d %0, ft2", "ft0", "ft1", "ft2")

FP(fcvt_d_s, "fcvt.d.s ft2, ft0")
FP(fcvt_s_d, "fcvt.s.d ft2, ft0")
OP(fcvt_d_w, __asm__ volatile("fcvt.d.w ft1, %1\n\tfmv.x.d %0, ft1" : "=r"(r) : "r"(a) : "ft1"))
FP(fmul_d, "fmul.d ft2, ft0, ft1")
OP(feq_s, __asm__ volatile("fmv.d.x ft0, %1\n\tfmv.d.x ft1, %2\n\tfeq.s %0, ft0, ft1"
                           : "=r"(r)
                           : "r"(a), "r"(b)
                           : "ft0", "ft1"))
FP(fsgnj_s, "fsgnj.s ft2, ft0, ft1")
FP(fsgnjn_d, "fsgnjn.d ft2, ft0, ft1")
OP(fmv_x_w, __asm__ volatile("fmv.d.x ft0, %1\n\tfmv.x.w %0, ft0" : "=r"(r) : "r"(a) : "ft0"))
OP(fmv_w_x, __asm__ volatile("fmv.w.x ft0, %1\n\tfmv.x.d %0, ft0" : "=r"(r) : "r"(a) : "ft0"))

static const struct op ops[] = {{"fcvt.d.s", fcvt_d_s}, {"fcvt.s.d", fcvt_s_d},
                                {"fcvt.d.w", fcvt_d_w}, {"fmul.d", fmul_d},
                                {"feq.s", feq_s},       {"fsgnj.s", fsgnj_s},
                                {"fsgnjn.d", fsgnjn_d}, {"fmv.x.w", fmv_x_w},
                                {"fmv.w.x", fmv_w_x},   {NULL, NULL}};

static void enter(uint64_t frm) { __asm__ volatile("fsrm %0\n\tfsflags zero" : : "r"(frm)); }

CONTROL_READ(status, uint64_t, "frflags %0", "=r")

static void leave(void) { __asm__ volatile("fsrmi 0"); }

int main(void) {
  const struct probe target = {0, enter, ops, NULL, status, leave};
  return run_cases(&target);
}
