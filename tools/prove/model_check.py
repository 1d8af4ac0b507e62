# SPDX-License-Identifier: MIT
"""Holds an instruction set's model against the hardware: each modelled
instruction over a table of edge cases in every control setting, its
outcome compared with the model's, then the set's other checks (integer
instructions, moves); each folder's cases.py says what it runs. x86-64's
run here, AArch64's by --emulator (qemu-user). With --flip RULE a rule of
the model is made wrong, and the check must then fail; --each-flip makes
each wrong in turn, and each must be caught."""
import importlib
import os
import sys
import tempfile

import cli

try:
    import cases_common
    import workers
except ImportError as error:
    cli.missing(None, error)

HERE = os.path.dirname(os.path.abspath(__file__))
# Each instruction set's folder with a model check (docs/prover.md).
ISAS = sorted(d for d in os.listdir(HERE) if os.path.exists(os.path.join(HERE, d, "cases.py")))


def _rules():
    return sorted(set().union(*(importlib.import_module(isa + ".fp_model").RULES for isa in ISAS)))


_CASES = []  # the instruction set's cases module, for the workers (which fork with it)


def _judged(item):
    """(whether the hardware's outcome is one the model allows, the model's
    outcome, the model's choices under which another is allowed). A cases
    module with allows() has a model that leaves some outcomes open (the
    manual's choices) and gives one of them, the emulator's, as model()."""
    case, got = item
    isa = _CASES[0]
    if hasattr(isa, "allows"):
        return isa.allows(case, got)
    want = isa.model(case)
    return got == want, want, []


def _describe(case):
    op, word, a, b = case
    return f"{op} control={word:#x} a={a:#x} b={b:#x}"


def each_flip(isa, table, answers):
    """Each rule made wrong in turn must differ from the hardware somewhere."""
    missed = 0
    for rule in sorted(isa.fp.RULES):
        isa.fp.flipped.clear()
        isa.fp.flipped.add(rule)
        caught = next((case for case, got in zip(table, answers) if not _judged((case, got))[0]), None)
        missed += caught is None
        print(f"model     rule {rule} made wrong: " +
              (f"caught ({_describe(caught)})" if caught else "not caught, FAILED"))
    isa.fp.flipped.clear()
    return missed


USAGE = ("%(prog)s [--arch ISA] [--flip RULE...|--each-flip] [--cc CC] [--emulator COMMAND] "
         "[--max-failures N]")


def arguments():
    """The command line, and the instruction set's cases with its rules flipped."""
    try:
        rules = _rules()
    except ImportError as error:
        cli.missing(None, error)
    parser = cli.Parser("model_check.py", USAGE, __doc__.splitlines()[0])
    parser.add_argument("--arch", choices=ISAS, default="x86_64", action=cli.Once)
    parser.add_argument("--flip", choices=rules, action=cli.Each, default=[], help="each once")
    parser.add_argument("--cc", type=cli.command, default=os.environ.get("CC", "cc"), action=cli.Once)
    parser.add_argument("--emulator", type=cli.command, default="", action=cli.Once,
                        help="runs the target's probes (aarch64)")
    parser.add_argument("--max-failures", type=cli.number(0, 1000000), default=5, action=cli.Once)
    cli.flag(parser, "--each-flip", "then flip each rule of the model in turn: each must be caught")
    args = parser.parse_args()
    cli.exclusive(parser, args, "--flip", "--each-flip")
    isa = importlib.import_module(args.arch + ".cases")
    for rule in args.flip:
        if rule not in isa.fp.RULES:
            parser.error(f"--flip {rule}: no rule of {args.arch}'s model (its rules: "
                         f"{', '.join(sorted(isa.fp.RULES))})")
    isa.fp.flipped.update(args.flip)
    return args, isa


def main():
    args, isa = arguments()
    emulator = args.emulator.split()
    with tempfile.TemporaryDirectory() as work:
        table, answers = isa.run(work, args.cc, emulator)
    if len(answers) != len(table):
        print(f"model     the probe answered {len(answers)} of {len(table)} cases: FAILED")
        return 1
    _CASES[:] = [isa]
    wrong, unshown = 0, {}
    judged = list(workers.map_all(_judged, list(zip(table, answers)), chunksize=64))
    for case, got, (allowed, want, other) in zip(table, answers, judged):
        for what in other:
            unshown[what] = unshown.get(what, 0) + 1
        if not allowed:
            wrong += 1
            if wrong <= args.max_failures:
                print(f"  {_describe(case)}: hardware {' '.join(hex(v) for v in got)}, "
                      f"model {cases_common.show(want)}")
    flips = f", rules flipped: {', '.join(args.flip)}" if args.flip else ""
    where = f"the target, run by {args.emulator}" if emulator else "this CPU"
    verdict = f"{wrong} differ, FAILED" if wrong else "ok"
    print(f"model     {len(table)} cases of {len({c[0] for c in table})} instructions in "
          f"{isa.settings_count()} {isa.CONTROL} settings, {isa.WHAT} against {where}{flips}: {verdict}")
    for what, count in sorted(unshown.items()):
        print(f"model     not shown by {where}: {what}, another result allowed in {count} cases")
    for line in getattr(isa, "unshown", lambda *_: [])(table, answers, [want for _, want, _ in judged]):
        print("model     " + line)  # the choices the model allows that the target does not take
    for what, count, differ in isa.other_checks(args.cc, emulator):
        for line in differ[:args.max_failures]:
            print("  " + line)
        verdict = f"{len(differ)} differ, FAILED" if differ else "ok"
        print(f"model     {count} cases of {what} against {where}: {verdict}")
        wrong += len(differ)
    if args.each_flip:
        wrong += each_flip(isa, table, answers)
    print("FAILED" if wrong else "PASSED")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
