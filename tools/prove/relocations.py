# SPDX-License-Identifier: MIT
"""The relocations of an object's code, applied as a link would: each
instruction set's kinds the prover knows; any other is an error."""
import struct

from errors import ProverError

R_X86_64_64, R_X86_64_PC32, R_X86_64_PLT32, R_X86_64_32, R_X86_64_32S = 1, 2, 4, 10, 11
R_386_32, R_386_PC32, R_386_PLT32, R_386_GOTOFF, R_386_GOTPC = 1, 2, 4, 9, 10
R_AARCH64_ABS64, R_AARCH64_PREL32, R_AARCH64_CALL26, R_AARCH64_JUMP26 = 257, 261, 283, 282
R_AARCH64_ADR_PREL_PG_HI21, R_AARCH64_ADD_ABS_LO12_NC, R_AARCH64_LDST64_ABS_LO12_NC = 275, 277, 286
R_ARM_NONE, R_ARM_ABS32, R_ARM_REL32, R_ARM_THM_CALL, R_ARM_THM_JUMP24, R_ARM_PREL31 = 0, 2, 3, 10, 30, 42
R_ARM_CALL, R_ARM_JUMP24 = 28, 29
R_RISCV_BRANCH, R_RISCV_JAL, R_RISCV_CALL_PLT, R_RISCV_PCREL_HI20, R_RISCV_PCREL_LO12_I = 16, 17, 19, 23, 24
R_RISCV_RVC_BRANCH, R_RISCV_RVC_JUMP, R_RISCV_RELAX, R_RISCV_ALIGN = 44, 45, 51, 43
R_PPC64_REL24, R_PPC64_TOC16_LO, R_PPC64_TOC16_HA, R_PPC64_REL16_LO, R_PPC64_REL16_HA = 10, 48, 50, 250, 252
R_390_PC32DBL, R_390_PLT32DBL = 19, 20
R_MIPS_32, R_MIPS_64, R_MIPS_HI16, R_MIPS_LO16, R_MIPS_GPREL16, R_MIPS_CALL16 = 2, 18, 5, 6, 7, 11
R_MIPS_GOT_PAGE, R_MIPS_GOT_OFST, R_MIPS_SUB, R_MIPS_JALR = 20, 21, 24, 37
GOT_BASE = 0x3000000  # a MIPS object's GOT, as a link would make it
GP = GOT_BASE + 0x7FF0  # the ABI's gp: the GOT's start plus 0x7ff0


def apply(image, chunk, reloc, value, symbol):
    """Relocation RELOC of CHUNK (its address, its bytes, writable) against
    SYMBOL, whose address is VALUE."""
    if image.machine == "EM_PPC64":
        _apply_ppc64(image, chunk, reloc, value, symbol)
    elif image.machine == "EM_MIPS":
        _apply_mips(image, chunk, reloc, value, symbol)
    else:
        _apply_other(image, chunk, reloc, value, symbol.name)


def _apply_other(image, chunk, reloc, symbol, name):
    kind, offset = reloc["r_info_type"], reloc["r_offset"]
    place = chunk[0] + offset
    body = chunk[1]
    # REL (i386): the addend is in the bytes relocated
    addend = reloc["r_addend"] if reloc.is_RELA() else struct.unpack_from("<i", body, offset)[0]

    def put(fmt, number):
        struct.pack_into(fmt, body, offset, number)

    if image.machine == "EM_ARM":
        _apply_arm(body, offset, kind, symbol, place, name)
    elif image.machine == "EM_RISCV":
        _apply_riscv(image, body, offset, kind, symbol + reloc["r_addend"], place, name)
    elif image.machine == "EM_S390" and kind in (R_390_PC32DBL, R_390_PLT32DBL):
        delta = symbol + reloc["r_addend"] - place  # in halfwords, from the field's place
        if delta & 1 or not -(1 << 32) <= delta < (1 << 32):
            raise ProverError(f"{name} out of reach at {place:#x}")
        struct.pack_into(">i", body, offset, delta >> 1)
    elif image.machine == "EM_386":
        got = image.external("_GLOBAL_OFFSET_TABLE_")  # an address with nothing at it
        if kind in (R_386_PC32, R_386_PLT32):
            put("<i", symbol + addend - place)
        elif kind == R_386_32:
            put("<I", (symbol + addend) & 0xFFFFFFFF)
        elif kind == R_386_GOTOFF:
            put("<i", symbol + addend - got)
        elif kind == R_386_GOTPC:
            put("<i", got + addend - place)
        else:
            raise ProverError(f"relocation type {kind} against {name} at {place:#x}")
    elif image.machine == "EM_X86_64":
        if kind in (R_X86_64_PC32, R_X86_64_PLT32):
            put("<i", symbol + addend - place)
        elif kind == R_X86_64_64:
            put("<Q", (symbol + addend) & (2**64 - 1))
        elif kind in (R_X86_64_32, R_X86_64_32S):
            put("<I", (symbol + addend) & 0xFFFFFFFF)
        else:
            raise ProverError(f"relocation type {kind} against {name} at {place:#x}")
    elif image.machine == "EM_AARCH64" and kind in (R_AARCH64_ABS64, R_AARCH64_PREL32):
        if kind == R_AARCH64_ABS64:
            put("<Q", (symbol + addend) & (2**64 - 1))
        else:
            put("<i", symbol + addend - place)
    elif image.machine == "EM_AARCH64":
        word = struct.unpack_from("<I", body, offset)[0]
        target = symbol + addend
        if kind in (R_AARCH64_CALL26, R_AARCH64_JUMP26):
            word = (word & 0xFC000000) | (((target - place) >> 2) & 0x03FFFFFF)
        elif kind == R_AARCH64_ADR_PREL_PG_HI21:
            pages = ((target & ~0xFFF) - (place & ~0xFFF)) >> 12
            word = (word & 0x9F00001F) | ((pages & 3) << 29) | (((pages >> 2) & 0x7FFFF) << 5)
        elif kind == R_AARCH64_ADD_ABS_LO12_NC:
            word = (word & 0xFFC003FF) | ((target & 0xFFF) << 10)
        elif kind == R_AARCH64_LDST64_ABS_LO12_NC:
            word = (word & 0xFFC003FF) | (((target & 0xFFF) >> 3) << 10)
        else:
            raise ProverError(f"relocation type {kind} against {name} at {place:#x}")
        put("<I", word)
    else:
        raise ProverError(f"machine {image.machine}")


def _thumb_branch(first, second):
    """A Thumb-2 bl or b.w's offset (T1 and T4: S, J1, J2, imm10, imm11)."""
    s, j1, j2 = first >> 10 & 1, second >> 13 & 1, second >> 11 & 1
    i1, i2 = 1 - (j1 ^ s), 1 - (j2 ^ s)
    offset = s << 24 | i1 << 23 | i2 << 22 | (first & 0x3FF) << 12 | (second & 0x7FF) << 1
    return offset - (1 << 25) if s else offset


def _apply_arm(body, offset, kind, symbol, place, name):
    """REL: the addend is in the bytes relocated, a branch's in its offset."""
    if kind in (R_ARM_THM_CALL, R_ARM_THM_JUMP24):
        first, second = struct.unpack_from("<HH", body, offset)
        target = (symbol & ~1) + _thumb_branch(first, second) - place  # from the instruction's pc
        if not -(1 << 24) <= target < (1 << 24):
            raise ProverError(f"a branch to {name} out of reach at {place:#x}")
        s = target >> 24 & 1
        j1, j2 = (1 - (target >> 23 & 1)) ^ s, (1 - (target >> 22 & 1)) ^ s
        first = (first & 0xF800) | s << 10 | (target >> 12 & 0x3FF)
        second = (second & 0xD000) | j1 << 13 | j2 << 11 | (target >> 1 & 0x7FF)
        struct.pack_into("<HH", body, offset, first, second)
        return
    addend = struct.unpack_from("<i", body, offset)[0]
    if kind in (R_ARM_CALL, R_ARM_JUMP24):  # Arm state's bl and b: a signed word offset in 24 bits
        word = addend & 0xFFFFFFFF
        field = word & 0xFFFFFF
        target = symbol + ((field - (1 << 24) if field >> 23 else field) << 2) - place
        if not -(1 << 25) <= target < (1 << 25):
            raise ProverError(f"a branch to {name} out of reach at {place:#x}")
        struct.pack_into("<I", body, offset, (word & 0xFF000000) | ((target >> 2) & 0xFFFFFF))
    elif kind == R_ARM_ABS32:
        struct.pack_into("<I", body, offset, (symbol + addend) & 0xFFFFFFFF)
    elif kind == R_ARM_REL32:
        struct.pack_into("<I", body, offset, (symbol + addend - place) & 0xFFFFFFFF)
    elif kind == R_ARM_PREL31:  # an unwinding table's: nothing the prover runs
        struct.pack_into("<I", body, offset, (addend & 0x80000000) | ((symbol + addend - place) & 0x7FFFFFFF))
    elif kind != R_ARM_NONE:
        raise ProverError(f"relocation type {kind} against {name} at {place:#x}")


def _apply_riscv(image, body, offset, kind, target, place, name):
    """RELA; a branch is not moved, the assembler has its offset: riscv64's
    executor checks it reaches the relocation's target."""
    if kind in (R_RISCV_RELAX, R_RISCV_ALIGN):
        return  # a link may relax or realign: the code proved is the object's
    if kind in (R_RISCV_BRANCH, R_RISCV_JAL, R_RISCV_RVC_BRANCH, R_RISCV_RVC_JUMP):
        image.branches.append((place, target, name))
        return
    if kind == R_RISCV_CALL_PLT or kind == R_RISCV_PCREL_HI20:
        delta = target - place
        high, low = (delta + 0x800) >> 12, delta & 0xFFF
        if not -(1 << 31) <= delta < (1 << 31):
            raise ProverError(f"{name} out of reach at {place:#x}")
        auipc = struct.unpack_from("<I", body, offset)[0]
        struct.pack_into("<I", body, offset, (auipc & 0xFFF) | (high & 0xFFFFF) << 12)
        image.hi20[place] = low
        if kind == R_RISCV_CALL_PLT:  # and the jalr after it
            jalr = struct.unpack_from("<I", body, offset + 4)[0]
            struct.pack_into("<I", body, offset + 4, (jalr & 0xFFFFF) | low << 20)
        return
    if kind == R_RISCV_PCREL_LO12_I:  # the low part of the auipc at TARGET
        if target not in image.hi20:
            raise ProverError(f"a low part at {place:#x} of no auipc")
        insn = struct.unpack_from("<I", body, offset)[0]
        struct.pack_into("<I", body, offset, (insn & 0xFFFFF) | image.hi20[target] << 20)
        return
    raise ProverError(f"relocation type {kind} against {name} at {place:#x}")


def _apply_ppc64(image, chunk, reloc, target, symbol):
    """RELA. A branch to a function defined here goes to its local entry, past
    the global entry's TOC set-up (st_other's bits 5-7)."""
    kind, offset = reloc["r_info_type"], reloc["r_offset"]
    place, body = chunk[0] + offset, chunk[1]
    if image.toc is None:
        image.toc = image.external(".TOC.")  # an address with nothing at it
    word = struct.unpack_from("<I", body, offset)[0]
    if kind == R_PPC64_REL24:
        local = ((1 << symbol["st_other"]["local"]) >> 2) << 2 if symbol["st_shndx"] != "SHN_UNDEF" else 0
        delta = target + local + reloc["r_addend"] - place
        if not -(1 << 25) <= delta < (1 << 25):
            raise ProverError(f"a branch to {symbol.name} out of reach at {place:#x}")
        struct.pack_into("<I", body, offset, (word & 0xFC000003) | (delta & 0x03FFFFFC))
        return
    if kind in (R_PPC64_REL16_HA, R_PPC64_REL16_LO):
        number = target + reloc["r_addend"] - place
    elif kind in (R_PPC64_TOC16_HA, R_PPC64_TOC16_LO):
        number = target + reloc["r_addend"] - image.toc
    else:
        raise ProverError(f"relocation type {kind} against {symbol.name} at {place:#x}")
    half = (number + 0x8000) >> 16 if kind in (R_PPC64_REL16_HA, R_PPC64_TOC16_HA) else number
    struct.pack_into("<I", body, offset, (word & 0xFFFF0000) | (half & 0xFFFF))


def _got_slot(image, value):
    """The offset from gp of a GOT slot holding VALUE."""
    if value not in image.got:
        image.got.append(value)
    return GOT_BASE + 8 * image.got.index(value) - GP


def _apply_mips(image, chunk, reloc, target, symbol):
    """n64's RELA, up to three types a relocation: gp's set-up,
    %hi(%neg(%gp_rel(f))) and its %lo, as GPREL16, SUB and HI16 or LO16;
    a call's GOT slot (CALL16); a page's slot and the offset in it
    (GOT_PAGE, GOT_OFST). JALR is a hint to the linker: nothing here."""
    kind, offset = reloc["r_info_type"], reloc["r_offset"]
    place, body = chunk[0] + offset, chunk[1]
    types = (kind, reloc["r_info_type2"], reloc["r_info_type3"])
    value = target + reloc["r_addend"]
    word = struct.unpack_from("<I", body, offset)[0]
    if types in ((R_MIPS_GPREL16, R_MIPS_SUB, R_MIPS_HI16), (R_MIPS_GPREL16, R_MIPS_SUB, R_MIPS_LO16)):
        number = GP - value  # %neg(%gp_rel(f)): added to f's own address in t9
        half = (number + 0x8000) >> 16 if types[2] == R_MIPS_HI16 else number
    elif types == (R_MIPS_CALL16, 0, 0):
        half = _got_slot(image, value)
    elif types == (R_MIPS_GOT_PAGE, 0, 0):
        half = _got_slot(image, (value + 0x8000) & ~0xFFFF)
    elif types == (R_MIPS_GOT_OFST, 0, 0):
        half = value - ((value + 0x8000) & ~0xFFFF)
    elif types == (R_MIPS_JALR, 0, 0):
        return
    else:
        raise ProverError(f"relocation types {types} against {symbol.name} at {place:#x}")
    if not -(1 << 15) <= (half if types[0] != R_MIPS_GPREL16 else 0) < (1 << 15):
        raise ProverError(f"a GOT offset out of reach at {place:#x}")
    struct.pack_into("<I", body, offset, (word & 0xFFFF0000) | (half & 0xFFFF))
