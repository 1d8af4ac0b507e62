# SPDX-License-Identifier: MIT
"""What AArch64's gl_sqrt owes: one call of _vorn_sqrt with x exactly, and
the double it returns narrowed to nearest, ties to even (a NaN for a NaN);
FPSR's cumulative flags as the plain form leaves them, at the call and at
the return; for every float x, returned double, FPCR value, FPSR's flags on
entry and flags the host leaves."""
import z3

import ieee
import symbolic
from aarch64 import fp_model as fp
from aarch64 import ops
from aarch64 import state as a64


FLAG_NAMES = [("IOC", fp.IOC), ("DZC", fp.DZC), ("OFC", fp.OFC), ("UFC", fp.UFC), ("IXC", fp.IXC),
              ("IDC", fp.IDC)]


class Target:
    name = "aarch64"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPCR value (4 rounding "
              "modes, FZ, DN) and all FPSR flags on entry and from the host: one call, with x "
              "exactly; d narrowed to nearest, ties to even; FPSR's cumulative flags the plain "
              "form's before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps FPCR, x19-x29, sp and d8-d15, and "
               "leaves FPSR's flags as a function of its argument and the flags it is given; "
               "the hardware narrows a NaN to a NaN and raises the flags the model says")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.x = z3.Extract(31, 0, z3.BitVec("entry_v0", 128))
        self.d = z3.BitVec("returned", 64)

    def obligations(self, paths, once=False):
        """ONCE: what holds at the call proved once for the paths it forks
        into after it, on what they share up to it."""
        x, d = self.x, self.d
        exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, ieee.F32), ieee.F64))
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(d, ieee.F64), ieee.F32))
        entry, host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        plain_before = entry | fp.fcvt_widen(self.executor.env, x)[1]
        plain_after = host | fp.fcvt_narrow(self.executor.env, d)[1]
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            path.condition = self.executor.assumptions + path.condition
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            if path.sp != a64.STACK:
                failures.append("a path returns with the stack moved")
                continue
            at_call = [
                ("calls _vorn_sqrt once, with x exactly",
                 z3.If(ieee.is_nan(x, 8), ieee.is_nan(path.calls[0], 11), path.calls[0] == exact)),
                ("raises the plain form's flags before the call", path.fpsr_at_calls[0] == plain_before)]
            for what, goal in at_call:
                shared.add(queries, path, what, goal, len(self.executor.assumptions) + path.condition_at_call)
            result = z3.Extract(31, 0, path.v[0])
            kept = [path.x[r] == z3.BitVec("entry_" + r, 64) for r in a64.CALLEE_SAVED]
            kept += [z3.Extract(63, 0, path.v[i]) == z3.Extract(63, 0, z3.BitVec(f"entry_v{i}", 128))
                     for i in range(8, 16)]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even",
                 z3.If(ieee.is_nan(d, 11), ieee.is_nan(result, 8), result == nearest)),
                (path, "keeps the callee-saved registers", z3.And(kept)),
                (path, "raises the plain form's flags after the call", path.fpsr == plain_after)]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()
        fpcr = value(self.executor.fpcr)
        flags = lambda t: " ".join(n for n, b in FLAG_NAMES if value(t) & b) or "none"
        entry, host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        env = self.executor.env
        found = {"x": value(self.x), "d": value(self.d), "fpcr": fpcr,
                 "argument": value(path.calls[0]), "result": value(z3.Extract(31, 0, path.v[0])),
                 "want": value(z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64),
                                                         ieee.F32))),
                 "entry": value(entry), "host": value(host), "after": value(path.fpsr),
                 "before": value(path.fpsr_at_calls[0]) if path.fpsr_at_calls else None}
        mode = ["to nearest", "upward", "downward", "toward zero"][fpcr >> 22 & 3]
        text = (f"x = {found['x']:#010x}, _vorn_sqrt returns {found['d']:#018x}, FPCR "
                f"{fpcr:#x} ({mode}{', FZ' if fpcr >> 24 & 1 else ''}{', DN' if fpcr >> 25 & 1 else ''}): "
                f"passes {found['argument']:#018x}; got {found['result']:#010x}, want {found['want']:#010x}; "
                f"FPSR's flags on entry {flags(entry)}, left by the host {flags(host)}; at the call "
                f"{flags(path.fpsr_at_calls[0]) if path.fpsr_at_calls else 'none'}, want "
                f"{flags(entry | fp.fcvt_widen(env, self.x)[1])}; at the return {flags(path.fpsr)}, "
                f"want {flags(host | fp.fcvt_narrow(env, self.d)[1])}")
        found["text"] = text
        return found, text
