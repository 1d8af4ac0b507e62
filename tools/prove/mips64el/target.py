# SPDX-License-Identifier: MIT
"""What mips64el's gl_sqrt owes, under the n64 ABI: one call of _vorn_sqrt
(through its GOT slot, t9 its address) with x widened exactly in f12, sp
as the ABI says; the double it returns narrowed to nearest, ties to even
(a NaN for a NaN), in f0's low word; s0-s7, gp, s8, sp and f24-f31 kept;
for every float x, returned double and FCSR rounding mode and FS. The
bits alone: the flags are not proven (fp_model.py says why)."""
import contract
from mips64el import fp_model as fp
from mips64el import ops
from mips64el import state as mips

MODES = ["to nearest", "toward zero", "upward", "downward"]
FCSR = contract.Control("FCSR", "#010x", lambda w: w & 3, MODES, [(24, "FS")])


class Target(contract.Contract):
    name = "mips64el"
    proves = ("for every float x, every double d _vorn_sqrt returns and every FCSR rounding mode and FS: one "
              "call, with x exactly and sp as the ABI says; d narrowed to nearest, ties to even (the bits "
              "alone)")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps the FCSR, s0-s7, gp, s8, sp and f24-f31")
    EXECUTOR, ABI = ops.Executor, mips.ABI

    def describe(self, model, path, found):
        found["fcsr"] = model.eval(self.executor.fcsr, model_completion=True).as_long()
        head = contract.inputs(found, FCSR.describe(found["fcsr"]))
        text = contract.counterexample(head, found["argument"], contract.got(found["result"], found["want"]))
        found["unlike_qemu"] = fp.unlike_qemu(model, getattr(path, "choices", ()))
        return text + "".join(f"; {what}" for what in found["unlike_qemu"])
