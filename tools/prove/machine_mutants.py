# SPDX-License-Identifier: MIT
"""Shows the prover refutes wrong x86-64 machine code: gl_sqrt built as the
library is, by whichever compiler, then bytes of it patched, each place
found by decoding the code as it runs (relocations applied, calls and jumps
followed). Each wrong mutant must be refuted and what the prover says of it
seen when it runs; each equivalent one must still be proved. A mutant is
tried in the builds it names, in turn, and runs in the first that has its
sites; one without says so, and the mutant fails only where none has."""
import os
import re
import subprocess
import sys
import tempfile

import cli

try:
    import elf_image
    import mutants
    import prove
    from x86_64 import cases, ops, replay
    from x86_64 import state as cpu
except ImportError as error:
    cli.missing(None, error)

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x86_64")  # its probes
# (what a line calls it, flags beyond the library's, whether shared)
V3 = ("-march=x86-64-v3", ["-march=x86-64-v3"], False)
V3_MXCSR = ("-march=x86-64-v3, the MXCSR read", ["-march=x86-64-v3", "-DVORN_GL_SQRT_MXCSR"], False)
PLAIN = ("the library's flags", [], False)
MXCSR = ("the MXCSR read", ["-DVORN_GL_SQRT_MXCSR"], False)
NO_FRAME_POINTER = ("-fomit-frame-pointer", ["-fomit-frame-pointer"], False)  # a host's may keep one
SHARED = ("shared", ["-DVORN_MATH_SHARED"], True)
V3_SHARED = ("-march=x86-64-v3, shared", ["-march=x86-64-v3", "-DVORN_MATH_SHARED"], True)


def assemble(text, work):
    """The bytes of instructions in Intel syntax, by the system's assembler."""
    source, obj, raw = (os.path.join(work, "insn." + e) for e in ("s", "o", "bin"))
    with open(source, "w") as handle:
        handle.write(".intel_syntax noprefix\n" + text + "\n")
    subprocess.run(["as", source, "-o", obj], check=True)
    subprocess.run(["objcopy", "-O", "binary", "-j", ".text", obj, raw], check=True)
    with open(raw, "rb") as handle:
        return handle.read()


def text(insn):
    return f"{insn.mnemonic} {insn.op_str}".strip()


def _rsp_change(insn, depth, frame_base):
    """The frame's depth below the entry's rsp after insn (None: unknown),
    and the depth rbp holds where it is a frame pointer."""
    m, args = insn.mnemonic, insn.op_str.split(", ")
    if depth is None:
        return None, frame_base
    if m == "push":
        return depth + 8, frame_base
    if m == "pop":
        return depth - 8, frame_base
    if m in ("sub", "add") and args[0] == "rsp" and insn.operands[1].type == cpu.X.X86_OP_IMM:
        return depth + (insn.operands[1].imm if m == "sub" else -insn.operands[1].imm), frame_base
    if text(insn) == "mov rbp, rsp":
        return depth, depth
    if m == "leave":
        return (None if frame_base is None else frame_base - 8), frame_base
    if args[0] in ("rsp", "esp"):
        return None, frame_base
    return depth, frame_base


def own_code(executor, entry):
    """The instructions of the function at entry with its parts split off
    elsewhere (GCC's NAME.cold): what the entry reaches by falling through
    and jumping, but a jump made with the frame undone to another
    function's entry or outside (a tail call); and the entries it calls or
    tail-calls; and each instruction's frame depth, before and after it."""
    starts = set(executor.image.symbols.values())
    seen, found, callees, pending, depths = set(), [], set(), [(entry, 0, None)], {}
    while pending:
        address, depth, frame_base = pending.pop()
        while address not in seen:
            seen.add(address)
            insn = executor.decode(address)
            found.append(insn)
            before = depth
            depth, frame_base = _rsp_change(insn, depth, frame_base)
            depths[insn.address] = (before, depth)
            m = insn.mnemonic.split()[-1]  # past notrack and bnd
            direct = bool(insn.operands) and insn.operands[0].type == cpu.X.X86_OP_IMM
            if m == "call" and direct and executor.name_of(insn.operands[0].imm) is None:
                callees.add(insn.operands[0].imm)
            if m == "ret" or (m == "jmp" and not direct):
                break
            if m == "jmp" or (m[1:] in cpu.CONDITIONS and m.startswith("j")):
                target = insn.operands[0].imm
                if depth == 0 and (executor.name_of(target) is not None or target in starts - {entry}):
                    if executor.name_of(target) is None:
                        callees.add(target)
                else:
                    pending.append((target, depth, frame_base))
                if m == "jmp":
                    break
            address = insn.address + insn.size
    return sorted(found, key=lambda insn: insn.address), callees, depths


class Code:
    """What a build's gl_sqrt runs: OWN, the instructions of gl_sqrt (where
    it is an indirect function, of each function its resolver binds), ALL,
    those and the functions they call, RESOLVER, the resolver's (or []);
    DEPTHS, the frame's depth before and after each of OWN."""

    def __init__(self, path):
        image = elf_image.load(path)
        self.image, executor = image, ops.Executor(image, "_vorn_sqrt")
        if "gl_sqrt" in image.symbols:
            entries = [image.symbols["gl_sqrt"]]
            self.resolver = []
        elif "gl_sqrt" not in image.ifuncs:
            raise prove.ProverError(f"{path}: no gl_sqrt")
        else:
            resolver = image.ifuncs["gl_sqrt"]
            entries = [address for _, address in executor.resolved(*resolver)]
            self.resolver = own_code(executor, resolver[0])[0]
        self.own, self.all, self.depths, done, pending = [], [], {}, set(), list(entries)
        while pending:
            entry = pending.pop()
            if entry in done:
                continue
            done.add(entry)
            found, callees, depths = own_code(executor, entry)
            if entry in entries:
                self.own += found
                self.depths.update(depths)
            self.all += found
            pending += sorted(callees)


def rewritten(insn, new, work):
    """(address, bytes) of insn made the instructions new, padded with
    nops to its length; None where they are longer."""
    data = assemble("\n".join(new), work) if new else b""
    if len(data) > insn.size:
        return None
    return insn.address, data + assemble("\n".join(["nop"] * (insn.size - len(data))), work)


def every(edits):
    """The edits of a mutant, or none where one site cannot be rewritten."""
    return [] if None in edits else edits


def vex_copy(wrong):
    """Each VEX register copy of the code gl_sqrt runs (vmovaps, vmovapd,
    vmovdqa xmmD, xmmS; vmovss, vmovsd xmmD, xmmS, xmmS) made a merge:
    wrong, the low float from xmmD's old value (vmovss xmmD, xmmS, xmmD);
    else the low double from xmmS, the rest from xmmD (vmovsd xmmD, xmmD,
    xmmS), which scalar values (all low) do not see."""
    def patch(code, work):
        edits = []
        for insn in code.all:
            args = insn.op_str.split(", ")
            copy = (insn.mnemonic in ("vmovaps", "vmovapd", "vmovdqa") and len(args) == 2) or (
                insn.mnemonic in ("vmovss", "vmovsd") and len(args) == 3 and args[1] == args[2])
            if copy and all(a.startswith("xmm") for a in args) and args[0] != args[-1]:
                dest, source = args[0], args[-1]
                new = f"vmovss {dest}, {source}, {dest}" if wrong else f"vmovsd {dest}, {dest}, {source}"
                edits.append(rewritten(insn, [new], work))
        return every(edits)
    return patch


def frame(wrong):
    """gl_sqrt's frame, where it is made (the depth from 0) and each place
    it is unmade (to 0) by a sub or add of rsp or a push or pop of a
    caller-saved register: wrong, 8 bytes less (nops for a push, pop or 8
    bytes); else the same size by pushes and pops of other registers (whose
    values nothing reads)."""
    def patch(code, work):
        edits = []
        for insn in code.own:
            before, after = code.depths[insn.address]
            if (before == 0) == (after == 0) or None in (before, after):
                continue
            size, register = abs(after - before), insn.op_str
            if insn.mnemonic in ("sub", "add") and register.startswith("rsp, ") and size % 8 == 0:
                if wrong:
                    new = [f"{insn.mnemonic} rsp, {size - 8}"] if size > 8 else []
                else:
                    new = ["push rax" if insn.mnemonic == "sub" else "pop rdx"] * (size // 8)
            elif insn.mnemonic in ("push", "pop") and register in cpu.CALLER_SAVED:
                other = ("rcx" if register != "rcx" else "rax") if insn.mnemonic == "push" else (
                    "rdx" if register != "rdx" else "rcx")
                new = [] if wrong else [f"{insn.mnemonic} {other}"]
            else:
                return []
            edits.append(rewritten(insn, new, work))
        return every(edits)
    return patch


def lea_moved(by):
    """The resolver's lea of the function this CPU binds, by bytes further."""
    def patch(code, work):
        bound = bound_here(work)
        edits = []
        for insn in code.resolver:
            mem = insn.operands[1].mem if insn.mnemonic == "lea" else None
            at_rip = mem is not None and mem.base == cpu.X.X86_REG_RIP
            if at_rip and insn.address + insn.size + mem.disp == bound:
                at = insn.disp_offset
                moved = (mem.disp + by).to_bytes(4, "little", signed=True)
                edits.append((insn.address, bytes(insn.bytes[:at]) + moved + bytes(insn.bytes[at + 4:])))
        return edits
    return patch


def condition_inverted(code, work):
    """Each condition of the resolver (cmov, set, a branch) inverted: its
    opcode's low bit flipped, as x86 pairs each condition with its negation."""
    edits = []
    for insn in code.resolver:
        m = insn.mnemonic
        if any(m.startswith(p) and m[len(p):] in cpu.CONDITIONS for p in ("cmov", "set", "j")):
            opcode = bytes(b for b in insn.opcode if b)
            at = bytes(insn.bytes).index(opcode) + len(opcode) - 1
            data = bytearray(insn.bytes)
            data[at] ^= 1
            edits.append((insn.address, bytes(data)))
    return edits


# (name, whether wrong, the builds it may patch, in turn, the patch)
MUTANTS = [
    ("a VEX copy as vmovss xmmD, xmmS, xmmD: the low float from xmmD's old value", True,
     [V3, V3_MXCSR, V3_SHARED], vex_copy(True)),
    ("a VEX copy as vmovsd xmmD, xmmD, xmmS: the rest from xmmD (equivalent)", False,
     [V3, V3_MXCSR, V3_SHARED], vex_copy(False)),
    ("the frame 8 bytes less: the host called with the stack misaligned", True,
     [PLAIN, MXCSR, NO_FRAME_POINTER], frame(True)),
    ("the frame made by other pushes and pops (equivalent)", False, [PLAIN, MXCSR, NO_FRAME_POINTER],
     frame(False)),
    ("the resolver binding an address inside a function", True, [SHARED], lea_moved(4)),
    ("the resolver's condition inverted: the designs bound the other way round (equivalent)", False,
     [SHARED], condition_inverted),
]


def build(args, flags, shared, work):
    with open(os.path.join(args.source_dir, "src", "gl_sqrt.cpp")) as handle:
        obj = mutants.build(args.source_dir, handle.read(), work, args.cxx, args.flags.split() + flags)
    if not shared:
        return obj
    library = os.path.join(work, "libgl_sqrt.so")
    subprocess.run([args.cxx, "-shared", obj, "-o", library], check=True)
    return library


def probe(source, work, cc, *inputs, libs=()):
    exe = os.path.join(work, os.path.splitext(source)[0])
    subprocess.run([cc, "-O1", os.path.join(HERE, source), *inputs, "-o", exe, *libs], check=True)
    return exe


def bound_here(work):
    """The address the library's resolver binds gl_sqrt to on this CPU."""
    exe = probe("bind_probe.c", work, "cc", libs=["-ldl", "-rdynamic"])
    return int(subprocess.run([exe, os.path.join(work, "libgl_sqrt.so")], capture_output=True,
                              text=True, check=True).stdout, 16)


def seen(args, path, result, work, flags):
    """What the patched code does where the prover says it is wrong, and
    whether that is what the prover says (None: this CPU cannot run it)."""
    failure = result["failures"][0]
    if "-march=x86-64-v3" in flags and not cases.cpu_has("avx2"):
        return None, "not run: this CPU has no AVX2"
    if result["counterexamples"]:
        found = result["counterexamples"][0]
        same = replay.agrees(found, replay.run(path, work, args.cc, [], found))
        unset = [name for name in found["constants"] if re.fullmatch(r"entry_xmm([1-9]|1[0-5])", name)]
        if unset and not same:
            return None, f"not run as found: it sets {', '.join(unset)} on entry, which replay.c does not"
        return same, found["text"]
    misaligned = next((f for f in result["failures"] if "breaks the ABI" in f and "with rsp " in f), None)
    if misaligned is not None:  # wherever it stands among the path's breaches
        exe = probe("align_probe.c", work, args.cc, path)
        at_entry = int(subprocess.run([exe], capture_output=True, text=True, check=True).stdout)
        said = int(misaligned.split("with rsp ")[1].split()[0])  # at the call
        return (said + 8) % 16 == at_entry, f"rsp {at_entry} mod 16 at the host's entry"
    if "may bind it to" in failure:
        bound = bound_here(work)
        said = int(failure.split("may bind it to ")[1].split(",")[0], 16)
        return bound == said, f"bound to {bound:#x} here"
    return False, "nothing to run"


def patched(args, name, builds, patch, work):
    """The first of builds with the mutant's sites, patched: (its flags,
    its path, what it says of the build and the instructions now at the
    sites), or None; says which builds have none."""
    for what, flags, shared in builds:
        path = build(args, flags, shared, work)
        edits = patch(Code(path), work)
        if not edits:
            print(f"machine   {name}: no site in the build with {what}")
            continue
        image = elf_image.load(path)
        with open(path, "r+b") as handle:
            for address, data in edits:
                handle.seek(image.file_offset(address))
                handle.write(data)
        executor = ops.Executor(elf_image.load(path), "_vorn_sqrt")
        now = "; ".join(sorted({text(executor.decode(address)) for address, _ in edits}))
        sites = f"{len(edits)} site{'s' if len(edits) > 1 else ''}"
        return flags, path, f"{what}, {sites}, now {now}"
    return None


def run_one(args, name, wrong, builds, patch):
    """Whether the mutant's verdict is the one it owes."""
    with tempfile.TemporaryDirectory() as work:
        try:
            found = patched(args, name, builds, patch, work)
        except prove.ProverError as error:
            print(f"machine   {name}: cannot find its sites: {error}: FAILED")
            return False
        if found is None:
            print(f"machine   {name}: no site in any build it may patch: FAILED")
            return False
        flags, path, where = found
        name = f"{name} ({where})"
        try:
            result = prove.prove(path, jobs=args.jobs, first_only=wrong)
        except prove.ProverError as error:
            print(f"machine   {name}: cannot prove: {error}: FAILED")
            return False
        if not wrong:
            ok = not result["failures"]
            print(f"machine   {name}: {'proved' if ok else 'refuted: ' + result['failures'][0]}"
                  f"{'' if ok else ', FAILED'} ({result['seconds']:.1f} s)")
            return ok
        if not result["failures"]:
            print(f"machine   {name}: proved: FAILED")
            return False
        same, ran = seen(args, path, result, work, flags)
        verdict = "the same" if same else "otherwise" if same is False else "-"
        print(f"machine   {name}: refuted, {result['failures'][0]}; run: {verdict} ({ran})"
              f"{'' if same is not False else ', FAILED'} ({result['seconds']:.1f} s)")
        return same is not False


def checked(args, name, *mutant):
    """run_one, a build or probe that fails a failure of the mutant's."""
    try:
        return run_one(args, name, *mutant)
    except (subprocess.CalledProcessError, OSError) as error:
        print(f"machine   {name}: {error}: FAILED")
        return False


def main():
    args = mutants.arguments(__doc__, "machine_mutants.py", arches=False)
    failed = sum(not checked(args, *mutant) for mutant in MUTANTS)
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (subprocess.CalledProcessError, OSError) as error:  # a build or a run: --cxx, --cc, --emulator
        print(f"machine_mutants.py: {str(error).rstrip('.')}: FAILED", file=sys.stderr)
        sys.exit(1)
