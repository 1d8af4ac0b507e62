# SPDX-License-Identifier: MIT
"""The machine code of a built library as it runs: a shared library at its
own addresses, calls through the PLT or GOT named; a static library's or
an object's sections placed and their relocations applied, the way a link
would. Read-only data is readable, anything else is refused."""
import io
import struct

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection
from elftools.elf.sections import SymbolTableSection

R_X86_64_64, R_X86_64_PC32, R_X86_64_PLT32, R_X86_64_32, R_X86_64_32S = 1, 2, 4, 10, 11
R_X86_64_GLOB_DAT, R_X86_64_JUMP_SLOT = 6, 7
R_386_32, R_386_PC32, R_386_PLT32, R_386_GOTOFF, R_386_GOTPC = 1, 2, 4, 9, 10
R_AARCH64_ABS64, R_AARCH64_PREL32, R_AARCH64_CALL26, R_AARCH64_JUMP26 = 257, 261, 283, 282
R_AARCH64_ADR_PREL_PG_HI21, R_AARCH64_ADD_ABS_LO12_NC, R_AARCH64_LDST64_ABS_LO12_NC = 275, 277, 286
R_ARM_NONE, R_ARM_ABS32, R_ARM_REL32, R_ARM_THM_CALL, R_ARM_THM_JUMP24, R_ARM_PREL31 = 0, 2, 3, 10, 30, 42
R_ARM_CALL, R_ARM_JUMP24 = 28, 29
R_RISCV_BRANCH, R_RISCV_JAL, R_RISCV_CALL_PLT, R_RISCV_PCREL_HI20, R_RISCV_PCREL_LO12_I = 16, 17, 19, 23, 24
R_RISCV_RVC_BRANCH, R_RISCV_RVC_JUMP, R_RISCV_RELAX, R_RISCV_ALIGN = 44, 45, 51, 43
R_PPC64_REL24, R_PPC64_TOC16_LO, R_PPC64_TOC16_HA, R_PPC64_REL16_LO, R_PPC64_REL16_HA = 10, 48, 50, 250, 252
R_390_PC32DBL, R_390_PLT32DBL = 19, 20
EXTERNAL_BASE = 0x4000000  # names defined outside the image: within reach of a branch
NEAR_EXTERNAL_BASE = 0x800000  # for Thumb's bl, which reaches 16 MiB, and Power's b, 32


class ProverError(Exception):
    """Something the prover does not know: never a pass."""


class Image:
    def __init__(self):
        self.chunks = []  # (start, bytes, writable)
        self.symbols = {}  # name -> address
        self.ifuncs = {}  # name of a GNU indirect function -> (its resolver's address, size)
        self.names = {}  # address -> name of what lies outside the image
        self.machine = None
        self.float_abi = None  # an Arm file's: "hard" or "soft"
        self.thumb = set()  # an Arm object's functions in Thumb state
        self.hi20 = {}  # a RISC-V auipc's address -> the low 12 bits its pair adds
        self.toc = None  # a Power object's TOC pointer (.TOC.)
        self.byteorder = "little"

    def code(self, address, size=16):
        for start, data, _ in self.chunks:
            if start <= address < start + len(data):
                return data[address - start:address - start + size]
        raise ProverError(f"no code at {address:#x}")

    def constant(self, address, size):
        for start, data, writable in self.chunks:
            if start <= address and address + size <= start + len(data):
                if writable:
                    raise ProverError(f"a load from writable data at {address:#x}")
                return int.from_bytes(data[address - start:address - start + size], self.byteorder)
        raise ProverError(f"a load from {address:#x}, outside the image's read-only data")

    def external(self, name):
        for address, known in self.names.items():
            if known == name:
                return address
        base = NEAR_EXTERNAL_BASE if self.machine in ("EM_ARM", "EM_PPC64") else EXTERNAL_BASE
        address = base + 16 * len(self.names)
        self.names[address] = name
        return address


def load(path):
    """The image of an archive member, object or shared library."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(b"!<arch>\n"):
        for name, member in _archive_members(data):
            elf = ELFFile(io.BytesIO(member))
            if _defines(elf, "gl_sqrt"):
                return _load_object(elf)
        raise ProverError(f"{path}: no member defines gl_sqrt")
    elf = ELFFile(io.BytesIO(data))
    if elf["e_type"] == "ET_REL":
        return _load_object(elf)
    return _load_shared(elf)


def _archive_members(data):
    offset, names = 8, b""
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name, size = header[:16].decode().strip(), int(header[48:58].decode())
        body = data[offset + 60:offset + 60 + size]
        if name == "//":
            names = body
        elif name.startswith("/") and name[1:].isdigit():
            start = int(name[1:])
            yield names[start:names.index(b"/\n", start)].decode(), body
        elif name not in ("/", "/SYM64/"):
            yield name.rstrip("/"), body
        offset += 60 + size + (size & 1)


def _symbols(elf):
    for section in elf.iter_sections():
        if isinstance(section, SymbolTableSection):
            yield from section.iter_symbols()


def _indirect(symbol):
    """A GNU indirect function (STT_GNU_IFUNC, which pyelftools calls STT_LOOS)."""
    return symbol["st_info"]["type"] in ("STT_GNU_IFUNC", "STT_LOOS") and symbol["st_shndx"] != "SHN_UNDEF"


def _defines(elf, name):
    return any(s.name == name and s["st_shndx"] != "SHN_UNDEF" for s in _symbols(elf))


def _float_abi(elf):
    """An Arm file's float ABI, from its build attributes' Tag_ABI_VFP_args
    (28): "hard" where floats go in VFP registers, else "soft"."""
    section = elf.get_section_by_name(".ARM.attributes")
    data = section.data() if section is not None else b""
    at = 1  # past the format version, "A"
    while at + 4 < len(data):
        length = struct.unpack_from("<I", data, at)[0]
        vendor_end = data.index(b"\0", at + 4)
        if data[at + 4:vendor_end] == b"aeabi":
            tags = data[vendor_end + 1:at + length]
            k = 5  # past Tag_File and its size
            while k < len(tags):
                tag, k = _uleb(tags, k)
                if tag in (4, 5, 67):  # strings: CPU_raw_name, CPU_name, conformance
                    k = tags.index(b"\0", k) + 1
                    continue
                value, k = _uleb(tags, k)
                if tag == 28:
                    return "hard" if value == 1 else "soft"
        at += length
    return "soft"


def _uleb(data, k):
    value = shift = 0
    while True:
        byte = data[k]
        k += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, k


def _load_object(elf):
    image = Image()
    image.machine = elf["e_machine"]
    image.byteorder = "little" if elf.little_endian else "big"
    image.float_abi = _float_abi(elf) if image.machine == "EM_ARM" else None
    bases, address = {}, 0x100000
    for index, section in enumerate(elf.iter_sections()):
        if section["sh_flags"] & 2:  # SHF_ALLOC
            address = (address + 0xFFF) & ~0xFFF
            bases[index] = address
            size = section["sh_size"]
            body = bytearray(section.data()) if section["sh_type"] != "SHT_NOBITS" else bytearray(size)
            image.chunks.append([address, body, bool(section["sh_flags"] & 1)])
            address += size + 0x1000
    symbols = list(_symbols(elf))

    def value(symbol):
        shndx = symbol["st_shndx"]
        if shndx == "SHN_UNDEF":
            return image.external(symbol.name)
        if shndx == "SHN_ABS":
            return symbol["st_value"]
        if shndx not in bases:
            raise ProverError(f"symbol {symbol.name} in a section not loaded")
        return bases[shndx] + symbol["st_value"]

    thumb = ~1 if image.machine == "EM_ARM" else ~0  # a Thumb function's bit 0
    for symbol in symbols:
        if symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_shndx"] != "SHN_UNDEF":
            image.symbols[symbol.name] = value(symbol) & thumb
            if ~thumb & value(symbol):
                image.thumb.add(symbol.name)
        elif _indirect(symbol):
            image.ifuncs[symbol.name] = (value(symbol), symbol["st_size"])
    for section in elf.iter_sections():
        if not isinstance(section, RelocationSection):
            continue
        target = section["sh_info"]
        if target not in bases:
            continue
        unread = image.machine in ("EM_RISCV", "EM_PPC64", "EM_S390")  # .eh_frame's: nothing the prover reads
        if unread and not elf.get_section(target)["sh_flags"] & 4:
            continue
        chunk = next(c for c in image.chunks if c[0] == bases[target])
        table = elf.get_section(section["sh_link"])
        for reloc in section.iter_relocations():
            symbol = table.get_symbol(reloc["r_info_sym"])
            if image.machine == "EM_PPC64":
                _apply_ppc64(image, chunk, reloc, value(symbol), symbol)
            else:
                _apply(image, chunk, reloc, value(symbol), symbol.name)
    for chunk in image.chunks:
        chunk[1] = bytes(chunk[1])
    return image


def _apply(image, chunk, reloc, symbol, name):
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
    """RELA; a branch is checked, not moved: the assembler has its offset."""
    from riscv64 import decode  # the decoder capstone 4 lacks
    if kind in (R_RISCV_RELAX, R_RISCV_ALIGN):
        return  # a link may relax or realign: the code proved is the object's
    if kind in (R_RISCV_BRANCH, R_RISCV_JAL, R_RISCV_RVC_BRANCH, R_RISCV_RVC_JUMP):
        insn = decode.decode(bytes(body[offset:offset + 4]), place)
        if insn.operands[-1] != target:
            raise ProverError(f"a branch to {name} at {place:#x} not at its relocation's target")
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


def _load_shared(elf):
    image = Image()
    image.machine = elf["e_machine"]
    image.float_abi = _float_abi(elf) if image.machine == "EM_ARM" else None
    for section in elf.iter_sections():
        if section["sh_flags"] & 2 and section["sh_type"] != "SHT_NOBITS":
            image.chunks.append([section["sh_addr"], section.data(), bool(section["sh_flags"] & 1)])
    thumb = ~1 if image.machine == "EM_ARM" else ~0  # a Thumb function's bit 0
    for symbol in _symbols(elf):
        if symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_shndx"] != "SHN_UNDEF":
            image.symbols.setdefault(symbol.name, symbol["st_value"] & thumb)
            if ~thumb & symbol["st_value"]:
                image.thumb.add(symbol.name)
        elif _indirect(symbol):
            image.ifuncs[symbol.name] = (symbol["st_value"], symbol["st_size"])
    # GOT slots the dynamic linker fills with a name's address.
    image.slots = {}
    for section in elf.iter_sections():
        if isinstance(section, RelocationSection) and section["sh_flags"] & 2:
            table = elf.get_section(section["sh_link"])
            for reloc in section.iter_relocations():
                if reloc["r_info_type"] in (R_X86_64_GLOB_DAT, R_X86_64_JUMP_SLOT) and reloc["r_info_sym"]:
                    image.slots[reloc["r_offset"]] = table.get_symbol(reloc["r_info_sym"]).name
    for chunk in image.chunks:
        chunk[1] = bytes(chunk[1])
    return image
