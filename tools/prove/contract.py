# SPDX-License-Identifier: MIT
"""What gl_sqrt owes on every instruction set, written once: one call of
_vorn_sqrt, with x exactly; the double it returns narrowed to nearest, ties
to even (a NaN for a NaN); the flags of the plain form before and after
the call, and a trap where it traps, as far as the target has them; the
callee-saved registers kept and the stack as the ABI says. A target.py
gives its ABI (registers.Abi), its flags and traps, and its words."""
import z3

import ieee
import symbolic

CALL = "calls _vorn_sqrt once, with x exactly"
RESULT = "returns the double narrowed to nearest, ties to even"
KEPT = "keeps the callee-saved registers"


def widened(x):
    """The float X widened to a double, exactly."""
    return z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x, ieee.F32), ieee.F64))


def narrowed(d):
    """The double D narrowed to nearest, ties to even."""
    return z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(d, ieee.F64), ieee.F32))


def passed_exactly(x, argument, exact):
    """ARGUMENT, a double, is EXACT; a NaN where the float X is one."""
    return z3.If(ieee.is_nan(x, 8), ieee.is_nan(argument, 11), argument == exact)


def returned_nearest(d, result, nearest):
    """RESULT, a float, is NEAREST; a NaN where the double D is one."""
    return z3.If(ieee.is_nan(d, 11), ieee.is_nan(result, 8), result == nearest)


def flag_names(word, table, joiner=" "):
    """The names of the bits of WORD that TABLE, (name, bit) pairs, names."""
    return joiner.join(n for n, b in table if word & b) or "none"


def inputs(found, *environment):
    """A counterexample's x, d and ENVIRONMENT, as its text begins."""
    return ", ".join([f"x = {found['x']:#010x}", f"_vorn_sqrt returns {found['d']:#018x}", *environment])


def counterexample(head, argument, outcome, flags=""):
    """A counterexample's text: HEAD (the inputs and the environment), what
    the path passes, OUTCOME (what it returns, or where it traps) and FLAGS."""
    parts = [f"passes {argument:#018x}"] if argument is not None else []
    return head + ": " + "; ".join(parts + [p for p in (outcome, flags) if p])


def got(result, want, digits=10, unit=""):
    return f"got {result:#0{digits}x}, want {want:#010x}{unit}"


class Control:
    """A control register as a counterexample names it: NAME, its value's
    format (FORMAT), its rounding mode (MODE, the field's value of a word)
    named by MODES, and its one-bit settings SETTINGS, (bit, name) pairs."""

    def __init__(self, name, form, mode, modes, settings=()):
        self.name, self.form, self.mode, self.settings = name, form, mode, settings
        self.modes = modes if isinstance(modes, dict) else dict(enumerate(modes))

    def describe(self, word, *more):
        said = [self.modes.get(self.mode(word), "reserved")]
        said += [n for bit, n in self.settings if word >> bit & 1] + list(more)
        return f"{self.name} {word:{self.form}} ({', '.join(said)})"


class Contract:
    """A target's obligations on every path of its code. A target gives
    EXECUTOR (its ops.Executor), ABI, and sets self.x (the float), self.d
    (what the host returns) and, where it passes x other than exactly
    widened, self.exact; its flags and traps are the methods below."""
    EXECUTOR, ABI = None, None

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = self.EXECUTOR(image, outside)
        self.x = self.ABI.argument.entry() if self.ABI.argument is not None else None
        self.d = z3.BitVec("returned", 64)

    # What a target has of its own: the flags and traps, and its result.
    def at_call(self, path):
        """(what, goal) pairs that hold at the call, x's aside."""
        return []

    def at_return(self, path):
        """(what, goal) pairs of the flags at the return."""
        return []

    def trapped_before(self, path):
        """(what, goal) of a path that traps before the call."""
        raise NotImplementedError

    def trapped_after(self, path):
        """(what, goal) of a path that traps after the call."""
        raise NotImplementedError

    def returns_badly(self, path):
        """A failure of a path that returns, beyond the stack, or None."""
        return None

    def result(self, path):
        return self.ABI.result.read(path)

    def returned(self, path):
        """(what, goal) of the result on return."""
        return RESULT, returned_nearest(self.d, self.result(path), narrowed(self.d))

    def obligations(self, paths, once=False):
        """ONCE: what holds at the call proved once for the paths it forks
        into after it, on what they share up to it."""
        assumed = getattr(self.executor, "assumptions", [])
        exact = getattr(self, "exact", None)
        exact = widened(self.x) if exact is None else exact
        failures, queries, shared = [], [], symbolic.AtCall(once)
        for path in paths:
            path.condition = assumed + path.condition
            trap = getattr(path, "trap", None)
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
                continue
            if trap is not None and trap[0] == "before":
                queries.append((path,) + self.trapped_before(path))
                continue
            if len(path.calls) != 1:
                failures.append(f"a path calls {self.outside} {len(path.calls)} times")
                continue
            if trap is None and self.ABI.stack_pointer(path) != self.ABI.returned_sp:
                failures.append("a path returns with the stack moved")
                continue
            at = len(assumed) + path.condition_at_call
            for what, goal in [(CALL, passed_exactly(self.x, path.calls[0], exact))] + self.at_call(path):
                shared.add(queries, path, what, goal, at)
            if trap is not None:
                queries.append((path,) + self.trapped_after(path))
                continue
            failure = self.returns_badly(path)
            if failure is not None:
                failures.append(failure)
                continue
            queries += [(path,) + item for item in
                        [self.returned(path), (KEPT, self.ABI.kept_on(path))] + self.at_return(path)]
        return failures, queries

    # A counterexample.
    def facts(self, model, path):
        """The counterexample's numbers every target gives; a target adds its own."""
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        returned = path.calls and getattr(path, "trap", None) is None
        return {"x": value(self.x), "d": value(self.d),
                "argument": value(path.calls[0]) if path.calls else None,
                "result": value(self.result(path)) if returned else None,
                "want": value(narrowed(self.d))}

    def explain(self, model, path):
        found = self.facts(model, path)
        found["text"] = self.describe(model, path, found)
        return found, found["text"]


class Cumulative:
    """Flags that accumulate in a status register the code reads and writes
    (FLAGS, the path's; FLAGS_at_calls, at each call): at the call the plain
    widening's on top of the entry's, at the return the plain narrowing's on
    top of the host's. A target sets self.entry, self.host, self.plain_before
    and self.plain_after, and names them LABEL in a counterexample, with
    CONTROL, the Control whose name in lower case is the executor's term."""
    FLAGS, LABEL, TABLE, CONTROL = "fpsr", "FPSR's flags", (), None

    def at_call(self, path):
        return [("raises the plain form's flags before the call",
                 getattr(path, self.FLAGS + "_at_calls")[0] == self.plain_before)]

    def at_return(self, path):
        return [("raises the plain form's flags after the call",
                 getattr(path, self.FLAGS) == self.plain_after)]

    def flag_facts(self, model, path, found):
        value = lambda t: model.eval(t, model_completion=True).as_long()  # noqa: E731
        at_calls = getattr(path, self.FLAGS + "_at_calls")
        found.update({"entry": value(self.entry), "host": value(self.host),
                      "after": value(getattr(path, self.FLAGS)),
                      "before": value(at_calls[0]) if at_calls else None})
        names = lambda t: flag_names(value(t), self.TABLE)  # noqa: E731
        return (f"{self.LABEL} on entry {names(self.entry)}, left by the host {names(self.host)}; "
                f"at the call {names(at_calls[0]) if at_calls else 'none'}, want {names(self.plain_before)}; "
                f"at the return {names(getattr(path, self.FLAGS))}, want {names(self.plain_after)}")

    def describe(self, model, path, found):
        key = self.CONTROL.name.lower()
        found[key] = model.eval(getattr(self.executor, key), model_completion=True).as_long()
        flags = self.flag_facts(model, path, found)
        head = inputs(found, self.CONTROL.describe(found[key]))
        return counterexample(head, found["argument"], got(found["result"], found["want"]), flags)


class Sticky:
    """Flags a path raises as booleans (path.raised, by phase) and a trap
    where one is unmasked (path.trap: the phase, the flags it reports), as
    x86's SSE and x87 have them: FLAGS their names, bit i the i-th."""
    FLAGS = ()

    def same_flags(self, got, want):
        return z3.And([got.get(f, z3.BoolVal(False)) == want[f] for f in self.FLAGS])

    def bits(self, model, raised):
        true = lambda t: z3.is_true(model.eval(t, model_completion=True))  # noqa: E731
        return sum(1 << i for i, f in enumerate(self.FLAGS) if true(raised.get(f, z3.BoolVal(False))))

    def names(self, word):
        return flag_names(word, [(f, 1 << i) for i, f in enumerate(self.FLAGS)], "+")

    def sticky_facts(self, model, path, plain_before, plain_after):
        trapped = path.trap is not None
        return {"trap": path.trap[0] if trapped else "none",
                "trap_flags": self.bits(model, path.trap[1]) if trapped else 0,
                "before": self.bits(model, path.raised["before"]),
                "after": self.bits(model, path.raised["after"]),
                "plain_before": self.bits(model, plain_before), "plain_after": self.bits(model, plain_after)}

    def sticky_text(self, head, found):
        """The text of a counterexample whose facts are sticky_facts'."""
        outcome = ""
        if found["trap"] != "none":
            outcome = f"traps {found['trap']} the call reporting {self.names(found['trap_flags'])}"
        elif found["result"] is not None:
            outcome = got(found["result"], found["want"])
        n = self.names
        return counterexample(head, found["argument"], outcome,
                              f"raised {n(found['before'])} before the call, {n(found['after'])} after it; "
                              f"the plain form {n(found['plain_before'])}, {n(found['plain_after'])}")
