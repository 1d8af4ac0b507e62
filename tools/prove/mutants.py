# SPDX-License-Identifier: MIT
"""Shows the prover can fail: each mutant of src/gl_sqrt.cpp, built as the
library is, must be refuted, and its counterexample, run as a program in
the environment the solver names, must do what the solver says it does;
an equivalent one (PROVED) must be proved.
x86-64's run here; aarch64's and armhf's under their emulator (--emulator)."""
import importlib
import os
import subprocess
import sys
import tempfile

import cli
import prove

# (name, the text replaced, its replacement (or a tuple of texts and one of
# their replacements)[, the design built: x86-64's MXCSR read; by default
# what a static library has]), on x86-64, aarch64, armhf and riscv64 but
# those ONLY names for the targets whose code they change.
MXCSR = ["-DVORN_GL_SQRT_MXCSR"]
BOTH = {"x86_64", "aarch64", "armhf", "riscv64", "ppc64le", "s390x", "mips64el"}
X86, A64, X87, ARM = {"x86_64"}, {"aarch64"}, {"i686"}, {"armhf"}
RV, PPC, Z, MIPS = {"riscv64"}, {"ppc64le"}, {"s390x"}, {"mips64el"}
SOFT = {"armel"}  # its gl_sqrt is the plain form over libgcc's conversions: no mended path
# The fast path's exact tiny result narrowed in integers: what qemu shows is
# right, but UFE's underflow trap is missed where the read sends UFE there.
TINY = "an exact tiny result narrowed in integers on the fast path"
FAST_PATH = "  return static_cast<float>(_vorn_sqrt(static_cast<double>(x)));  // exact here"
FAST_TINY = """  const double wide = _vorn_sqrt(static_cast<double>(x));
  const auto bits = vorn::bit_cast<std::uint64_t>(wide);
  if (bits != 0 && bits < 0x3810000000000000U) {  // positive, below 2^-126
    const std::uint32_t pattern = narrow_tiny(bits);
    if (static_cast<double>(static_cast<std::int32_t>(pattern)) * 0x1p-149 == wide) {
      return vorn::bit_cast<float>(pattern);  // exact: no flag, and no underflow signalled
    }
  }
  return static_cast<float>(wide);"""
ONLY = {"narrow()'s window one place wide": BOTH - PPC | X87,
        # Power's cold path has no narrow() and no mended()
        "the plain form alone": BOTH - PPC, "the MXCSR read blind to DAZ": X86,
        "the FPSCR read blind to FZ": ARM, "the frm read blind to its high bit": RV,
        "the FPSCR read blind to rounding upward": PPC, "the FPSCR read blind to NI": PPC,
        "the FPSCR read blind to OE": PPC, "Power: the cold path's frsp returned": PPC,
        "Power: the cold path without its frsp": PPC,
        "the FPC read blind to rounding toward zero": Z,
        "z: an exact subnormal narrowed in integers alone": Z,
        "z: prepare for shorter precision narrowed toward zero": Z,
        "the FCSR read blind to FS": MIPS, "a subnormal x never rebuilt in integers": MIPS,
        "soft float: x negated": SOFT, "soft float: the result negated": SOFT,
        # RISC-V, Power and z flush nothing: a subnormal never equals zero, so the scaling is dead code
        "the DAZ widening's scale": BOTH - RV - PPC - Z - MIPS,
        "the MXCSR read blind to rounding down": X86, "an extra conversion of the result": X86,
        "the FPCR read blind to FZ": A64, "a subnormal x widened in integers alone": A64 | MIPS,
        "x87: narrowed from a double rounded off st(0)": X87, "x87: the plain form alone": X87,
        "x87: rounded_shift's ties away from zero": X87, "x87: an unnormal read as a number": X87,
        "the FPCR read blind to the trap enables": A64, TINY: A64 | ARM, "the FPCR read blind to the trap "
        "enables, " + TINY: A64,
        "the control word read blind to rounding downward": X87,
        "the control word read blind to rounding upward": X87}
# Where a mutant is equivalent, by target: it must be proved, under the
# emulator's choices and every other the model leaves open.
PROVED = {"the FPCR read blind to the trap enables": A64, TINY: A64}
BITS = "  const auto bits = bits_of<std::uint64_t>(static_cast<double>(x));\n"
NARROW = ("float narrow(Wide x) {\n  // The double's bits first: then plain may take x's register.\n" + BITS +
          "  const auto plain = static_cast<float>(x);\n")
MUTANTS = [
    ("ties not to even", "+ 0x0FFFFFFFU + ((bits >> 29) & 1U)) >> 29)", "+ 0x0FFFFFFFU) >> 29)"),
    ("narrow()'s window one place wide", "places + 0x0FFFFFFFU < 0x1FFFFFFFU",
     "places + 0x10000000U < 0x1FFFFFFFU"),
    ("narrow_tiny's ties away from zero", "(rest == half && (pattern & 1U) != 0)", "rest == half"),
    ("narrow_tiny's threshold at 2^-127", "magnitude < 0x3810000000000000U",
     "magnitude < 0x3800000000000000U"),
    ("the DAZ widening's scale", "* 0x1p-149;", "* 0x1p-148;"),
    ("an extra conversion of the result", "if (places + 0x0FFFFFFFU < 0x1FFFFFFFU) [[likely]] {",
     "if (static_cast<double>(plain) == x || places + 0x0FFFFFFFU < 0x1FFFFFFFU) [[likely]] {"),
    ("the plain form alone", "float mended(float x) { return narrow(_vorn_sqrt(widen(x))); }",
     "float mended(float x) { return static_cast<float>(_vorn_sqrt(static_cast<double>(x))); }"),
    ("the MXCSR read blind to DAZ", "(_mm_getcsr() & 0xE040U) == 0", "(_mm_getcsr() & 0xE000U) == 0",
     MXCSR),
    ("the MXCSR read blind to rounding down", "(_mm_getcsr() & 0xE040U) == 0",
     "(_mm_getcsr() & 0xC040U) == 0", MXCSR),
    ("the FPCR read blind to FZ", "return fpcr == 0;", "return (fpcr & ~(std::uint64_t{1} << 24)) == 0;"),
    ("the FPSCR read blind to FZ", "(fpscr & 0x01C00000U) == 0", "(fpscr & 0x00C00000U) == 0"),
    ("the frm read blind to its high bit", "return frm == 0;  // to nearest; nothing flushes",
     "return (frm & 3U) == 0;"),
    ("the FPSCR read blind to rounding upward", "& 0xE7U) == 0;", "& 0xE5U) == 0;"),
    # Proved while the model had NI change nothing, as qemu runs it.
    ("the FPSCR read blind to NI", "& 0xE7U) == 0;", "& 0xE3U) == 0;"),
    # Proved while the model had every enabled exception trap.
    ("the FPSCR read blind to OE", "& 0xE7U) == 0;", "& 0xA7U) == 0;"),
    # Power's cold path narrows in integers, its one conversion for the exception bits alone.
    ("Power: the cold path's frsp returned", "  return narrow_other(wide);\n", "  return plain;\n"),
    ("Power: the cold path without its frsp",
     "  const auto plain = static_cast<float>(wide);\n  __asm__ volatile(\"\" : : \"d\"(plain));\n", ""),
    ("the FPC read blind to rounding toward zero", "return (fpc & 0x7U) == 0;", "return (fpc & 0x6U) == 0;"),
    # Right under qemu's rule, where an exact tiny result raises nothing: the
    # manual's underflow mask traps it.
    ("z: an exact subnormal narrowed in integers alone", NARROW,
     "float narrow(Wide x) {\n"
     "  const auto wide = vorn::bit_cast<std::uint64_t>(static_cast<double>(x));\n"
     "  const auto exponent = static_cast<unsigned>(wide >> 52) & 0x7FFU;\n"
     "  if (exponent - 874U < 23U && (wide << (exponent - 862U)) == 0) {\n"
     "    return vorn::bit_cast<float>((static_cast<std::uint32_t>(wide >> 32) & 0x80000000U) |\n"
     "                                 narrow_tiny(wide & 0x7FFFFFFFFFFFFFFFU));  // 2^-149 divides it\n"
     "  }\n" + BITS +
     "  const auto plain = static_cast<float>(x);\n"),
    # The bits and flags right (the window mends them); the DXC of a trap
    # never says incremented, as qemu's never does.
    ("z: prepare for shorter precision narrowed toward zero", NARROW,
     "float narrow(Wide x) {\n" + BITS +
     "  std::uint32_t fpc = 0;\n"
     "  __asm__ volatile(\"efpc %0\" : \"=d\"(fpc));\n"
     "  float plain;\n"
     "  if ((fpc & 4U) != 0) {  // mode 7: no other valid mode has 4\n"
     "    __asm__ volatile(\"ledbra %0,5,%1,0\" : \"=f\"(plain) : \"f\"(x));\n"
     "  } else {\n"
     "    plain = static_cast<float>(x);\n"
     "  }\n"),
    ("the FCSR read blind to FS", "return (fcsr & 0x01000003U) == 0;", "return (fcsr & 0x00000003U) == 0;"),
    # As widen_tiny's bc1f made b: right where FS flushes results alone (qemu).
    ("a subnormal x never rebuilt in integers",
     "const bool kept = (vorn::bit_cast<std::uint64_t>(wide) << 1) != 0;", "const bool kept = true;"),
    ("soft float: x negated", "return static_cast<float>(_vorn_sqrt(static_cast<double>(x)));  // exact here",
     "return static_cast<float>(_vorn_sqrt(static_cast<double>(-x)));"),
    ("soft float: the result negated",
     "return static_cast<float>(_vorn_sqrt(static_cast<double>(x)));  // exact here",
     "return -static_cast<float>(_vorn_sqrt(static_cast<double>(x)));"),
    # The bits are right (x exactly); FZ's IDC is not raised before the call.
    ("a subnormal x widened in integers alone", "    return widen_tiny(x);  // zero or subnormal\n",
     "    const auto b = vorn::bit_cast<std::uint32_t>(x);\n"
     "    const double m = static_cast<double>(b & 0x007FFFFFU) * 0x1p-149;\n"
     "    return (b >> 31) != 0 ? -m : m;\n"),
    # As gl_sqrt was on i686: the other float within a double's place of a tie.
    ("x87: narrowed from a double rounded off st(0)", "  return narrow_other(x, plain);",
     "  return narrow_other(static_cast<long double>(static_cast<double>(x)), plain);"),
    ("x87: the plain form alone", "float mended(float x) { return narrow(vorn_sqrt_st0(widen(x))); }",
     "float mended(float x) { return static_cast<float>(vorn_sqrt_st0(static_cast<double>(x))); }"),
    ("x87: rounded_shift's ties away from zero", "(rest == half && (quotient & 1U) != 0)", "rest == half"),
    ("x87: an unnormal read as a number", "(exponent != 0 && !integer_bit)", "false"),
    # The fast path is the plain form: it traps as the plain form traps.
    ("the FPCR read blind to the trap enables", "return fpcr == 0;",
     "return (fpcr & ~std::uint64_t{0x9F00}) == 0;"),
    # Refuted on a core with trapping alone, where the read sends UFE to the fast path.
    (TINY, FAST_PATH, FAST_TINY),
    ("the FPCR read blind to the trap enables, " + TINY, ("return fpcr == 0;", FAST_PATH),
     ("return (fpcr & ~std::uint64_t{0x9F00}) == 0;", FAST_TINY)),
    # Each sees one bit of the rounding control: 01 (downward) or 10 (upward) read as to nearest.
    ("the control word read blind to rounding downward", "return (cw & 0x0C00U) == 0;",
     "return (cw & 0x0800U) == 0;"),
    ("the control word read blind to rounding upward", "return (cw & 0x0C00U) == 0;",
     "return (cw & 0x0400U) == 0;"),
]


def build(source_dir, text, work, cxx, flags):
    path = os.path.join(work, "gl_sqrt.cpp")
    with open(path, "w") as handle:
        handle.write(text)
    obj = os.path.join(work, "gl_sqrt.o")
    subprocess.run([cxx, *flags, "-I", os.path.join(source_dir, "src"), "-I",
                    os.path.join(source_dir, "include"), "-c", path, "-o", obj], check=True)
    return obj


ARCHES = ("x86_64", "aarch64", "i686", "armhf", "armel", "riscv64", "ppc64le", "s390x", "mips64el")


def arguments(doc, prog="mutants.py", arches=True):
    """The command line both mutant scripts take: the source and how the
    library is built (ARCHES: the target and its emulator, named)."""
    usage = "%(prog)s SOURCE_DIR [--cxx CXX] [--cc CC] [--flags FLAGS] [--jobs N]"
    parser = cli.Parser(prog, usage + (" [--arch ISA] [--emulator COMMAND]" if arches else ""),
                        doc.splitlines()[0])
    parser.add_argument("source_dir", type=cli.folder, action=cli.Once,
                        help="the tree whose src/gl_sqrt.cpp is mutated")
    parser.add_argument("--cxx", type=cli.command, default=os.environ.get("CXX", "c++"), action=cli.Once)
    parser.add_argument("--cc", type=cli.command, default=os.environ.get("CC", "cc"), action=cli.Once)
    parser.add_argument("--flags", default="-std=c++20 -O2 -fno-fast-math -fPIC -falign-functions=64",
                        action=cli.Once)
    parser.add_argument("--jobs", type=cli.number(1, cli.MAX_JOBS), default=len(os.sched_getaffinity(0)),
                        action=cli.Once)
    if arches:
        parser.add_argument("--arch", default="x86_64", choices=ARCHES, action=cli.Once)
        parser.add_argument("--emulator", type=cli.command, default="", action=cli.Once,
                            help="runs the target's replays (aarch64)")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.source_dir, "src", "gl_sqrt.cpp")):
        parser.error(f"{args.source_dir}: no src/gl_sqrt.cpp in it (SOURCE_DIR is vorn_math's source tree)")
    return args


def equivalent(name, obj, work, args, replay, emulator):
    """Proves an equivalent mutant: under the emulator's choices, then, where
    the model leaves it more, under every one. 1 where it is refuted."""
    seconds = 0
    for runnable in [replay.assumptions(obj, work, args.cc, emulator)] + (
            [replay.beyond(obj, work, args.cc, emulator)] if hasattr(replay, "beyond") else []):
        try:
            result = prove.prove(obj, jobs=args.jobs, runnable=runnable)  # a proof's batches
        except prove.ProverError as error:
            print(f"mutant    {name}: cannot prove: {error}: FAILED")
            return 1
        seconds += result["seconds"]
        if result["counterexamples"]:
            found = result["counterexamples"][0]["text"]
            print(f"mutant    {name}: equivalent, but refuted, {found}: FAILED")
            return 1
    print(f"mutant    {name}: equivalent: proved ({seconds:.1f} s)")
    return 0


def main():
    args = arguments(__doc__)
    with open(os.path.join(args.source_dir, "src", "gl_sqrt.cpp")) as handle:
        original = handle.read()
    replay = importlib.import_module(args.arch + ".replay")
    emulator = args.emulator.split()
    failed = 0
    for name, old, new, *design in MUTANTS:
        if args.arch not in ONLY.get(name, BOTH):
            continue
        olds, news = (old, new) if isinstance(old, tuple) else ((old,), (new,))
        if any(original.count(text) != 1 for text in olds):
            print(f"mutant    {name}: its text is not in gl_sqrt.cpp once: FAILED")
            failed += 1
            continue
        text = original
        for old, new in zip(olds, news):
            text = text.replace(old, new)
        with tempfile.TemporaryDirectory() as work:
            flags = args.flags.split() + (design[0] if design else [])
            obj = build(args.source_dir, text, work, args.cxx, flags)
            if args.arch in PROVED.get(name, ()):
                failed += equivalent(name, obj, work, args, replay, emulator)
                continue
            # A counterexample the target can run (on aarch64, an FPCR it holds).
            runnable = replay.assumptions(obj, work, args.cc, emulator)
            # where the target has choices its emulator never makes, first a
            # counterexample among those it does
            shown = getattr(replay, "shown", None)
            try:
                result = None
                if shown is not None:
                    result = prove.prove(obj, jobs=args.jobs, first_only=True,
                                         runnable=lambda ex: runnable(ex) + shown(ex))
                if result is None or not result["counterexamples"]:
                    seconds = result["seconds"] if result else 0
                    result = prove.prove(obj, jobs=args.jobs, first_only=True, runnable=runnable)
                    result["seconds"] += seconds
            except prove.ProverError as error:
                print(f"mutant    {name}: cannot prove: {error}: FAILED")
                failed += 1
                continue
            beyond = not result["counterexamples"] and hasattr(replay, "beyond")
            if beyond:  # refuted only where the manual allows what the emulator does not do
                seconds = result["seconds"]
                result = prove.prove(obj, jobs=args.jobs, first_only=True,
                                     runnable=replay.beyond(obj, work, args.cc, emulator))
                result["seconds"] += seconds
            if not result["counterexamples"]:
                print(f"mutant    {name}: not refuted: FAILED")
                failed += 1
                continue
            found = result["counterexamples"][0]
            if beyond:
                unshown, there = replay.unshown(found), emulator[0] if emulator else "this CPU"
                print(f"mutant    {name}: refuted, {found['text']}; run: - ({there} cannot show this)"
                      f"{'' if unshown else ', FAILED'} ({result['seconds']:.1f} s)")
                failed += 0 if unshown else 1
                continue
            ran = replay.run(obj, work, args.cc, emulator, found)
            same = replay.agrees(found, ran)
            # a counterexample that rests on a choice the emulator never makes
            unshown = None if same else getattr(replay, "unshown", lambda found: None)(found)
            verdict = "the same" if same else f"otherwise: {ran}, " + (unshown or "FAILED")
            print(f"mutant    {name}: refuted, {found['text']}; run: {verdict} ({result['seconds']:.1f} s)")
            failed += 0 if same or unshown else 1
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (subprocess.CalledProcessError, OSError) as error:  # a build or a run: --cxx, --cc, --emulator
        print(f"mutants.py: {str(error).rstrip('.')}: FAILED", file=sys.stderr)
        sys.exit(1)
