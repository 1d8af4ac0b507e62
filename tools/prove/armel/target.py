# SPDX-License-Identifier: MIT
"""What armel's gl_sqrt owes, under the soft-float ABI: one call of
_vorn_sqrt with x exactly in r0 and r1, and the double it returns narrowed
to nearest, ties to even (a NaN for a NaN), in r0; r4-r11 and sp kept. For
every float x and returned double: soft float has one rounding mode and no
flags, and its conversions are libgcc's, taken at their contract."""
import contract
from armel import fp_model as fp
from armel import ops
from armel import state as arm


class Target(contract.Contract):
    name = "armel"
    proves = ("for every float x and every double d _vorn_sqrt returns: one call, with x exactly and sp "
              "as the ABI says; d narrowed to nearest, ties to even (soft float: one rounding mode, "
              "no flags)")
    assumed = (fp.ASSUMED + "; each keeps r4-r11 and sp; the host's _vorn_sqrt keeps r4-r11 and sp")
    EXECUTOR, ABI = ops.Executor, arm.ABI

    def describe(self, model, path, found):
        got = contract.got(found["result"], found["want"])
        return contract.counterexample(contract.inputs(found), found["argument"], got)
