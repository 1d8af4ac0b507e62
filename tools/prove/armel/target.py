# SPDX-License-Identifier: MIT
"""What armel's gl_sqrt owes, under the soft-float ABI: one call of
_vorn_sqrt with x exactly in r0 and r1, and the double it returns narrowed
to nearest, ties to even (a NaN for a NaN), in r0; r4-r11 and sp kept. For
every float x and returned double: soft float has one rounding mode and no
flags, and its conversions are libgcc's, taken at their contract."""
import z3

import ieee
import symbolic
from armel import fp_model as fp
from armel import ops
from armel import state as arm


class Target:
    name = "armel"
    proves = ("for every float x and every double d _vorn_sqrt returns: one call, with x exactly and sp "
              "as the ABI says; d narrowed to nearest, ties to even (soft float: one rounding mode, "
              "no flags)")
    assumed = (fp.ASSUMED + "; each keeps r4-r11 and sp; the host's _vorn_sqrt keeps r4-r11 and sp")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.x = z3.BitVec("entry_r0", 32)
        self.d = z3.BitVec("returned", 64)

    def obligations(self, paths, once=False):
        exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.x, ieee.F32), ieee.F64))
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            if path.sp != arm.STACK:
                failures.append("a path returns with the stack moved")
                continue
            shared.add(queries, path, "calls _vorn_sqrt once, with x exactly",
                       z3.If(ieee.is_nan(self.x, 8), ieee.is_nan(path.calls[0], 11), path.calls[0] == exact),
                       path.condition_at_call)
            result = path.r["r0"]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even",
                 z3.If(ieee.is_nan(self.d, 11), ieee.is_nan(result, 8), result == nearest)),
                (path, "keeps the callee-saved registers",
                 z3.And([path.r[r] == z3.BitVec("entry_" + r, 32) for r in arm.CALLEE_SAVED]))]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        found = {"x": value(self.x), "d": value(self.d), "argument": value(path.calls[0]),
                 "result": value(path.r["r0"]), "want": value(nearest)}
        text = (f"x = {found['x']:#010x}, _vorn_sqrt returns {found['d']:#018x}: passes "
                f"{found['argument']:#018x}; got {found['result']:#010x}, want {found['want']:#010x}")
        found["text"] = text
        return found, text
