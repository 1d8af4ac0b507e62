# SPDX-License-Identifier: MIT
"""Shows the prover refutes wrong x86-64 machine code: gl_sqrt built as the
library is, then bytes of it patched, each place found by decoding it. Each wrong
mutant must be refuted and what the prover says of it seen when it runs;
each equivalent one must still be proved."""
import os
import subprocess
import sys
import tempfile

import cli

try:
    import capstone
    from elftools.elf.elffile import ELFFile

    import mutants
    import prove
    from x86_64 import cases, replay
except ImportError as error:
    cli.missing(None, error)

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x86_64")  # its probes
V3 = ["-march=x86-64-v3"]
SHARED = ["-DVORN_MATH_SHARED"]
RESOLVER = "_ZN4vorn8resolver7gl_sqrtEv"  # vorn::resolver::gl_sqrt()


def assemble(text, work):
    """The bytes of one instruction in Intel syntax, by the system's assembler."""
    source, obj, raw = (os.path.join(work, "insn." + e) for e in ("s", "o", "bin"))
    with open(source, "w") as handle:
        handle.write(".intel_syntax noprefix\n" + text + "\n")
    subprocess.run(["as", source, "-o", obj], check=True)
    subprocess.run(["objcopy", "-O", "binary", "-j", ".text", obj, raw], check=True)
    with open(raw, "rb") as handle:
        return handle.read()


def code_of(path, name):
    """The instructions of a function of an ELF file, each with its offset in the file."""
    with open(path, "rb") as handle:
        elf = ELFFile(handle)
        for symbol in elf.get_section_by_name(".symtab").iter_symbols():
            if symbol.name == name and isinstance(symbol["st_shndx"], int) and symbol["st_size"]:
                section = elf.get_section(symbol["st_shndx"])
                start = symbol["st_value"] - (section["sh_addr"] if elf["e_type"] != "ET_REL" else 0)
                data = section.data()[start:start + symbol["st_size"]]
                cs = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64)
                cs.detail = True
                return [(section["sh_offset"] + start + insn.address - symbol["st_value"], insn)
                        for insn in cs.disasm(data, symbol["st_value"])]
    raise prove.ProverError(f"{path}: no function {name}")


def text(insn):
    return f"{insn.mnemonic} {insn.op_str}".strip()


def replace(old, new):
    """Each instruction reading old becomes new, of the same length."""
    def patch(found, work):
        bytes_new = assemble(new, work)
        return [(offset, bytes_new) for offset, insn in found if text(insn) == old
                and len(bytes_new) == insn.size]
    return patch


def frame(make, unmake):
    """gl_sqrt's frame, sub rsp, 8 and its undoing (add rsp, 8; pop rax
    before a tail call), made and unmade as make and unmake say, each
    padded with nops to the length it replaces."""
    def patch(found, work):
        edits = []
        for offset, insn in found:
            new = make if text(insn) == "sub rsp, 8" else unmake if text(insn) in (
                "add rsp, 8", "pop rax") else None
            if new is not None:
                edits.append((offset, assemble("\n".join(new + ["nop"] * insn.size), work)[:insn.size]))
        return edits
    return patch


def lea_moved(by):
    """The resolver's lea of the function this CPU binds, by bytes further."""
    def patch(found, work):
        bound = bound_here(work)
        edits = []
        for offset, insn in found:
            target = insn.address + insn.size + insn.disp
            if insn.mnemonic == "lea" and "rip" in insn.op_str and target == bound:
                moved = (insn.disp + by).to_bytes(4, "little", signed=True)
                edits.append((offset, bytes(insn.bytes[:3]) + moved))
        return edits
    return patch


# (name, whether wrong, compiler flags beyond the library's, the functions
# patched, the patch)
MUTANTS = [
    ("vmovss, its sources swapped: the low element from x's double", True, V3, ["gl_sqrt"],
     replace("vmovaps xmm0, xmm1", "vmovss xmm0, xmm1, xmm0")),
    ("vmovss, the low element from the result (equivalent)", False, V3, ["gl_sqrt"],
     replace("vmovaps xmm0, xmm1", "vmovss xmm0, xmm0, xmm1")),
    ("the frame removed: the host called with the stack misaligned", True, [],
     ["gl_sqrt", "gl_sqrt.cold"], frame([], [])),
    ("the frame made by push rax, unmade by pop rdx (equivalent)", False, [],
     ["gl_sqrt", "gl_sqrt.cold"], frame(["push rax"], ["pop rdx"])),
    ("the resolver binding an address inside a function", True, SHARED, [RESOLVER], lea_moved(4)),
    ("the resolver binding the designs the other way round (equivalent)", False, SHARED, [RESOLVER],
     replace("cmove rax, rdx", "cmovne rax, rdx")),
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
    """The address the unpatched library's resolver binds gl_sqrt to on this CPU."""
    exe = probe("bind_probe.c", work, "cc", libs=["-ldl", "-rdynamic"])
    return int(subprocess.run([exe, os.path.join(work, "libgl_sqrt.so")], capture_output=True,
                              text=True, check=True).stdout, 16)


def seen(args, path, result, work, flags):
    """What the patched code does where the prover says it is wrong, and
    whether that is what the prover says (None: this CPU cannot run it)."""
    failure = result["failures"][0]
    if flags == V3 and not cases.cpu_has("avx2"):
        return None, "not run: this CPU has no AVX2"
    if result["counterexamples"]:
        found = result["counterexamples"][0]
        ran = replay.run(path, work, args.cc, [], found)
        return replay.agrees(found, ran), found["text"]
    if "breaks the ABI" in failure:
        exe = probe("align_probe.c", work, args.cc, path)
        at_entry = int(subprocess.run([exe], capture_output=True, text=True, check=True).stdout)
        said = int(failure.split("with rsp ")[1].split()[0])  # at the call
        return (said + 8) % 16 == at_entry, f"rsp {at_entry} mod 16 at the host's entry"
    if "may bind it to" in failure:
        bound = bound_here(work)
        said = int(failure.split("may bind it to ")[1].split(",")[0], 16)
        return bound == said, f"bound to {bound:#x} here"
    return False, "nothing to run"


def main():
    args = mutants.arguments(__doc__, "machine_mutants.py", arches=False)
    failed = 0
    for name, wrong, flags, functions, patch in MUTANTS:
        with tempfile.TemporaryDirectory() as work:
            path = build(args, flags, flags == SHARED, work)
            edits = patch([found for f in functions for found in code_of(path, f)], work)
            if not edits:
                print(f"machine   {name}: no such code in {', '.join(functions)}: FAILED")
                failed += 1
                continue
            with open(path, "r+b") as handle:
                for offset, data in edits:
                    handle.seek(offset)
                    handle.write(data)
            try:
                result = prove.prove(path, jobs=args.jobs, first_only=wrong)
            except prove.ProverError as error:
                print(f"machine   {name}: cannot prove: {error}: FAILED")
                failed += 1
                continue
            if not wrong:
                ok = not result["failures"]
                print(f"machine   {name}: {'proved' if ok else 'refuted: ' + result['failures'][0]}"
                      f"{'' if ok else ', FAILED'} ({result['seconds']:.1f} s)")
            elif not result["failures"]:
                ok = False
                print(f"machine   {name}: proved: FAILED")
            else:
                same, ran = seen(args, path, result, work, flags)
                ok = same is not False
                verdict = "the same" if same else "otherwise" if same is False else "-"
                print(f"machine   {name}: refuted, {result['failures'][0]}; run: "
                      f"{verdict} ({ran}){'' if ok else ', FAILED'} ({result['seconds']:.1f} s)")
            failed += 0 if ok else 1
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (subprocess.CalledProcessError, OSError) as error:  # a build or a run: --cxx, --cc, --emulator
        print(f"machine_mutants.py: {str(error).rstrip('.')}: FAILED", file=sys.stderr)
        sys.exit(1)
