# SPDX-License-Identifier: MIT
"""What i686's gl_sqrt owes, for every float x, every 80-bit value the
host leaves in st(0) and every x87 control word: one call of _vorn_sqrt,
with x exactly; the result st(0) narrowed once to the nearest float, ties
to even (a NaN for a NaN and for an encoding the x87 rejects), returned in
st(0) as a float; the status flags of the plain form, (float)_vorn_sqrt(
(double)x), before the call and after it (there, the narrowing's and the
load of the float returned), and a trap exactly where it traps, with
those flags."""
import z3

import ieee
import symbolic
from i686 import fp_model as x87
from i686 import ops
from i686 import state as cpu

ROUNDING = ["to nearest", "downward", "upward", "toward zero"]
PRECISION = {0: "24-bit", 2: "53-bit", 3: "64-bit"}


def _same_flags(got, want):
    return z3.And([got.get(f, z3.BoolVal(False)) == want[f] for f in x87.FLAGS])


def _union(*flag_sets):
    return {f: z3.Or([s[f] for s in flag_sets]) for f in x87.FLAGS}


def _trap(env, flags):
    return z3.Or([z3.And(flags[f], z3.Not(env.masks[f])) for f in x87.FLAGS])


class Target:
    name = "i686"
    proves = ("for every float x, every 80-bit value _vorn_sqrt leaves in st(0) and every x87 control "
              "word (4 rounding controls, 3 precisions, each exception masked or not): one call, with x "
              "exactly and the stack as the ABI says; st(0) narrowed once to nearest, ties to even; the "
              "plain form's status flags and traps before and after the call")
    assumed = ("the host's _vorn_sqrt keeps the control word and ebx, ebp, esi, edi (it may write "
               "anything below esp); no exception is pending on entry")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        env = self.executor.env
        self.x = z3.BitVec("entry_x", 32)
        self.d = z3.BitVec("returned", 80)
        loaded, load_flags = x87.fld(env, self.x)
        self.argument, store_flags = x87.fst(env, loaded, 11)
        self.before = _union(load_flags, store_flags)
        # After the call: the plain narrowing's flags, then those of loading
        # the float returned into st(0), as the ABI has it (DE where it is
        # subnormal): here the nearest, which in a directed mode the plain
        # form's narrowing is not.
        _, narrow_flags = x87.fst(env, self.d, 8)
        nearest = x87.fst(x87.Env.of_cw(0x037F), self.d, 8)[0]  # to nearest, ties to even
        self.want, reload_flags = x87.fld(env, nearest)
        self.after_trap = _trap(env, narrow_flags)  # at the reload, with the narrowing's flags
        self.narrow_flags, self.reload_flags = narrow_flags, reload_flags

    def obligations(self, paths, once=False):
        env = self.executor.env
        failures, queries = [], []
        before_trap = _trap(env, self.before)
        after_flags = _union(self.narrow_flags, self.reload_flags)
        at_call = symbolic.AtCall(once)
        for path in paths:
            path.condition = self.executor.assumptions + path.condition
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if path.trap is not None and path.trap[0] == "before":
                queries.append((path, "traps before the call where the plain form does, with its flags",
                                z3.And(before_trap, _same_flags(path.trap[1], self.before))))
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            shared = len(self.executor.assumptions) + path.condition_at_call
            at_call.add(queries, path, "calls _vorn_sqrt once, with x exactly",
                        z3.If(ieee.is_nan(self.x, 8), ieee.is_nan(path.calls[0], 11),
                              path.calls[0] == self.argument), shared)
            at_call.add(queries, path,
                        "raises the plain form's flags before the call, and traps where it does",
                        z3.And(z3.Not(before_trap), _same_flags(path.raised["before"], self.before)), shared)
            if path.trap is not None:
                # the plain form traps at its reload with the narrowing's flags, or
                # in the caller with the reload's too
                want = z3.If(self.after_trap, _same_flags(path.trap[1], self.narrow_flags),
                             z3.And(_trap(env, after_flags), _same_flags(path.trap[1], after_flags)))
                queries.append((path, "traps after the call where the plain form does, with its flags", want))
                continue
            if symbolic_value(path.regs["rsp"]) != cpu.STACK + 4:
                failures.append("a path returns with the stack moved")
                continue
            if len(path.fpu) != 1:
                failures.append(f"a path returns with {len(path.fpu)} x87 registers in use")
                continue
            result = path.fpu[0]
            nan = x87.kind(result)["nan"]
            d = x87.kind(self.d)
            queries += [
                (path, "returns st(0) narrowed once to nearest, ties to even, as a float",
                 z3.If(z3.Or(d["nan"], d["invalid"]), nan, result == self.want)),
                (path, "raises the plain form's flags after the call, and traps where it does",
                 z3.And(z3.Not(self.after_trap), z3.Not(_trap(env, after_flags)),
                        _same_flags(path.raised["after"], after_flags))),
                (path, "keeps the callee-saved registers",
                 z3.And([z3.Extract(31, 0, path.regs[r]) == z3.Extract(31, 0, z3.BitVec("entry_" + r, 64))
                         for r in cpu.CALLEE_SAVED]))]
        return failures, queries

    def explain(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()
        true = lambda t: z3.is_true(model.eval(t, model_completion=True))
        bits = lambda flags: sum(1 << i for i, f in enumerate(x87.FLAGS)
                                 if true(flags.get(f, z3.BoolVal(False))))
        names = lambda word: "+".join(f for i, f in enumerate(x87.FLAGS) if word >> i & 1) or "none"
        env = self.executor.env
        rc, pc = value(env.rc), value(env.pc)
        masks = sum(1 << i for i, f in enumerate(x87.FLAGS) if true(env.masks[f]))
        trapped = path.trap is not None
        returned = path.fpu[0] if not trapped and len(path.fpu) == 1 else None
        to_float = lambda t: value(x87.fst(x87.Env.of_cw(0x037F), t, 8)[0])
        after_flags = _union(self.narrow_flags, self.reload_flags)
        found = {"x": value(self.x), "d": value(self.d), "cw": 0x40 | masks | pc << 8 | rc << 10,
                 "argument": value(path.calls[0]) if path.calls else None,
                 "result": to_float(returned) if returned is not None else None,
                 "want": to_float(self.want), "trap": path.trap[0] if trapped else "none",
                 "trap_flags": bits(path.trap[1]) if trapped else 0,
                 "before": bits(path.raised["before"]), "after": bits(path.raised["after"]),
                 "plain_before": bits(self.before), "plain_after": bits(after_flags)}
        text = (f"x = {found['x']:#010x}, _vorn_sqrt leaves {found['d']:#022x}, {ROUNDING[rc]}, "
                f"{PRECISION.get(pc, 'reserved')} precision, unmasked {names(~masks & 0x3F)} "
                f"(control word {found['cw']:#06x}): ")
        if found["argument"] is not None:
            text += f"passes {found['argument']:#018x}; "
        if trapped:
            text += f"traps {found['trap']} the call reporting {names(found['trap_flags'])}; "
        elif found["result"] is not None:
            text += f"got {found['result']:#010x}, want {found['want']:#010x}; "
        text += (f"raised {names(found['before'])} before the call, {names(found['after'])} after it; "
                 f"the plain form {names(found['plain_before'])}, {names(found['plain_after'])}")
        found["text"] = text
        return found, text


def symbolic_value(term):
    term = z3.simplify(term)
    return term.as_long() if z3.is_bv_value(term) else None
