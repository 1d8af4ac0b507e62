# SPDX-License-Identifier: MIT
"""What riscv64's gl_sqrt owes, under the lp64d ABI: one call of _vorn_sqrt
with x exactly in fa0, and the double it returns narrowed to nearest, ties
to even (a NaN for a NaN), NaN-boxed in fa0; fflags as the plain form
leaves them, at the call and at the return; s0-s11, sp and fs0-fs11 kept;
for every float x (every value of fa0: one not NaN-boxed reads as the
canonical NaN), returned double, frm rounding mode, fflags on entry and
flags the host leaves."""
import z3

import contract
from riscv64 import fp_model as fp
from riscv64 import ops
from riscv64 import state as rv

FLAG_NAMES = [("NV", fp.NV), ("DZ", fp.DZ), ("OF", fp.OF), ("UF", fp.UF), ("NX", fp.NX)]
MODES = ["to nearest", "toward zero", "downward", "upward", "to nearest, ties away"]
FRM = contract.Control("frm", "d", lambda w: w, MODES)


class Target(contract.Cumulative, contract.Contract):
    name = "riscv64"
    proves = ("for every value of fa0 (a float, NaN-boxed or not), every double d _vorn_sqrt returns, every "
              "frm rounding mode and all fflags on entry and from the host: one call, with x exactly and sp "
              "as the ABI says; d narrowed to nearest, ties to even, NaN-boxed; fflags the plain form's "
              "before and after the call")
    assumed = (fp.ASSUMED + "; the host's _vorn_sqrt keeps frm, s0-s11, sp and fs0-fs11, and leaves fflags "
               "as a function of its argument and the flags it is given")
    EXECUTOR, ABI, FLAGS, LABEL, TABLE = ops.Executor, rv.ABI, "fflags", "fflags", FLAG_NAMES

    def __init__(self, image, outside):
        super().__init__(image, outside)
        self.register = self.x  # all of fa0: the float NaN-boxed, or not
        self.x = fp.unbox(self.register)
        self.entry, self.host = z3.BitVec("entry_fflags", 5), z3.BitVec("host_fflags", 5)
        env = self.executor.env
        self.plain_before = self.entry | fp.fcvt_d_s(env, self.register)[1]
        self.plain_after = self.host | fp.fcvt_s_d(env, self.d)[1]

    def returned(self, path):
        result = self.result(path)
        return ("returns the double narrowed to nearest, ties to even, NaN-boxed",
                z3.And(z3.Extract(63, 32, result) == 0xFFFFFFFF,
                       contract.returned_nearest(self.d, z3.Extract(31, 0, result),
                                                 contract.narrowed(self.d))))

    def describe(self, model, path, found):
        found["x"] = model.eval(self.register, model_completion=True).as_long()
        found["frm"] = model.eval(self.executor.frm, model_completion=True).as_long()
        flags = self.flag_facts(model, path, found)
        frm = FRM.describe(found["frm"])
        head = f"fa0 = {found['x']:#018x}, _vorn_sqrt returns {found['d']:#018x}, {frm}"
        got = contract.got(found["result"], found["want"], 18, " boxed")
        return contract.counterexample(head, found["argument"], got, flags)
