# SPDX-License-Identifier: MIT
"""What x86-64's gl_sqrt owes, for every float x, every double the host's
_vorn_sqrt returns and every MXCSR setting: one call of _vorn_sqrt, with x
exactly and the stack aligned as the ABI says; the result the double
narrowed to nearest, ties to even (a NaN for a NaN); before the call the
flags of the plain widening, after it those of the plain narrowing, and a
trap exactly where the plain form traps, with the flags it reports."""
import z3

import contract
from x86_64 import fp_model as sse
from x86_64 import ops
from x86_64 import state as cpu

ROUNDING = ["to nearest", "downward", "upward", "toward zero"]


class Target(contract.Sticky, contract.Contract):
    """x86-64: bits, flags and traps, in every MXCSR setting."""

    name = "x86-64"
    proves = ("for every float x, every double d _vorn_sqrt returns and every MXCSR setting "
              "(4 rounding modes, FTZ, DAZ, each exception masked or not): one call, with x "
              "exactly and the stack aligned as the ABI says; d narrowed to nearest, ties to even; "
              "the plain form's flags and traps before and after the call")
    assumed = ("the host's _vorn_sqrt keeps MXCSR's controls and the callee-saved registers (it may "
               "write anything below the stack pointer)")
    EXECUTOR, ABI, FLAGS = ops.Executor, cpu.ABI, sse.FLAGS

    def __init__(self, image, outside):
        super().__init__(image, outside)
        env = self.executor.env
        self.widening, self.narrowing = sse.cvtss2sd(env, self.x), sse.cvtsd2ss(env, self.d)

    def trapped_before(self, path):
        return ("traps before the call where the plain widening does, with its flags",
                z3.And(self.widening.trap, self.same_flags(path.trap[1], self.widening.flags)))

    def at_call(self, path):
        return [("raises the plain widening's flags before the call, and traps where it does",
                 z3.And(z3.Not(self.widening.trap),
                        self.same_flags(path.raised["before"], self.widening.flags)))]

    def trapped_after(self, path):
        return ("traps after the call where the plain narrowing does, with its flags",
                z3.And(self.narrowing.trap, self.same_flags(path.trap[1], self.narrowing.flags)))

    def at_return(self, path):
        return [("raises the plain narrowing's flags after the call, and traps where it does",
                 z3.And(z3.Not(self.narrowing.trap),
                        self.same_flags(path.raised["after"], self.narrowing.flags)))]

    def describe(self, model, path, found):
        word = found["mxcsr"] = model.eval(self.executor.env.controls(), model_completion=True).as_long()
        found.update(self.sticky_facts(model, path, self.widening.flags, self.narrowing.flags))
        env = ROUNDING[word >> 13 & 3] + (", FTZ" if word & 0x8000 else "") + (", DAZ" if word & 0x40 else "")
        head = contract.inputs(found, env, f"unmasked {self.names(~word >> 7 & 0x3F)} (MXCSR {word:#06x})")
        return self.sticky_text(head, found)
