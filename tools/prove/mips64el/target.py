# SPDX-License-Identifier: MIT
"""What mips64el's gl_sqrt owes, under the n64 ABI: one call of _vorn_sqrt
(through its GOT slot, t9 its address) with x widened exactly in f12, sp
as the ABI says; the double it returns narrowed to nearest, ties to even
(a NaN for a NaN), in f0's low word; s0-s7, gp, s8, sp and f24-f31 kept;
for every float x, returned double and FCSR rounding mode and FS. The
bits alone: the flags are not proven (fp_model.py says why)."""
import z3

import ieee
import symbolic
from mips64el import fp_model as fp
from mips64el import ops
from mips64el import state as mips

MODES = ["to nearest", "toward zero", "upward", "downward"]


class Target:
    name = "mips64el"
    proves = ("for every float x, every double d _vorn_sqrt returns and every FCSR rounding mode and FS: one "
              "call, with x exactly and sp as the ABI says; d narrowed to nearest, ties to even (the bits "
              "alone)")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps the FCSR, s0-s7, gp, s8, sp and f24-f31")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.x = z3.Extract(31, 0, z3.BitVec("entry_f12", 64))
        self.d = z3.BitVec("returned", 64)

    def obligations(self, paths, once=False):
        exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.x, ieee.F32), ieee.F64))
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            path.condition = self.executor.assumptions + path.condition
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            if path.sp != mips.STACK:
                failures.append("a path returns with the stack moved")
                continue
            at = len(self.executor.assumptions) + path.condition_at_call
            shared.add(queries, path, "calls _vorn_sqrt once, with x exactly",
                       z3.If(ieee.is_nan(self.x, 8), ieee.is_nan(path.calls[0], 11),
                             path.calls[0] == exact), at)
            result = z3.Extract(31, 0, path.f["f0"])
            kept = [path.x[r] == z3.BitVec("entry_" + r, 64) for r in mips.CALLEE_SAVED]
            kept += [path.f[r] == z3.BitVec("entry_" + r, 64) for r in mips.FP_CALLEE_SAVED]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even",
                 z3.If(ieee.is_nan(self.d, 11), ieee.is_nan(result, 8), result == nearest)),
                (path, "keeps the callee-saved registers", z3.And(kept))]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        fcsr = value(self.executor.fcsr)
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        found = {"x": value(self.x), "d": value(self.d), "fcsr": fcsr,
                 "argument": value(path.calls[0]), "result": value(z3.Extract(31, 0, path.f["f0"])),
                 "want": value(nearest)}
        text = (f"x = {found['x']:#010x}, _vorn_sqrt returns {found['d']:#018x}, FCSR {fcsr:#010x} "
                f"({MODES[fcsr & 3]}{', FS' if fcsr >> 24 & 1 else ''}): passes {found['argument']:#018x}; "
                f"got {found['result']:#010x}, want {found['want']:#010x}")
        found["unlike_qemu"] = fp.unlike_qemu(model, getattr(path, "choices", ()))
        text += "".join(f"; {what}" for what in found["unlike_qemu"])
        found["text"] = text
        return found, text
