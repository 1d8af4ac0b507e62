# SPDX-License-Identifier: MIT
"""The machine code of a built library as it runs: a shared library at its
own addresses, calls through the PLT or GOT named; a static library's or
an object's sections placed and their relocations applied, the way a link
would (relocations.py). Read-only data is readable, anything else is
refused."""
import io
import os
import struct

from elftools.common.exceptions import ELFError
from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection
from elftools.elf.sections import SymbolTableSection

import relocations
from errors import ProverError  # noqa: F401 (the prover's modules take it from here)

R_X86_64_GLOB_DAT, R_X86_64_JUMP_SLOT = 6, 7
EXTERNAL_BASE = 0x4000000  # names defined outside the image: within reach of a branch
NEAR_EXTERNAL_BASE = 0x800000  # for Thumb's bl, which reaches 16 MiB, and Power's b, 32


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
        self.byteorder, self.elfclass = "little", 64
        self.got = []  # a MIPS object's GOT slots, from relocations.GOT_BASE
        self.branches = []  # (place, target, name): relocated branches its decoder checks
        self.placed = []  # (address, size, offset in the ELF file) of each section read from it

    def file_offset(self, address):
        """Where the byte at address lies in the ELF file it was read from."""
        for start, size, offset in self.placed:
            if start <= address < start + size:
                return offset + address - start
        raise ProverError(f"{address:#x} is in no section of the file")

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


def load(path, known=None):
    """The image of an archive member, object or shared library; KNOWN, a
    function of the ELF file read and its name, raises a ProverError where the prover
    does not know its machine."""
    known = known or (lambda elf, name: None)
    if os.path.isdir(path):
        raise ProverError(f"{path}: a directory, not a library")
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise ProverError(f"{path}: {error.strerror}") from None
    if not data:
        raise ProverError(f"{path}: empty, not a library")
    try:
        if data.startswith(b"!<arch>\n"):
            for name, member in _archive_members(data, path):
                elf = _elf(member, f"{path}({name})")
                if _defines(elf, "gl_sqrt"):
                    known(elf, f"{path}({name})")
                    return _load_object(elf)
            raise ProverError(f"{path}: no member defines gl_sqrt")
        elf = _elf(data, path)
        known(elf, path)
        if elf["e_type"] == "ET_REL":
            return _load_object(elf)
        return _load_shared(elf)
    except (ELFError, struct.error, ValueError, IndexError, KeyError, UnicodeDecodeError) as error:
        raise ProverError(f"{path}: malformed ELF ({error})") from None


def _elf(data, name):
    """DATA read as ELF, whole: its headers and sections within it."""
    if not data.startswith(b"\x7fELF"):
        raise ProverError(f"{name}: not ELF (a static or shared library or an object)")
    header = 64 if data[4:5] == b"\x02" else 52  # ELFCLASS64's or ELFCLASS32's
    if len(data) < header:
        raise ProverError(f"{name}: truncated, {len(data)} bytes, less than an ELF header's {header}")
    elf = ELFFile(io.BytesIO(data))
    ends = [elf["e_shoff"] + elf["e_shnum"] * elf["e_shentsize"]]
    if ends[0] <= len(data):
        ends += [s["sh_offset"] + s["sh_size"] for s in elf.iter_sections() if s["sh_type"] != "SHT_NOBITS"]
    if max(ends) > len(data):
        raise ProverError(f"{name}: truncated, {len(data)} bytes of the {max(ends)} its headers say")
    return elf


def _archive_members(data, path):
    offset, names = 8, b""
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name, size = header[:16].decode().strip(), int(header[48:58].decode())
        if offset + 60 + size > len(data):
            raise ProverError(f"{path}: truncated, {len(data)} bytes of the {offset + 60 + size} "
                              f"its member {name} ends at")
        body = data[offset + 60:offset + 60 + size]
        if name == "//":
            names = body
        elif name.startswith("/") and name[1:].isdigit():
            start = int(name[1:])
            yield names[start:names.index(b"/\n", start)].decode(), body
        elif name not in ("/", "/SYM64/"):
            yield name.rstrip("/"), body
        offset += 60 + size + (size & 1)
    if offset < len(data):
        raise ProverError(f"{path}: truncated, {len(data) - offset} bytes past its last member, "
                          "less than a member's header")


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
    image.elfclass = elf.elfclass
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
            if section["sh_type"] != "SHT_NOBITS":
                image.placed.append((address, size, section["sh_offset"]))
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
        unread = image.machine in ("EM_RISCV", "EM_PPC64", "EM_S390", "EM_MIPS")  # .eh_frame's and the like
        if unread and not elf.get_section(target)["sh_flags"] & 4:
            continue
        chunk = next(c for c in image.chunks if c[0] == bases[target])
        table = elf.get_section(section["sh_link"])
        for reloc in section.iter_relocations():
            symbol = table.get_symbol(reloc["r_info_sym"])
            relocations.apply(image, chunk, reloc, value(symbol), symbol)
    if image.got:  # the GOT a link would make for a MIPS object, filled
        image.chunks.append([relocations.GOT_BASE, bytearray(b"".join(
            v.to_bytes(8, image.byteorder) for v in image.got)), False])
    for chunk in image.chunks:
        chunk[1] = bytes(chunk[1])
    return image


def _load_shared(elf):
    image = Image()
    image.machine = elf["e_machine"]
    image.float_abi = _float_abi(elf) if image.machine == "EM_ARM" else None
    for section in elf.iter_sections():
        if section["sh_flags"] & 2 and section["sh_type"] != "SHT_NOBITS":
            image.chunks.append([section["sh_addr"], section.data(), bool(section["sh_flags"] & 1)])
            image.placed.append((section["sh_addr"], section["sh_size"], section["sh_offset"]))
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
