# SPDX-License-Identifier: MIT
"""What 32-bit Arm's gl_sqrt owes, under the hard-float ABI: one call of
_vorn_sqrt with x exactly in d0, and the double it returns narrowed to
nearest, ties to even (a NaN for a NaN), in s0; FPSCR's cumulative flags
as the plain form leaves them, at the call and at the return; r4-r11,
sp and d8-d15 kept; for every float x, returned double, FPSCR control
value (RMode, FZ, DN), FPSCR's flags on entry and flags the host leaves."""
import z3

import ieee
import symbolic
from armhf import fp_model as fp
from armhf import ops
from armhf import state as arm

FLAG_NAMES = [("IOC", fp.IOC), ("DZC", fp.DZC), ("OFC", fp.OFC), ("UFC", fp.UFC), ("IXC", fp.IXC),
              ("IDC", fp.IDC)]
MODES = ["to nearest", "upward", "downward", "toward zero"]


class Target:
    name = "armhf"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPSCR control value (4 "
              "rounding modes, FZ, DN) and all FPSCR flags on entry and from the host: one call, with x "
              "exactly and sp as the ABI says; d narrowed to nearest, ties to even; FPSCR's cumulative "
              "flags the plain form's before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps FPSCR's controls, r4-r11, sp and d8-d15, and "
               "leaves FPSCR's flags as a function of its argument and the flags it is given")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.x = z3.Extract(31, 0, z3.BitVec("entry_d0", 64))
        self.d = z3.BitVec("returned", 64)
        entry, host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        env = self.executor.env
        self.plain_before = entry | fp.fcvt_widen(env, self.x)[1]
        self.plain_after = host | fp.fcvt_narrow(env, self.d)[1]
        # The flags' byte holds the six flags alone.
        self.executor.assumptions += [entry & 0x60 == 0, host & 0x60 == 0]

    def obligations(self, paths, once=False):
        """ONCE: what holds at the call proved once for the paths it forks
        into after it, on what they share up to it."""
        x, d = self.x, self.d
        exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, ieee.F32), ieee.F64))
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(d, ieee.F64), ieee.F32))
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            path.condition = self.executor.assumptions + path.condition
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            if path.sp != arm.STACK:
                failures.append("a path returns with the stack moved")
                continue
            at_call = [
                ("calls _vorn_sqrt once, with x exactly",
                 z3.If(ieee.is_nan(x, 8), ieee.is_nan(path.calls[0], 11), path.calls[0] == exact)),
                ("raises the plain form's flags before the call",
                 path.fpsr_at_calls[0] == self.plain_before)]
            for what, goal in at_call:
                shared.add(queries, path, what, goal, len(self.executor.assumptions) + path.condition_at_call)
            result = z3.Extract(31, 0, path.d[0])
            kept = [path.r[r] == z3.BitVec("entry_" + r, 32) for r in arm.CALLEE_SAVED]
            kept += [path.d[i] == z3.BitVec(f"entry_d{i}", 64) for i in range(8, 16)]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even",
                 z3.If(ieee.is_nan(d, 11), ieee.is_nan(result, 8), result == nearest)),
                (path, "keeps the callee-saved registers", z3.And(kept)),
                (path, "raises the plain form's flags after the call", path.fpsr == self.plain_after)]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()
        fpscr = value(self.executor.fpscr)
        flags = lambda t: " ".join(n for n, b in FLAG_NAMES if value(t) & b) or "none"
        entry, host = z3.BitVec("entry_fpsr", 8), z3.BitVec("host_fpsr", 8)
        found = {"x": value(self.x), "d": value(self.d), "fpscr": fpscr,
                 "argument": value(path.calls[0]), "result": value(z3.Extract(31, 0, path.d[0])),
                 "want": value(z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64),
                                                         ieee.F32))),
                 "entry": value(entry), "host": value(host), "after": value(path.fpsr),
                 "before": value(path.fpsr_at_calls[0])}
        text = (f"x = {found['x']:#010x}, _vorn_sqrt returns {found['d']:#018x}, FPSCR "
                f"{fpscr:#x} ({MODES[fpscr >> 22 & 3]}{', FZ' if fpscr >> 24 & 1 else ''}"
                f"{', DN' if fpscr >> 25 & 1 else ''}): passes {found['argument']:#018x}; got "
                f"{found['result']:#010x}, want {found['want']:#010x}; FPSCR's flags on entry "
                f"{flags(entry)}, left by the host {flags(host)}; at the call "
                f"{flags(path.fpsr_at_calls[0])}, want {flags(self.plain_before)}; at the return "
                f"{flags(path.fpsr)}, want {flags(self.plain_after)}")
        found["text"] = text
        return found, text
