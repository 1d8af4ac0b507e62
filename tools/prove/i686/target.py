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

import contract
from i686 import fp_model as x87
from i686 import ops
from i686 import state as cpu

ROUNDING = ["to nearest", "downward", "upward", "toward zero"]
PRECISION = {0: "24-bit", 2: "53-bit", 3: "64-bit"}
NEAREST = x87.Env.of_cw(0x037F)  # to nearest, ties to even


def _union(*flag_sets):
    return {f: z3.Or([s[f] for s in flag_sets]) for f in x87.FLAGS}


def _trap(env, flags):
    return z3.Or([z3.And(flags[f], z3.Not(env.masks[f])) for f in x87.FLAGS])


class Target(contract.Sticky, contract.Contract):
    name = "i686"
    proves = ("for every float x, every 80-bit value _vorn_sqrt leaves in st(0) and every x87 control "
              "word (4 rounding controls, 3 precisions, each exception masked or not): one call, with x "
              "exactly and the stack as the ABI says; st(0) narrowed once to nearest, ties to even; the "
              "plain form's status flags and traps before and after the call")
    assumed = ("the host's _vorn_sqrt keeps the control word and ebx, ebp, esi, edi (it may write "
               "anything below esp); no exception is pending on entry")
    EXECUTOR, ABI, FLAGS = ops.Executor, cpu.ABI, x87.FLAGS

    def __init__(self, image, outside):
        super().__init__(image, outside)
        env = self.executor.env
        self.x = z3.BitVec("entry_x", 32)  # on the stack
        self.d = z3.BitVec("returned", 80)
        loaded, load_flags = x87.fld(env, self.x)
        self.exact, store_flags = x87.fst(env, loaded, 11)
        self.before = _union(load_flags, store_flags)
        # After the call: the plain narrowing's flags, then those of loading
        # the float returned into st(0), as the ABI has it (DE where it is
        # subnormal): here the nearest, which in a directed mode the plain
        # form's narrowing is not.
        _, narrow_flags = x87.fst(env, self.d, 8)
        nearest = x87.fst(NEAREST, self.d, 8)[0]
        self.want, reload_flags = x87.fld(env, nearest)
        self.after_trap = _trap(env, narrow_flags)  # at the reload, with the narrowing's flags
        self.narrow_flags, self.after_flags = narrow_flags, _union(narrow_flags, reload_flags)
        self.before_trap = _trap(env, self.before)

    def trapped_before(self, path):
        return ("traps before the call where the plain form does, with its flags",
                z3.And(self.before_trap, self.same_flags(path.trap[1], self.before)))

    def at_call(self, path):
        return [("raises the plain form's flags before the call, and traps where it does",
                 z3.And(z3.Not(self.before_trap), self.same_flags(path.raised["before"], self.before)))]

    def trapped_after(self, path):
        # the plain form traps at its reload with the narrowing's flags, or
        # in the caller with the reload's too
        env = self.executor.env
        return ("traps after the call where the plain form does, with its flags",
                z3.If(self.after_trap, self.same_flags(path.trap[1], self.narrow_flags),
                      z3.And(_trap(env, self.after_flags), self.same_flags(path.trap[1], self.after_flags))))

    def returns_badly(self, path):
        if len(path.fpu) != 1:
            return f"a path returns with {len(path.fpu)} x87 registers in use"
        return None

    def result(self, path):
        return path.fpu[0] if len(path.fpu) == 1 else None

    def returned(self, path):
        d = x87.kind(self.d)
        return ("returns st(0) narrowed once to nearest, ties to even, as a float",
                z3.If(z3.Or(d["nan"], d["invalid"]), x87.kind(self.result(path))["nan"],
                      self.result(path) == self.want))

    def at_return(self, path):
        env = self.executor.env
        return [("raises the plain form's flags after the call, and traps where it does",
                 z3.And(z3.Not(self.after_trap), z3.Not(_trap(env, self.after_flags)),
                        self.same_flags(path.raised["after"], self.after_flags)))]

    def facts(self, model, path):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        to_float = lambda t: value(x87.fst(NEAREST, t, 8)[0])  # noqa: E731
        returned = self.result(path) if path.trap is None else None
        return {"x": value(self.x), "d": value(self.d),
                "argument": value(path.calls[0]) if path.calls else None,
                "result": to_float(returned) if returned is not None else None, "want": to_float(self.want)}

    def describe(self, model, path, found):
        env = self.executor.env
        rc, pc = (model.eval(t, model_completion=True).as_long() for t in (env.rc, env.pc))
        masks = sum(1 << i for i, f in enumerate(x87.FLAGS)
                    if z3.is_true(model.eval(env.masks[f], model_completion=True)))
        found["cw"] = 0x40 | masks | pc << 8 | rc << 10
        found.update(self.sticky_facts(model, path, self.before, self.after_flags))
        head = (f"x = {found['x']:#010x}, _vorn_sqrt leaves {found['d']:#022x}, {ROUNDING[rc]}, "
                f"{PRECISION.get(pc, 'reserved')} precision, unmasked {self.names(~masks & 0x3F)} "
                f"(control word {found['cw']:#06x})")
        return self.sticky_text(head, found)
