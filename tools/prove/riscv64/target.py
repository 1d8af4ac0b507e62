# SPDX-License-Identifier: MIT
"""What riscv64's gl_sqrt owes, under the lp64d ABI: one call of _vorn_sqrt
with x exactly in fa0, and the double it returns narrowed to nearest, ties
to even (a NaN for a NaN), NaN-boxed in fa0; fflags as the plain form
leaves them, at the call and at the return; s0-s11, sp and fs0-fs11 kept;
for every float x (every value of fa0: one not NaN-boxed reads as the
canonical NaN), returned double, frm rounding mode, fflags on entry and
flags the host leaves."""
import z3

import ieee
import symbolic
from riscv64 import fp_model as fp
from riscv64 import ops
from riscv64 import state as rv

FLAG_NAMES = [("NV", fp.NV), ("DZ", fp.DZ), ("OF", fp.OF), ("UF", fp.UF), ("NX", fp.NX)]
MODES = ["to nearest", "toward zero", "downward", "upward", "to nearest, ties away"]


class Target:
    name = "riscv64"
    proves = ("for every value of fa0 (a float, NaN-boxed or not), every double d _vorn_sqrt returns, every "
              "frm rounding mode and all fflags on entry and from the host: one call, with x exactly and sp "
              "as the ABI says; d narrowed to nearest, ties to even, NaN-boxed; fflags the plain form's "
              "before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps frm, s0-s11, sp and fs0-fs11, and leaves fflags "
               "as a function of its argument and the flags it is given")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.register = z3.BitVec("entry_fa0", 64)
        self.x = fp.unbox(self.register)
        self.d = z3.BitVec("returned", 64)
        entry, host = z3.BitVec("entry_fflags", 5), z3.BitVec("host_fflags", 5)
        env = self.executor.env
        self.plain_before = entry | fp.fcvt_d_s(env, self.register)[1]
        self.plain_after = host | fp.fcvt_s_d(env, self.d)[1]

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
            if path.sp != rv.STACK:
                failures.append("a path returns with the stack moved")
                continue
            at = len(self.executor.assumptions) + path.condition_at_call
            shared.add(queries, path, "calls _vorn_sqrt once, with x exactly",
                       z3.If(ieee.is_nan(self.x, 8), ieee.is_nan(path.calls[0], 11),
                             path.calls[0] == exact), at)
            shared.add(queries, path, "raises the plain form's flags before the call",
                       path.fflags_at_calls[0] == self.plain_before, at)
            result = path.f["fa0"]
            kept = [path.x[r] == z3.BitVec("entry_" + r, 64) for r in rv.CALLEE_SAVED]
            kept += [path.f[r] == z3.BitVec("entry_" + r, 64) for r in rv.FP_CALLEE_SAVED]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even, NaN-boxed",
                 z3.And(z3.Extract(63, 32, result) == 0xFFFFFFFF,
                        z3.If(ieee.is_nan(self.d, 11), ieee.is_nan(z3.Extract(31, 0, result), 8),
                              z3.Extract(31, 0, result) == nearest))),
                (path, "keeps the callee-saved registers", z3.And(kept)),
                (path, "raises the plain form's flags after the call", path.fflags == self.plain_after)]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()
        frm = value(self.executor.frm)
        flags = lambda t: " ".join(n for n, b in FLAG_NAMES if value(t) & b) or "none"
        entry, host = z3.BitVec("entry_fflags", 5), z3.BitVec("host_fflags", 5)
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        found = {"x": value(self.register), "d": value(self.d), "frm": frm,
                 "argument": value(path.calls[0]), "result": value(path.f["fa0"]), "want": value(nearest),
                 "entry": value(entry), "host": value(host), "after": value(path.fflags),
                 "before": value(path.fflags_at_calls[0])}
        text = (f"fa0 = {found['x']:#018x}, _vorn_sqrt returns {found['d']:#018x}, frm {frm} "
                f"({MODES[frm] if frm < 5 else 'reserved'}): passes {found['argument']:#018x}; got "
                f"{found['result']:#018x}, want {found['want']:#010x} boxed; fflags on entry {flags(entry)}, "
                f"left by the host {flags(host)}; at the call {flags(path.fflags_at_calls[0])}, want "
                f"{flags(self.plain_before)}; at the return {flags(path.fflags)}, want "
                f"{flags(self.plain_after)}")
        found["text"] = text
        return found, text
