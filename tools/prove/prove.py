# SPDX-License-Identifier: MIT
"""vorn_math_prove: proves gl_sqrt's machine code, as built, for every
float x, every double the host's _vorn_sqrt returns and every control
setting, as its instruction set's target.py says. Here: reading the
library, each path's obligations as solver queries, solved in parallel
within a resource budget, and the report."""
import importlib
import sys
import time

import cli
from progress import Progress

try:
    import z3

    import solvers
    import symbolic
    import workers
    from elf_image import ProverError, load
except ImportError as error:
    cli.missing("vorn_math_prove" if __name__ == "__main__" else None, error)

# Each query's budget in z3's resource units, not in seconds: the same
# verdict on a loaded or a slower machine as on a quiet one. The largest
# obligation of today's builds takes 0.12e9 (a GCC 12 shared library on
# x86-64, 2026-12-25); the budget is eight times that. Joined (_joined), the
# largest query took 0.016e9 (i686's, 2026-12-25).
RLIMIT = 1_000_000_000


# Queries solved as one: a batch's query is its members' disjunction, unsat
# where each is. z3 then reads their shared terms once: i686's 555 queries,
# 241 CPU-seconds one by one, take 100 in batches of 16 (2027-01-04).
BATCH = 16


def _batches(count, jobs, first_only):
    """Consecutive query numbers in batches of at most BATCH, as many
    batches as there are solver processes where the queries are few; one
    query a batch where a refutation is sought, which one query finds the
    sooner (docs/prover.md)."""
    size = 1 if first_only else max(1, min(BATCH, -(-count // max(1, jobs))))
    return [list(range(first, min(count, first + size))) for first in range(0, count, size)]


def _query(members):
    """MEMBERS, (condition, goal) pairs, as one query: sat where a goal
    fails on its condition."""
    solver = z3.Solver()
    solver.add(z3.Or([z3.And(z3.And(condition), z3.Not(goal)) for condition, goal in members]))
    return solver.to_smt2()


def _solve(text, first=()):
    """A worker's verdict on one obligation, sent as SMT-LIB text, and where
    it is refuted, its model's values as SMT-LIB: the parent's counterexample
    then starts from them instead of solving the query again. FIRST may
    name cvc5, asked before z3 (solvers.py)."""
    if "cvc5" in first and solvers.cvc5_version() and solvers.cvc5_proves(text):
        return "unsat", ""
    for solver in solvers.z3_solvers():
        solver.set("rlimit", RLIMIT)
        solver.from_string(text)
        verdict = solver.check()
        if verdict != z3.unknown:
            break
    if verdict != z3.sat:
        return str(verdict), ""
    model, values = solver.model(), []
    for decl in model.decls():
        if decl.arity() == 0 and decl.range().kind() != z3.Z3_ARRAY_SORT:
            name = z3.Const(decl.name(), decl.range())
            values.append(f"(declare-fun {name.sexpr()} () {decl.range().sexpr()})"
                          f"(assert (= {name.sexpr()} {model[decl].sexpr()}))")
    return "sat", "".join(values)


def _solve_batch(item):
    """A batch's verdicts, one a member: unsat for each where the batch is;
    otherwise each member solved alone."""
    number, text, count, first = item
    verdict = _solve(text, first)
    if verdict[0] == "unsat" or count == 1:
        return number, [verdict] * count
    (either,) = z3.parse_smt2_string(text)
    members = either.children() if z3.is_or(either) else [either]
    assert len(members) == count, "a batch's members are its disjuncts"
    answers = []
    for member in members:
        solver = z3.Solver()
        solver.add(member)
        answers.append(_solve(solver.to_smt2(), first))
    return number, answers


def _counterexample(condition, goal, values=""):
    """A model of CONDITION where GOAL fails, or None; VALUES, a worker's
    model (_solve), are tried first, the query alone where they miss. Each
    query a solver of its own: push and pop would make z3's incremental."""
    for hint in ([z3.parse_smt2_string(values)] if values else []) + [[]]:
        solver = z3.Solver()
        solver.set("rlimit", RLIMIT)
        solver.add(condition)
        solver.add(z3.Not(goal))
        solver.add(hint)
        if solver.check() == z3.sat:
            return solver.model()
    return None


# Each ELF machine's instruction set: a folder of its own (docs/prover.md);
# an Arm file of the soft-float ABI is armel's.
TARGETS = {"EM_X86_64": "x86_64", "EM_AARCH64": "aarch64", "EM_386": "i686", "EM_ARM": "armhf",
           "EM_RISCV": "riscv64", "EM_PPC64": "ppc64le", "EM_S390": "s390x",
           "EM_MIPS": "mips64el"}


KNOWN = "x86_64, i686, aarch64, armhf, armel, riscv64, ppc64le, s390x and mips64el"


def known(elf, name):
    """Refuses an ELF file of an instruction set the prover does not know."""
    if elf["e_machine"] not in TARGETS:
        raise ProverError(f"{name}: ELF machine {elf['e_machine']}, an instruction set it does not prove "
                          f"(it proves {KNOWN})")
    if elf["e_machine"] == "EM_MIPS" and (elf.elfclass != 64 or not elf.little_endian):
        order = "little" if elf.little_endian else "big"
        raise ProverError(f"{name}: ELF machine EM_MIPS, {elf.elfclass}-bit {order}-endian: of MIPS it "
                          "proves mips64el alone (64-bit, little-endian)")


def isa_of(image):
    """The folder of the image's instruction set."""
    name = TARGETS[image.machine]
    if name == "armhf" and image.float_abi == "soft":  # floats in core registers
        name = "armel"
    return name


def target_of(image, outside):
    return importlib.import_module(isa_of(image) + ".target").Target(image, outside)


def read(library, function="gl_sqrt"):
    """LIBRARY's instruction set, or a ProverError that says why it is not
    a library the prover reads."""
    image = load(library, known)
    name = isa_of(image)
    if function not in image.symbols and function not in image.ifuncs:
        raise ProverError(f"{library}: {name} code that defines no {function}")
    return name


def _joined(queries):
    """The queries of one goal made one, its paths' conditions joined by Or:
    it holds where it holds on each, and a counterexample is then made one
    path's (the joined query's members), as at the call. A query already
    shared at the call stays as it is."""
    groups, order = {}, []
    for path, what, goal in queries:
        if getattr(path, "members", None) is not None:
            order.append([(path, what, goal)])
            continue
        goal = z3.simplify(goal)
        key = (what, goal.get_id())
        if key not in groups:
            groups[key] = [(path, what, goal)]
            order.append(groups[key])
        else:
            groups[key].append((path, what, goal))
    joined = []
    for group in order:
        path, what, goal = group[0]
        if len(group) > 1:
            path = path.copy()
            path.condition = [z3.Or([z3.And(member.condition) for member, _, _ in group])]
            path.members = [member for member, _, _ in group]
            path.steps = min(member.steps for member in path.members)
            path.joined = len(group)  # the obligations it stands for
        joined.append((path, what, goal))
    return joined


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
          runnable=None, progress=None, first=()):
    """RUNNABLE, a function of the target's executor, gives what a
    counterexample must meet to run where it is replayed (the mutants'); a
    proof takes every value. PROGRESS, a Progress, is told what it does.
    FIRST may name cvc5, asked before z3 (solvers.py)."""
    progress = progress or Progress(on=False)
    symbolic.on_path = lambda done, pending: progress.show(f"{library}: {done} paths explored, "
                                                           f"{pending} more to follow")
    try:
        return _prove(library, function, outside, jobs, first_only, runnable, progress, first)
    finally:
        symbolic.on_path = None
        progress.clear()


def _prove(library, function, outside, jobs, first_only, runnable, progress, first):
    start = time.time()
    image = load(library, known)
    target = target_of(image, outside)
    if runnable is not None:
        target.executor.assumptions += runnable(target.executor)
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
            return {"target": target.name, "proves": target.proves, "assumed": target.assumed,
                    "paths": 0, "checked": 0, "instructions": len(target.executor.cache),
                    "counterexamples": [],
                    "failures": [f"{function}'s resolver may bind it to {unbound:#x}, which is "
                                 "none of the functions proved"], "seconds": time.time() - start}
    else:
        raise ProverError(f"{library}: no {function}")
    paths = [p for _, address in entries for p in target.executor.run(address)]
    # What holds at the call is one obligation for the paths that fork after
    # it, on what they share up to it; its counterexample is then made one
    # of those paths' (they cover the rest between them).
    progress.show(f"{library}: {len(paths)} paths explored; their obligations stated", now=True)
    failures, queries = target.obligations(paths, once=True)
    obligations = len(queries)
    queries = _joined(queries)  # a search's too: the faster (docs/prover.md)
    if first_only:  # a refutation sooner where the code is short: the fewest steps first
        queries.sort(key=lambda query: query[0].steps)
    counterexamples = []
    batches = _batches(len(queries), jobs or workers.cpus(), first_only)

    def written():
        for number, batch in enumerate(batches):
            progress.show(f"{library}: {obligations} obligations, {batch[0]} of {len(queries)} queries "
                          "written for the solver")
            yield number, _query([(queries[i][0].condition, queries[i][2]) for i in batch]), len(batch), first

    proved, weight = 0, lambda path: getattr(path, "joined", 1)  # noqa: E731
    pool = workers.pool(jobs)
    if pool is None:  # no shared memory: forked children, all verdicts at once
        answers = iter(workers.forked_map(_solve_batch, list(written()), jobs or workers.cpus()))
    elif first_only:  # looking for one refutation: each query written as a process is free for it
        answers = workers.as_written(pool, _solve_batch, written(), 2 * (jobs or workers.cpus()))
    else:
        answers = pool.imap(_solve_batch, list(written()))
    verdicts = ((index, *verdict) for number, batch in answers
                for index, verdict in zip(batches[number], batch))
    try:
        for index, verdict, values in verdicts:
            path, what, goal = queries[index]
            if verdict == "unsat":
                proved += weight(path)
                refuted = f", {len(failures)} refuted" if failures else ""
                progress.show(f"{library}: {proved} of {obligations} obligations proved{refuted}")
                continue
            model = _counterexample(path.condition, goal, values) if verdict == "sat" else None
            for member in getattr(path, "members", []) if model is not None else []:
                model = _counterexample(member.condition, goal, values)  # one whole path's
                if model is not None:
                    path = member
                    break
            if model is not None:
                found, text = target.explain(model, path)
                found["constants"] = sorted(decl.name() for decl in model.decls())  # what it sets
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
    return {"target": target.name, "proves": target.proves, "assumed": assumed, "paths": len(paths),
            "checked": obligations, "instructions": len(target.executor.cache),
            "failures": failures, "counterexamples": counterexamples, "seconds": time.time() - start,
            "trusts": solvers.trusted(first)}


WHAT = ("vorn_math_prove: proves gl_sqrt's machine code, as built, for every float x, every double the "
        "host's _vorn_sqrt returns and every control setting: the result, and the flags and traps where "
        "its instruction set has them (a progress line on a terminal)")
USAGE = "%(prog)s [--jobs N] [--first] [--cvc5] LIBRARY...  |  %(prog)s --check LIBRARY..."


def main():
    parser = cli.Parser("vorn_math_prove", USAGE, WHAT)
    parser.add_argument("library", nargs="+", help="a built libvorn_math (.a, .so) or gl_sqrt's object")
    parser.add_argument("--jobs", type=cli.number(1, cli.MAX_JOBS), action=cli.Once, default=workers.cpus(),
                        help=f"solver processes, 1 to {cli.MAX_JOBS} (default: the CPUs this process may "
                        "run on)")
    cli.flag(parser, "--first", "stop at the first refutation")
    cli.flag(parser, "--cvc5", "ask cvc5 before z3: its unsat proves, z3 answers the rest")
    cli.flag(parser, "--check", "read each library and name its instruction set; prove nothing")
    args = parser.parse_args()
    cli.exclusive(parser, args, "--check", "--jobs")
    cli.exclusive(parser, args, "--check", "--first")
    cli.exclusive(parser, args, "--check", "--cvc5")
    isas = {}
    for library in args.library:  # each read before any is proved
        if library in isas:
            parser.error(f"{library} named twice")
        try:
            isas[library] = read(library)
        except ProverError as error:
            parser.error(str(error))
    if args.check:
        for library, isa in isas.items():
            print(f"{library}: {isa}")
        return 0
    print(f"vorn_math_prove: z3 {z3.get_version_string()}, {args.jobs} solver processes")
    failed = False
    for library in args.library:
        try:
            result = prove(library, jobs=args.jobs, first_only=args.first, progress=Progress(),
                           first=("cvc5",) if args.cvc5 else ())
        except ProverError as error:
            print(f"{library}: cannot prove: {error}: FAILED")
            failed = True
            continue
        verdict = "proved" if not result["failures"] else f"{len(result['failures'])} refuted, FAILED"
        print(f"{library}: {result['target']} gl_sqrt, {result['instructions']} instructions, "
              f"{result['paths']} paths, {result['checked']} obligations: {verdict} "
              f"({result['seconds']:.1f} s)")
        print(f"  proves: {result['proves']}")
        print(f"  assumed: {result['assumed']}")
        print(f"  trusts: {result['trusts']}")
        for failure in result["failures"][:5]:
            print("  " + failure)
        failed = failed or bool(result["failures"])
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
