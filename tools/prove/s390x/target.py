# SPDX-License-Identifier: MIT
"""What s390x's gl_sqrt owes, under the s390x ELF ABI: one call of
_vorn_sqrt with x widened exactly in f0 (a float is f0's left half), r15
aligned; the double it returns narrowed to nearest, ties to even (a NaN for
a NaN), in f0's left half; the FPC (flags, DXC) as the plain form leaves
it, and a trap exactly where the plain form traps, with the FPC it reports;
r6-r13, r15 and f8-f15 kept; for every float x, returned double and FPC on
entry (each rounding mode, each exception's mask set or not, any flags and
DXC) and from the host."""
import z3

import ieee
import symbolic
from s390x import fp_model as fp
from s390x import ops
from s390x import state as s390

MODES = {0: "to nearest", 1: "toward zero", 2: "upward", 3: "downward", 7: "prepare for shorter precision"}
NAMES = [("invalid", fp.INVALID), ("overflow", fp.OVERFLOW), ("underflow", fp.UNDERFLOW),
         ("inexact", fp.INEXACT)]


def _names(byte):
    return " ".join(n for n, b in NAMES if byte & b) or "none"


class Target:
    name = "s390x"
    proves = ("for every float x, every double d _vorn_sqrt returns, every FPC on entry (5 rounding "
              "modes, each exception's mask set or not, any flags and DXC) and every FPC the host leaves: "
              "one call, with x exactly and r15 aligned; d narrowed to nearest, ties to even; the FPC the "
              "plain form's, and its traps, before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps the FPC's masks and rounding mode, r6-r13, r15 "
               "and f8-f15")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.x = z3.Extract(63, 32, z3.BitVec("entry_f0", 64))
        self.d = z3.BitVec("returned", 64)
        env, entry = self.executor.env, self.executor.entry_fpc
        self.entry = entry
        wide, raised = fp.ldebr(env, self.x)
        self.before, self.traps_before = fp.update(env, entry, raised)
        self.wide = wide
        host = z3.BitVec("host_fpc", 32)
        _, raised = fp.ledbr(env, self.d)
        self.after, self.traps_after = fp.update(env, host, raised)

    def obligations(self, paths, once=False):
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            path.condition = self.executor.assumptions + path.condition
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if path.trap is not None and path.trap[0] == "before":
                queries.append((path, "traps before the call where the plain widening does, with its FPC",
                                z3.And(self.traps_before, path.trap[1] == self.before)))
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            at = len(self.executor.assumptions) + path.condition_at_call
            shared.add(queries, path, "calls _vorn_sqrt once, with x exactly",
                       z3.If(ieee.is_nan(self.x, 8), ieee.is_nan(path.calls[0], 11),
                             path.calls[0] == self.wide), at)
            shared.add(queries, path, "leaves the FPC as the plain widening does before the call, and traps "
                       "where it does",
                       z3.And(z3.Not(self.traps_before), path.fpc_at_calls[0] == self.before), at)
            if path.trap is not None:
                queries.append((path, "traps after the call where the plain narrowing does, with its FPC",
                                z3.And(self.traps_after, path.trap[1] == self.after)))
                continue
            if path.sp != s390.STACK:
                failures.append("a path returns with the stack moved")
                continue
            result = z3.Extract(63, 32, path.f["%f0"])
            kept = [path.r[r] == z3.BitVec("entry_" + r[1:], 64) for r in s390.CALLEE_SAVED]
            kept += [path.f[r] == z3.BitVec("entry_" + r[1:], 64) for r in s390.FP_CALLEE_SAVED]
            queries += [
                (path, "returns the double narrowed to nearest, ties to even",
                 z3.If(ieee.is_nan(self.d, 11), ieee.is_nan(result, 8), result == nearest)),
                (path, "keeps the callee-saved registers", z3.And(kept)),
                (path, "leaves the FPC as the plain narrowing does after the call, and traps where it does",
                 z3.And(z3.Not(self.traps_after), path.fpc == self.after))]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        entry, host = value(self.entry), value(z3.BitVec("host_fpc", 32))
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        end = path.trap[1] if path.trap else path.fpc
        found = {"x": value(self.x), "d": value(self.d), "fpc": entry, "host": host,
                 "argument": value(path.calls[0]) if path.calls else None,
                 "before": value(path.fpc_at_calls[0]) if path.calls else None,
                 "trap": path.trap[0] if path.trap else "none",
                 "result": None if path.trap or not path.calls else value(z3.Extract(63, 32, path.f["%f0"])),
                 "want": value(nearest), "after": value(end)}
        plain = value(self.before if path.trap and path.trap[0] == "before" else self.after)
        mode = MODES.get(entry & 7, "reserved")
        text = (f"x = {found['x']:#010x}, _vorn_sqrt returns {found['d']:#018x}, FPC {entry:#010x} "
                f"({mode}, masks {_names(entry >> 24)}), the host's {host:#010x}: ")
        if found["argument"] is not None:
            text += f"passes {found['argument']:#018x}; "
        if path.trap:
            text += f"traps {path.trap[0]} the call; "
        elif found["result"] is not None:
            text += f"got {found['result']:#010x}, want {found['want']:#010x}; "
        text += f"the FPC {found['after']:#010x}, the plain form's {plain:#010x}"
        found["text"] = text
        return found, text
