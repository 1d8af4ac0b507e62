# SPDX-License-Identifier: MIT
"""What ppc64le's gl_sqrt owes, under the ELFv2 ABI: one call of _vorn_sqrt
with x exactly in f1 (a float in double format, as the FPRs hold one), r1
aligned and r2 the TOC; the double it returns narrowed to nearest, ties to
even (a NaN for a NaN), in f1; the FPSCR's exception bits as the plain form
leaves them, and a trap exactly where the plain form traps, with the bits
it reports (but after the call under NI, where the plain form's are the
core's own); r14-r31, f14-f31, cr2-cr4 and r1 kept; for every float x,
returned double and FPSCR on entry (rounding mode, NI, every exception
enabled or not, exception bits set) and from the host."""
import z3

import ieee
import symbolic
from ppc64le import fp_model as fp
from ppc64le import ops
from ppc64le import state as ppc

MODES = ["to nearest", "toward zero", "upward", "downward"]
KEPT = fp.EXCEPTIONS | 0xFF  # the exception bits and the controls
OWED = KEPT | fp.STATUS  # and FR, FI and FPRF, the plain form's by the same instruction on the same value
NAMES = [("FX", fp.FX), ("FEX", fp.FEX), ("VX", fp.VX), ("OX", fp.OX), ("UX", fp.UX), ("ZX", fp.ZX),
         ("XX", fp.XX), ("VXSNAN", fp.VXSNAN), ("VXIMZ", fp.VXIMZ), ("VXCVI", fp.VXCVI)]
ENABLE_NAMES = [("VE", fp.VE), ("OE", fp.OE), ("UE", fp.UE), ("ZE", fp.ZE), ("XE", fp.XE), ("NI", fp.NI)]


class Target:
    name = "ppc64le"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPSCR on entry (4 rounding "
              "modes, NI, each exception enabled or not, exception bits set), the precise or the ignore "
              "mode, and every FPSCR the host "
              "leaves: one call, with x exactly, r1 aligned and r2 the TOC; d narrowed to nearest, ties to "
              "even; the FPSCR's exception bits, FR, FI and FPRF the plain form's, and its traps, before the "
              "call and, but under NI, after it")
    assumed = (fp.ASSUMED + "; f1 holds x in double format, as the ABI passes a float; the host's "
               "_vorn_sqrt keeps the FPSCR's controls, r2, r14-r31, f14-f31 and cr2-cr4, and traps on no "
               "exception it leaves set")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.x = z3.BitVec("entry_x", 32)
        self.d = z3.BitVec("returned", 64)
        env, entry = self.executor.env, self.executor.entry_fpscr
        self.executor.assumptions.append(z3.BitVec("entry_f1", 64) == fp.widened(self.x))
        host = z3.BitVec("host_fpscr", 32)
        _, raised = fp.frsp(env, self.d)
        self.plain_after, self.plain_traps = fp.update(env, host, raised, True,
                                                       fp.status_of("single", env, host, self.d))
        self.entry = entry

    def obligations(self, paths, once=False):
        exact = fp.widened(self.x)
        nearest = fp.widened(z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32)))
        same = lambda a, b: a & OWED == b & OWED  # noqa: E731
        ni = fp.non_ieee(self.executor.env)  # the plain narrowing's bits and traps then the core's own
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            path.condition = self.executor.assumptions + path.condition
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if path.trap is not None and path.trap[0] == "before":
                queries.append((path, "traps before the call, where the plain form does not",
                                z3.BoolVal(False)))
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            at = len(self.executor.assumptions) + path.condition_at_call
            shared.add(queries, path, "calls _vorn_sqrt once, with x exactly",
                       z3.If(ieee.is_nan(self.x, 8), ieee.is_nan(path.calls[0], 11),
                             path.calls[0] == exact), at)
            shared.add(queries, path, "leaves the FPSCR as the plain form does before the call",
                       same(path.fpscr_at_calls[0], self.entry), at)
            if path.trap is not None:
                queries.append((path, "traps after the call where the plain narrowing does, with its bits",
                                z3.Or(ni, z3.And(self.plain_traps, same(path.trap[1], self.plain_after)))))
                continue
            if path.sp != ppc.STACK:
                failures.append("a path returns with the stack moved")
                continue
            result = path.f["f1"]
            kept = [path.r[r] == z3.BitVec("entry_" + r, 64) for r in ppc.CALLEE_SAVED]
            kept += [path.f[r] == z3.BitVec("entry_" + r, 64) for r in ppc.FP_CALLEE_SAVED]
            kept += [path.cr[i] == z3.BitVec(f"entry_cr{i}", 4) for i in ppc.CR_CALLEE_SAVED]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even",
                 z3.If(ieee.is_nan(self.d, 11),
                       z3.And(ieee.is_nan(result, 11), z3.Extract(28, 0, result) == 0), result == nearest)),
                (path, "keeps the callee-saved registers", z3.And(kept)),
                (path, "leaves the FPSCR as the plain form does after the call, and traps where it does",
                 z3.Or(ni, z3.And(z3.Not(self.plain_traps), same(path.fpscr, self.plain_after))))]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        bits = lambda w: " ".join(n for n, b in NAMES if w & b) or "none"  # noqa: E731
        entry, host = value(self.entry), value(z3.BitVec("host_fpscr", 32))
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        enabled = " ".join(n for n, b in ENABLE_NAMES if entry & b) or "nothing"
        found = {"x": value(self.x), "d": value(self.d), "fpscr": entry, "host": host,
                 "argument": value(path.calls[0]) if path.calls else None,
                 "trap": path.trap[0] if path.trap else "none",
                 "result": None if path.trap or not path.calls else value(path.f["f1"]),
                 "before": value(path.fpscr_at_calls[0]) & KEPT if path.calls else None,
                 "want": value(nearest), "after": value(path.trap[1] if path.trap else path.fpscr) & KEPT,
                 "plain_after": value(self.plain_after) & KEPT,
                 "ignore": z3.is_true(model.eval(self.executor.env.ignore, model_completion=True))}
        text = (f"x = {found['x']:#010x}, _vorn_sqrt returns {found['d']:#018x}, FPSCR {entry:#010x} "
                f"({MODES[entry & 3]}, {enabled} set{', the ignore mode' if found['ignore'] else ''}), "
                f"the host's {host:#010x}: ")
        if found["argument"] is not None:
            text += f"passes {found['argument']:#018x}; "
        if path.trap:
            text += f"traps {path.trap[0]} the call with {bits(found['after'])}; "
        elif found["result"] is not None:
            text += f"got {found['result']:#018x}, want {found['want']:#010x} in double format; "
        text += (f"the FPSCR {found['after']:#010x} ({bits(found['after'])}), the plain form's "
                 f"{found['plain_after']:#010x} ({bits(found['plain_after'])})")
        found["text"] = text
        return found, text
