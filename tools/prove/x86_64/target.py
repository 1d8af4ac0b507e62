# SPDX-License-Identifier: MIT
"""What x86-64's gl_sqrt owes, for every float x, every double the host's
_vorn_sqrt returns and every MXCSR setting: one call of _vorn_sqrt, with x
exactly and the stack aligned as the ABI says; the result the double
narrowed to nearest, ties to even (a NaN for a NaN); before the call the
flags of the plain widening, after it those of the plain narrowing, and a
trap exactly where the plain form traps, with the flags it reports."""
import z3

import ieee
import symbolic
from x86_64 import fp_model as sse
from x86_64 import ops
from x86_64 import state as cpu

ROUNDING = ["to nearest", "downward", "upward", "toward zero"]


def _same_flags(got, want):
    return z3.And([got.get(f, z3.BoolVal(False)) == want[f] for f in sse.FLAGS])


class Property:
    """The plain form, (float)_vorn_sqrt((double)x), and what gl_sqrt owes it."""

    def __init__(self, env):
        self.x = z3.BitVec("entry_xmm0", 128)
        self.d = z3.BitVec("returned", 64)
        x32 = z3.Extract(31, 0, self.x)
        self.x32 = x32
        self.widening = sse.cvtss2sd(env, x32)
        self.narrowing = sse.cvtsd2ss(env, self.d)
        exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x32, ieee.F32), ieee.F64))
        self.argument_ok = lambda a: z3.If(ieee.is_nan(x32, 8), ieee.is_nan(a, 11), a == exact)
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, ieee.F64), ieee.F32))
        self.result_ok = lambda r: z3.If(ieee.is_nan(self.d, 11), ieee.is_nan(r, 8), r == nearest)

    def obligations(self, path):
        """(what, term) pairs that must hold on a finished path."""
        before, after = path.raised["before"], path.raised["after"]
        if path.trap is not None and path.trap[0] == "before":
            return [("traps before the call where the plain widening does, with its flags",
                     z3.And(self.widening.trap, _same_flags(path.trap[1], self.widening.flags)))]
        items = [("calls _vorn_sqrt once, with x exactly", self.argument_ok(path.calls[0])),
                 ("raises the plain widening's flags before the call, and traps where it does",
                  z3.And(z3.Not(self.widening.trap), _same_flags(before, self.widening.flags)))]
        if path.trap is not None:
            items.append(("traps after the call where the plain narrowing does, with its flags",
                          z3.And(self.narrowing.trap, _same_flags(path.trap[1], self.narrowing.flags))))
            return items
        result = z3.Extract(31, 0, path.xmm[0])
        items += [("returns the double narrowed to nearest, ties to even", self.result_ok(result)),
                  ("raises the plain narrowing's flags after the call, and traps where it does",
                   z3.And(z3.Not(self.narrowing.trap), _same_flags(after, self.narrowing.flags))),
                  ("keeps the callee-saved registers",
                   z3.And([path.regs[r] == z3.BitVec("entry_" + r, 64) for r in cpu.CALLEE_SAVED]))]
        return items


def facts(model, env, prop, path):
    """A counterexample as numbers: the inputs, what the code does, what it owes."""
    def value(term):
        return model.eval(term, model_completion=True).as_long()

    def true(term):
        return z3.is_true(model.eval(term, model_completion=True))

    def bits(raised):
        return sum(1 << i for i, f in enumerate(sse.FLAGS) if true(raised.get(f, z3.BoolVal(False))))

    word = value(env.controls())
    nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(prop.d, ieee.F64), ieee.F32))
    trapped = path.trap is not None
    return {"x": value(prop.x32), "d": value(prop.d), "mxcsr": word,
            "argument": value(path.calls[0]) if path.calls else None,
            "result": None if trapped or not path.calls else value(z3.Extract(31, 0, path.xmm[0])),
            "before": bits(path.raised["before"]), "after": bits(path.raised["after"]),
            "trap": path.trap[0] if trapped else "none", "trap_flags": bits(path.trap[1]) if trapped else 0,
            "want": value(nearest), "plain_before": bits(prop.widening.flags),
            "plain_after": bits(prop.narrowing.flags)}


def flag_names(word):
    return "+".join(f for i, f in enumerate(sse.FLAGS) if word >> i & 1) or "none"


def describe(f):
    rc = ROUNDING[f["mxcsr"] >> 13 & 3]
    env = rc + (", FTZ" if f["mxcsr"] & 0x8000 else "") + (", DAZ" if f["mxcsr"] & 0x40 else "")
    unmasked = flag_names(~f["mxcsr"] >> 7 & 0x3F)
    text = (f"x = {f['x']:#010x}, _vorn_sqrt returns {f['d']:#018x}, {env}, unmasked {unmasked} "
            f"(MXCSR {f['mxcsr']:#06x}): ")
    if f["argument"] is not None:
        text += f"passes {f['argument']:#018x}; "
    if f["trap"] != "none":
        text += f"traps {f['trap']} the call reporting {flag_names(f['trap_flags'])}; "
    elif f["result"] is not None:
        text += f"got {f['result']:#010x}, want {f['want']:#010x}; "
    return text + (f"raised {flag_names(f['before'])} before the call, {flag_names(f['after'])} "
                   f"after it; the plain form {flag_names(f['plain_before'])}, "
                   f"{flag_names(f['plain_after'])}")


AT_CALL = {"calls _vorn_sqrt once, with x exactly",
           "raises the plain widening's flags before the call, and traps where it does"}


class Target:
    """x86-64: bits, flags and traps, in every MXCSR setting."""

    name = "x86-64"
    proves = ("for every float x, every double d _vorn_sqrt returns and every MXCSR setting "
              "(4 rounding modes, FTZ, DAZ, each exception masked or not): one call, with x "
              "exactly and the stack aligned as the ABI says; d narrowed to nearest, ties to even; "
              "the plain form's flags and traps before and after the call")
    assumed = ("the host's _vorn_sqrt keeps MXCSR's controls and the callee-saved registers (it may "
               "write anything below the stack pointer)")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = ops.Executor(image, outside)
        self.prop = Property(self.executor.env)

    def obligations(self, paths, once=False):
        """ONCE: what holds at the call proved once for the paths it forks
        into after it, on what they share up to it."""
        failures, queries, at_call = [], [], symbolic.AtCall(once)
        for path in paths:
            calls = len(path.calls)
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
            elif (path.trap is None or path.trap[0] == "after") and calls != 1:
                failures.append(f"a path calls {self.outside} {calls} times")
            elif path.trap is None and path.regs["rsp"].as_long() != cpu.STACK + 8:
                failures.append("a path returns with the stack moved")
            else:
                for what, goal in self.prop.obligations(path):
                    if what in AT_CALL and hasattr(path, "condition_at_call"):
                        at_call.add(queries, path, what, goal, path.condition_at_call)
                    else:
                        queries.append((path, what, goal))
        return failures, queries

    def explain(self, model, path):
        found = facts(model, self.executor.env, self.prop, path)
        found["text"] = describe(found)
        return found, found["text"]
