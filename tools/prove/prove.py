# SPDX-License-Identifier: MIT
"""vorn_math_prove: proves gl_sqrt's machine code, as built, for every
float x, every double the host's _vorn_sqrt returns and every MXCSR
setting: one call of _vorn_sqrt, with x exactly; the result the double
narrowed to nearest, ties to even (a NaN for a NaN); before the call the
flags of the plain widening, after it those of the plain narrowing, and a
trap exactly where the plain form traps, with the flags it reports."""
import argparse
import sys
import time

import z3

import sse_model as sse
import workers
import x86_64 as cpu
from elf_image import ProverError, load

# Each query's budget in z3's resource units, not in seconds: the same
# verdict on a loaded or a slower machine as on a quiet one. The largest
# obligation of today's builds takes 0.12e9 (a GCC 12 shared library on
# x86-64, 2026-12-25); the budget is eight times that.
RLIMIT = 1_000_000_000
PROVES = {
    "x86-64": "for every float x, every double d _vorn_sqrt returns and every MXCSR setting "
              "(4 rounding modes, FTZ, DAZ, each exception masked or not): one call, with x "
              "exactly and the stack aligned as the ABI says; d narrowed to nearest, ties to even; "
              "the plain form's flags and traps before and after the call",
    "aarch64": "for every float x, every double d _vorn_sqrt returns, every FPCR value (4 rounding "
               "modes, FZ, DN) and all FPSR flags on entry and from the host: one call, with x "
               "exactly; d narrowed to nearest, ties to even; FPSR's cumulative flags the plain "
               "form's before and after the call",
}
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
        exact = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(x32, sse.F32), sse.F64))
        self.argument_ok = lambda a: z3.If(sse.is_nan(x32, 8), sse.is_nan(a, 11), a == exact)
        nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(self.d, sse.F64), sse.F32))
        self.result_ok = lambda r: z3.If(sse.is_nan(self.d, 11), sse.is_nan(r, 8), r == nearest)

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


def _query(condition, goal):
    solver = z3.Solver()
    solver.add(condition)
    solver.add(z3.Not(goal))
    return solver.to_smt2()


def _solve(text):
    """A worker's verdict on one obligation, sent as SMT-LIB text."""
    solver = z3.Solver()
    solver.set("rlimit", RLIMIT)
    solver.from_string(text)
    return str(solver.check())


def _solve_indexed(item):
    return item[0], _solve(item[1])


def _counterexample(condition, goal):
    solver = z3.Solver()
    solver.set("rlimit", RLIMIT)
    solver.add(condition)
    solver.add(z3.Not(goal))
    return solver.model() if solver.check() == z3.sat else None


def facts(model, env, prop, path):
    """A counterexample as numbers: the inputs, what the code does, what it owes."""
    def value(term):
        return model.eval(term, model_completion=True).as_long()

    def true(term):
        return z3.is_true(model.eval(term, model_completion=True))

    def bits(raised):
        return sum(1 << i for i, f in enumerate(sse.FLAGS) if true(raised.get(f, z3.BoolVal(False))))

    word = value(env.controls())
    nearest = z3.fpToIEEEBV(z3.fpFPToFP(z3.RNE(), z3.fpBVToFP(prop.d, sse.F64), sse.F32))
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


class X86:
    """x86-64: bits, flags and traps, in every MXCSR setting."""

    name = "x86-64"
    assumed = ("the host's _vorn_sqrt keeps MXCSR's controls and the callee-saved registers (it may "
               "write anything below the stack pointer)")

    def __init__(self, image, outside):
        self.outside = outside
        self.executor = cpu.Executor(image, outside)
        self.prop = Property(self.executor.env)

    def obligations(self, paths):
        failures, queries = [], []
        for path in paths:
            calls = len(path.calls)
            if path.faults:
                failures += [f"a path breaks the ABI: {fault}" for fault in path.faults]
            elif (path.trap is None or path.trap[0] == "after") and calls != 1:
                failures.append(f"a path calls {self.outside} {calls} times")
            elif path.trap is None and path.regs["rsp"].as_long() != cpu.STACK + 8:
                failures.append("a path returns with the stack moved")
            else:
                queries += [(path, what, goal) for what, goal in self.prop.obligations(path)]
        return failures, queries

    def explain(self, model, path):
        found = facts(model, self.executor.env, self.prop, path)
        return found, describe(found)


def target_of(image, outside):
    if image.machine == "EM_X86_64":
        return X86(image, outside)
    if image.machine == "EM_AARCH64":
        import prove_a64
        return prove_a64.AArch64(image, outside)
    raise ProverError(f"machine {image.machine}: neither x86-64 nor aarch64")


def _bound_elsewhere(executor, resolver, entries):
    """An address the resolver may return that is no entry of entries, or
    None: its every path, run like any code."""
    allowed = [address for _, address in entries]
    for path, returned in executor.bound(resolver):
        solver = z3.Solver()
        solver.set("rlimit", RLIMIT)
        solver.add(path.condition)
        solver.add(z3.And([returned != address for address in allowed]))
        verdict = solver.check()
        if verdict == z3.sat:
            return solver.model().eval(returned, model_completion=True).as_long()
        if verdict != z3.unsat:
            raise ProverError("the resolver's return value is undecided")
    return None


def prove(library, function="gl_sqrt", outside="_vorn_sqrt", jobs=None, first_only=False,
          fpcr_held=None):
    """FPCR_HELD, the FPCR bits an aarch64 target holds, narrows the search
    to values it can run (the mutants' replays); a proof takes every value."""
    start = time.time()
    image = load(library)
    target = target_of(image, outside)
    if fpcr_held is not None:
        target.executor.assumptions.append(target.executor.fpcr & ~fpcr_held == 0)
    # Every path of the code is followed, feasible or not: an infeasible
    # one's obligations hold, and the workers take them in parallel. A GNU
    # indirect function's code is each function its resolver may bind.
    if function in image.symbols:
        entries = [(function, image.symbols[function])]
    elif function in image.ifuncs and hasattr(target.executor, "resolved"):
        entries = target.executor.resolved(*image.ifuncs[function])
        if not entries:
            raise ProverError(f"{library}: {function}'s resolver names no function")
        unbound = _bound_elsewhere(target.executor, image.ifuncs[function][0], entries)
        if unbound is not None:
            return {"target": target.name, "assumed": target.assumed, "paths": 0, "checked": 0,
                    "instructions": len(target.executor.cache), "counterexamples": [],
                    "failures": [f"{function}'s resolver may bind it to {unbound:#x}, which is "
                                 "none of the functions proved"], "seconds": time.time() - start}
    else:
        raise ProverError(f"{library}: no {function}")
    paths = [p for _, address in entries for p in target.executor.run(address)]
    failures, queries = target.obligations(paths)
    if first_only:  # a refutation sooner where the code is short: the fewest steps first
        queries.sort(key=lambda query: query[0].steps)
    counterexamples = []
    texts = [_query(path.condition, goal) for path, _, goal in queries]
    indexed = list(enumerate(texts))
    pool = workers.pool(jobs)
    if pool is None:  # no shared memory: forked children, all verdicts at once
        verdicts = iter(workers.forked_map(_solve_indexed, indexed, jobs or workers.cpus()))
    else:  # looking for one refutation, take the verdicts as they come
        verdicts = (pool.imap_unordered if first_only else pool.imap)(_solve_indexed, indexed)
    try:
        for index, verdict in verdicts:
            path, what, goal = queries[index]
            if verdict == "unsat":
                continue
            model = _counterexample(path.condition, goal) if verdict == "sat" else None
            if model is not None:
                found, text = target.explain(model, path)
                counterexamples.append(found)
                failures.append(f"{function} {what}: not so for " + text)
            else:
                failures.append(f"{function} {what}: undecided within {RLIMIT:.0e} resource units")
            if first_only:
                break
    finally:
        if pool is not None:
            pool.terminate()
    assumed = target.assumed
    if len(entries) > 1 or entries[0][0] != function:
        assumed += (f"; {function}'s resolver binds it to one of the functions it takes the address of: "
                    + ", ".join(name for name, _ in entries))
    return {"target": target.name, "assumed": assumed, "paths": len(paths),
            "checked": len(queries), "instructions": len(target.executor.cache),
            "failures": failures, "counterexamples": counterexamples, "seconds": time.time() - start}


def main():
    parser = argparse.ArgumentParser(prog="vorn_math_prove", description=__doc__.splitlines()[0])
    parser.add_argument("library", nargs="+", help="a built libvorn_math (.a, .so) or gl_sqrt's object")
    parser.add_argument("--jobs", type=int, default=workers.cpus(),
                        help="solver processes (default: the CPUs this process may run on)")
    parser.add_argument("--first", action="store_true", help="stop at the first refutation")
    args = parser.parse_args()
    print(f"vorn_math_prove: z3 {z3.get_version_string()}, {args.jobs} solver processes")
    failed = False
    for library in args.library:
        try:
            result = prove(library, jobs=args.jobs, first_only=args.first)
        except ProverError as error:
            print(f"{library}: cannot prove: {error}: FAILED")
            failed = True
            continue
        verdict = "proved" if not result["failures"] else f"{len(result['failures'])} refuted, FAILED"
        print(f"{library}: {result['target']} gl_sqrt, {result['instructions']} instructions, "
              f"{result['paths']} paths, {result['checked']} obligations: {verdict} "
              f"({result['seconds']:.1f} s)")
        print(f"  proves: {PROVES[result['target']]}")
        print(f"  assumed: {result['assumed']}")
        for failure in result["failures"][:5]:
            print("  " + failure)
        failed = failed or bool(result["failures"])
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
