# SPDX-License-Identifier: MIT
"""Judges rewrites a compiler or a distribution's flags may make of gl_sqrt
on ppc64le, armhf and s390x: gl_sqrt.cpp built as the library is (or a
variant of it), byte-patched at each site found by decoding a function's
code, then proved where the rewrite is equivalent, or refuted where not
and its counterexample run under the emulator, as the mutants' are."""
import importlib
import io
import os
import subprocess
import sys
import tempfile

import cli

try:
    import capstone
    from elftools.elf.elffile import ELFFile

    import elf_image
    import mutants
    import prove
    from s390x import decode as z_decode
except ImportError as error:
    cli.missing(None, error)

WIDEN_TINY = "_ZN12_GLOBAL__N_110widen_tinyEf"


def _function(elf, name):
    """(section, offset of the code in the file, its bytes' start and size) of NAME."""
    for symbol in elf.get_section_by_name(".symtab").iter_symbols():
        if symbol.name == name and symbol["st_info"]["type"] == "STT_FUNC":
            section = elf.get_section(symbol["st_shndx"])
            return section, section["sh_offset"], symbol["st_value"] & ~1, symbol["st_size"]
    raise elf_image.ProverError(f"no function {name}")


def _words(data, start, size, order):
    return [(k, int.from_bytes(data[k:k + 4], order)) for k in range(start, start + size, 4)]


def mffs_for_mffsl(elf, data):
    """ppc64le: each mffsl of gl_sqrt made mffs (FRA 24 made 0)."""
    _, base, start, size = _function(elf, "gl_sqrt")
    sites = []
    for k, word in _words(data, base + start, size, "little"):
        if word >> 26 == 63 and word >> 1 & 0x3FF == 583 and word >> 16 & 0x1F == 24:
            data[k:k + 4] = (word & ~(0x1F << 16)).to_bytes(4, "little")
            sites.append(k - base)
    return sites


def vcmpe_for_vcmp(elf, data):
    """armhf: each vcmp of widen_tiny (its operand zero or subnormal) made vcmpe (the E bit set)."""
    _, base, start, size = _function(elf, WIDEN_TINY)
    thumb = capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_THUMB)
    sites = []
    for insn in thumb.disasm(bytes(data[base + start:base + start + size]), start):
        if insn.mnemonic.startswith("vcmp.f"):
            data[base + insn.address + 2] |= 0x80  # the second halfword's bit 7
            sites.append(insn.address)
    return sites


def _ledbrs(elf, data):
    _, base, start, size = _function(elf, "gl_sqrt")
    at, end = base + start, base + start + size
    while at < end:
        insn = z_decode.decode(bytes(data[at:at + 6]), at - base)
        if insn.mnemonic == "ledbr":
            yield at, insn
        at += insn.size


def ledbra(m3):
    def rewrite(elf, data):
        sites = []
        for at, insn in list(_ledbrs(elf, data)):
            data[at + 2] = m3 << 4
            sites.append(insn.address)
        return sites
    rewrite.__doc__ = f"s390x: gl_sqrt's ledbr made ledbra with M3 {m3}."
    return rewrite


RELATIVE = ("brctg", "larl", "brasl", "clgrl", "cgrl", "clrl", "crl")  # of the decoder's PC-relative forms


def nopr_inserted(elf, data):
    """s390x: a nopr %r7 before gl_sqrt's ledbr, the code after it moved
    on into the function's padding: its relocations and the branches into
    or out of the part moved made to follow."""
    section, base, start, size = _function(elf, "gl_sqrt")
    end = start + size
    if data[base + end:base + end + 2] != b"\x07\x07":
        raise elf_image.ProverError("gl_sqrt has no nopr padding to move into")
    sites = [insn.address for _, insn in _ledbrs(elf, data)][:1]
    if not sites:
        return []
    point = sites[0]
    moved = lambda address: address + 2 if point <= address < end else address  # noqa: E731
    relocations = {}  # where each relocation's r_offset is, by the offset it names
    for rela in elf.iter_sections():
        if rela["sh_type"] == "SHT_RELA" and elf.get_section(rela["sh_info"]).name == section.name:
            for n, entry in enumerate(rela.iter_relocations()):
                relocations[entry["r_offset"]] = rela["sh_offset"] + n * rela["sh_entsize"]
    at = start
    while at < end:
        insn = z_decode.decode(bytes(data[base + at:base + at + 6]), at)
        field = 2 if insn.mnemonic.startswith("j") or insn.mnemonic in RELATIVE else None
        if insn.mnemonic in RELATIVE[1:] and at + field not in relocations:
            raise elf_image.ProverError(f"{insn}: a PC-relative operand without a relocation, not moved")
        if field is not None and at + field not in relocations:
            width = insn.size - field
            target = moved(insn.operands[-1]) if insn.operands[-1] != point else point
            offset = (target - moved(at)) // 2
            code = bytearray(data[base + at:base + at + insn.size])
            code[field:] = (offset % (1 << 8 * width)).to_bytes(width, "big")
            data[base + at:base + at + insn.size] = code
        at += insn.size
    for offset, at in relocations.items():
        data[at:at + 8] = moved(offset).to_bytes(8, "big")
    data[base + point:base + end + 2] = b"\x07\x07" + data[base + point:base + end]
    return sites


# The plain widening taking zero, subnormals, infinities and NaNs to
# widen_tiny, which widens them all exactly: its compare may see a quiet NaN.
TINY = "if ((bits_of<std::uint32_t>(x) & 0x7F800000U) == 0) [[unlikely]] {"
TINY_OR_NAN = (TINY, "if (((bits_of<std::uint32_t>(x) & 0x7F800000U) - 1U) >= 0x7F7FFFFFU) "
                     "[[unlikely]] {")
# (what a line calls it, the ISA, the rewrite (None: none), whether it is
# equivalent[, gl_sqrt.cpp's text replaced and its replacement])
REWRITES = [
    ("mffs for mffsl (the code masks the bits it reads)", "ppc64le", mffs_for_mffsl, True),
    ("vcmpe for vcmp (its operand zero or subnormal)", "armhf", vcmpe_for_vcmp, True),
    ("widen_tiny for NaNs too, vcmp kept", "armhf", None, True, TINY_OR_NAN),
    ("widen_tiny for NaNs too, vcmpe for vcmp (Invalid for a quiet NaN)", "armhf", vcmpe_for_vcmp, False,
     TINY_OR_NAN),
    ("ledbra M3 4 for ledbr (to nearest, where the FPC's mode is)", "s390x", ledbra(4), True),
    ("ledbra M3 5 for ledbr (toward zero)", "s390x", ledbra(5), False),
    ("ledbra M3 1 for ledbr (ties away from zero)", "s390x", ledbra(1), False),
    ("nopr inserted before ledbr", "s390x", nopr_inserted, True),
]
ARCHES = sorted({arch for _, arch, *_ in REWRITES})


def judge(args, name, rewrite, equivalent, source, work):
    """Whether the rewrite's verdict is the one expected, and its line."""
    obj = mutants.build(args.source_dir, source, work, args.cxx, args.flags.split())
    with open(obj, "rb") as handle:
        original = handle.read()
    data = bytearray(original)
    sites = rewrite(ELFFile(io.BytesIO(original)), data) if rewrite is not None else [None]
    if not sites:
        return False, f"rewrite   {name}: no site in this build: FAILED"
    with open(obj, "wb") as handle:
        handle.write(data)
    replay = importlib.import_module(args.arch + ".replay")
    emulator = args.emulator.split()
    runnable = None if equivalent else replay.assumptions(obj, work, args.cc, emulator)
    result = prove.prove(obj, jobs=args.jobs, first_only=not equivalent, runnable=runnable)
    where = "" if rewrite is None else " at " + ", ".join(f"{site:#x}" for site in sites)
    if not result["failures"]:
        return equivalent, (f"rewrite   {name}{where}: proved ({result['seconds']:.1f} s)"
                            f"{'' if equivalent else ', FAILED'}")
    if equivalent or not result["counterexamples"]:
        return False, f"rewrite   {name}{where}: {result['failures'][0]}: FAILED"
    found = result["counterexamples"][0]
    ran = replay.run(obj, work, args.cc, emulator, found)
    same = replay.agrees(found, ran)
    return same, (f"rewrite   {name}{where}: refuted, {found['text']}; "
                  f"run: {'the same' if same else 'otherwise: ' + str(ran) + ', FAILED'} "
                  f"({result['seconds']:.1f} s)")


def main():
    args = mutants.arguments(__doc__, "rewrites.py")
    if args.arch not in ARCHES:
        print(f"usage: rewrites.py SOURCE_DIR --arch ISA [--cxx CXX] [--cc CC] [--flags FLAGS] [--jobs N] "
              f"[--emulator COMMAND]\nrewrites.py: --arch {args.arch}: no rewrites of its code here; "
              f"it takes "
              f"{', '.join(ARCHES[:-1])} or {ARCHES[-1]}", file=sys.stderr)
        return 2
    with open(os.path.join(args.source_dir, "src", "gl_sqrt.cpp")) as handle:
        original = handle.read()
    failed = 0
    for name, arch, rewrite, equivalent, *variant in REWRITES:
        if arch != args.arch:
            continue
        if variant and original.count(variant[0][0]) != 1:
            print(f"rewrite   {name}: its text is not in gl_sqrt.cpp once: FAILED")
            failed += 1
            continue
        source = original.replace(*variant[0]) if variant else original
        with tempfile.TemporaryDirectory() as work:
            try:
                good, line = judge(args, name, rewrite, equivalent, source, work)
            except elf_image.ProverError as error:
                good, line = False, f"rewrite   {name}: cannot prove: {error}: FAILED"
        print(line)
        failed += 0 if good else 1
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (subprocess.CalledProcessError, OSError) as error:  # a build or a run: --cxx, --cc, --emulator
        print(f"rewrites.py: {str(error).rstrip('.')}: FAILED", file=sys.stderr)
        sys.exit(1)
