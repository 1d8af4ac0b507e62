# SPDX-License-Identifier: MIT
"""A decoder of the z/Architecture encodings the module's code uses, where
Debian 12's capstone (4.0) lacks some of them (efpc, llgt): integer
arithmetic, logic, shifts, rotates, compares and loads, branches on the
condition code, the binary floating-point loads, conversions, compares and
arithmetic, the FPC read, and the compare-and-swap of the set-up's flags.
Each is named as binutils names it (objdump, whose names are the extended
mnemonics: jne, br, locgrnle, risbgz), with its operands as registers
("%r1", "%f0"), integers, a branch's target, or (displacement, index,
base) for memory (index or base 0 where none). An encoding it does not
know is an error (DecodeError), never a guess. check_decoder.py holds it
against binutils' disassembly of every instruction in a built library."""

CONDITIONS = ["nop", "o", "h", "nle", "l", "nhe", "lh", "ne", "e", "nlh", "he", "nl", "le", "nh", "no", ""]


class DecodeError(Exception):
    """An encoding this decoder does not know."""


class Insn:
    """One instruction: its address, size (2, 4 or 6), name and operands."""

    def __init__(self, address, size, mnemonic, operands):
        self.address, self.size, self.mnemonic, self.operands = address, size, mnemonic, operands

    def __repr__(self):
        return f"{self.address:#x}: {self.mnemonic} {self.operands}"


def _signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) & 1 else value


def _r(n):
    return f"%r{n}"


def _f(n):
    return f"%f{n}"


RR = {0x18: ("lr", _r), 0x12: ("ltr", _r), 0x1A: ("ar", _r), 0x1B: ("sr", _r), 0x14: ("nr", _r),
      0x16: ("or", _r), 0x17: ("xr", _r), 0x19: ("cr", _r), 0x15: ("clr", _r), 0x38: ("ler", _f),
      0x28: ("ldr", _f)}
RX = {0x58: ("l", _r), 0x50: ("st", _r), 0x78: ("le", _f), 0x70: ("ste", _f), 0x68: ("ld", _f),
      0x60: ("std", _f), 0x41: ("la", _r)}
# RRE (0xb3xx, 0xb9xx): (name, R1's kind, R2's kind); None: no R2
RRE = {0xB304: ("ldebr", _f, _f), 0xB344: ("ledbr", _f, _f), 0xB313: ("lcdbr", _f, _f),
       0xB310: ("lpdbr", _f, _f), 0xB311: ("lndbr", _f, _f), 0xB309: ("cebr", _f, _f),
       0xB319: ("cdbr", _f, _f), 0xB395: ("cdfbr", _f, _r), 0xB3A5: ("cdgbr", _f, _r),
       0xB31C: ("mdbr", _f, _f), 0xB3C1: ("ldgr", _f, _r), 0xB3CD: ("lgdr", _r, _f),
       0xB374: ("lzer", _f, None), 0xB375: ("lzdr", _f, None), 0xB38C: ("efpc", _r, None),
       0xB902: ("ltgr", _r, _r), 0xB904: ("lgr", _r, _r), 0xB908: ("agr", _r, _r), 0xB909: ("sgr", _r, _r),
       0xB980: ("ngr", _r, _r), 0xB981: ("ogr", _r, _r), 0xB982: ("xgr", _r, _r), 0xB920: ("cgr", _r, _r),
       0xB921: ("clgr", _r, _r), 0xB916: ("llgfr", _r, _r), 0xB914: ("lgfr", _r, _r),
       0xB9E1: ("popcnt", _r, _r), 0xB903: ("lcgr", _r, _r)}
RRF_A = {0xB9F6: "ork", 0xB9F4: "nrk", 0xB9F8: "ark", 0xB9F9: "srk", 0xB9E8: "agrk", 0xB9E9: "sgrk",
         0xB9E6: "ogrk", 0xB9E4: "ngrk"}
RXE = {0x04: ("ldeb", _f), 0x1C: ("mdb", _f), 0x19: ("cdb", _f), 0x09: ("ceb", _f)}
RXY = {0x71: "lay", 0x08: "ag", 0x17: "llgt", 0x04: "lg", 0x24: "stg", 0x14: "lgf", 0x16: "llgf",
       0x58: "ly", 0x50: "sty", 0x09: "sg", 0x80: "ng", 0x90: "llgc"}
RSY = {0x24: "stmg", 0x04: "lmg", 0x0C: "srlg", 0x0D: "sllg", 0x0A: "srag", 0xDF: "sllk", 0xDE: "srlk",
       0xDC: "srak", 0x1C: "rllg"}
RI_A7 = {0x1: "tmll", 0x0: "tmlh", 0x8: "lhi", 0x9: "lghi", 0xE: "chi", 0xF: "cghi", 0xA: "ahi",
         0xB: "aghi", 0x3: "tmhl", 0x2: "tmhh"}
RI_A5 = {0x4: "nihh", 0x5: "nihl", 0x6: "nilh", 0x7: "nill", 0x8: "oihh", 0x9: "oihl", 0xA: "oilh",
         0xB: "oill", 0xC: "llihh", 0xD: "llihl", 0xE: "llilh", 0xF: "llill"}
RIL_C2 = {0xA: "algfi", 0xF: "clfi", 0xE: "clgfi", 0x5: "slfi", 0x4: "slgfi", 0x9: "afi", 0x8: "agfi",
          0xD: "cfi", 0xC: "cgfi", 0xB: "alfi"}
RIL_C6 = {0xA: "clgrl", 0x8: "cgrl", 0xF: "clrl", 0xD: "crl"}
RIL_C0 = {0x0: "larl", 0x1: "lgfi", 0xF: "llilf", 0xE: "llihf", 0xB: "nilf", 0xD: "oilf", 0x9: "iilf",
          0x7: "xilf"}
LEDBRA_METHODS = (1, 3, 4, 5, 6, 7)  # 0 is ledbr's (the FPC's mode), 2 and 8-15 are invalid
SI = {0x92: "mvi", 0x95: "cli", 0x91: "tm"}
RS_SHIFTS = {0x89: "sll", 0x88: "srl"}  # init_math's: nothing the prover runs
UNSIGNED = {"tmll", "tmlh", "tmhl", "tmhh", "clfi", "clgfi", "algfi", "slfi", "slgfi", "alfi", "llilf",
            "llihf", "nilf", "oilf", "iilf", "xilf"} | set(RI_A5.values())


def decode(data, address):
    """The instruction at the start of DATA (big-endian), at ADDRESS."""
    if len(data) < 2:
        raise DecodeError(f"no instruction at {address:#x}")
    op = data[0]
    size = 2 if op < 0x40 else 4 if op < 0xC0 else 6
    if len(data) < size:
        raise DecodeError(f"an instruction cut short at {address:#x}")
    word = int.from_bytes(data[:size], "big")
    name, operands = _decode(word, size, op, address)
    return Insn(address, size, name, operands)


def _decode(w, size, op, address):
    unknown = DecodeError(f"encoding {w:#0{2 * size + 2}x} at {address:#x}")
    if size == 2:
        r1, r2 = w >> 4 & 0xF, w & 0xF
        if op == 0x07:  # bcr: the mask's extended mnemonic
            if r1 == 0:  # no branch whatever R2 is: a no-op
                return "nopr", [_r(r2)] if r2 else []
            return f"b{CONDITIONS[r1]}r", [_r(r2)]
        if op in RR:
            name, kind = RR[op]
            return name, [kind(r1), kind(r2)]
        raise unknown
    if size == 4:
        return _decode4(w, op, address, unknown)
    return _decode6(w, op, address, unknown)


def _memory(d, x, b):
    return (d, x, b)


def _decode4(w, op, address, unknown):
    r1, x2, b2, d2 = w >> 20 & 0xF, w >> 16 & 0xF, w >> 12 & 0xF, w & 0xFFF
    if op in RX:
        name, kind = RX[op]
        return name, [kind(r1), _memory(d2, x2, b2)]
    if op in SI:
        return SI[op], [_memory(d2, 0, b2), w >> 16 & 0xFF]
    if op in RS_SHIFTS and not x2:  # RS-a: R3 unused
        return RS_SHIFTS[op], [_r(r1), _memory(d2, 0, b2)]
    if op == 0xBA:  # cs R1,R3,D2(B2)
        return "cs", [_r(r1), _r(x2), _memory(d2, 0, b2)]
    if op == 0xA7:
        sub, imm = w >> 16 & 0xF, w & 0xFFFF
        if sub == 0x4:  # brc
            target = (address + 2 * _signed(imm, 16)) % (1 << 64)
            return ("jnop" if r1 == 0 else f"j{CONDITIONS[r1]}"), [target]
        if sub == 0x7:
            return "brctg", [_r(r1), (address + 2 * _signed(imm, 16)) % (1 << 64)]
        if sub in RI_A7:
            name = RI_A7[sub]
            return name, [_r(r1), imm if name in UNSIGNED else _signed(imm, 16)]
        raise unknown
    if op == 0xA5:
        return RI_A5[w >> 16 & 0xF], [_r(r1), w & 0xFFFF]
    if op in (0xB3, 0xB9):
        code = w >> 16
        r1, r2 = w >> 4 & 0xF, w & 0xF
        if code == 0xB344 and w >> 8 & 0xFF:  # ledbra R1,M3,R2,M4: M3 a rounding method, M4 zero
            m3 = w >> 12 & 0xF
            if w >> 8 & 0xF or m3 not in LEDBRA_METHODS:
                raise unknown
            return "ledbra", [_f(r1), m3, _f(r2), 0]
        if code in RRE:
            name, k1, k2 = RRE[code]
            if w >> 8 & 0xFF:
                raise unknown
            return name, [k1(r1)] if k2 is None else [k1(r1), k2(r2)]
        if code in RRF_A:
            r3 = w >> 12 & 0xF
            if w >> 8 & 0xF:
                raise unknown
            return RRF_A[code], [_r(r1), _r(r2), _r(r3)]
        if code in (0xB9E2, 0xB9F2):  # locgr, locr: the mask's extended mnemonic
            m3 = w >> 12 & 0xF
            if w >> 8 & 0xF or m3 in (0, 15):
                raise unknown
            return ("locgr" if code == 0xB9E2 else "locr") + CONDITIONS[m3], [_r(r1), _r(r2)]
        raise unknown
    raise unknown


def _decode6(w, op, address, unknown):
    r1, r2 = w >> 36 & 0xF, w >> 32 & 0xF
    low = w & 0xFF
    if op in (0xC0, 0xC2, 0xC6):
        sub, imm = r2, w & 0xFFFFFFFF
        target = (address + 2 * _signed(imm, 32)) % (1 << 64)
        if op == 0xC0 and sub == 0x4:
            return ("jg" + CONDITIONS[r1]) if r1 else "jgnop", [target]
        if op == 0xC0 and sub == 0x5:
            return "brasl", [_r(r1), target]
        table = {0xC0: RIL_C0, 0xC2: RIL_C2, 0xC6: RIL_C6}[op]
        if sub not in table:
            raise unknown
        name = table[sub]
        if name in ("larl",) or op == 0xC6:
            return name, [_r(r1), target]
        return name, [_r(r1), imm if name in UNSIGNED else _signed(imm, 32)]
    if op in (0xE3, 0xEB):
        b2, dl, dh = w >> 28 & 0xF, w >> 16 & 0xFFF, w >> 8 & 0xFF
        d = _signed(dh << 12 | dl, 20)
        if op == 0xE3 and low in RXY:
            return RXY[low], [_r(r1), _memory(d, r2, b2)]
        if op == 0xEB and low in RSY:
            return RSY[low], [_r(r1), _r(r2), _memory(d, 0, b2)]
        raise unknown
    if op == 0xED:
        x2, b2, d2 = r2, w >> 28 & 0xF, w >> 16 & 0xFFF
        if low in RXE and not w >> 8 & 0xFF:
            name, kind = RXE[low]
            return name, [kind(r1), _memory(d2, x2, b2)]
        raise unknown
    if op == 0xEC:
        if low in (0xD8, 0xD9):  # ahik, aghik
            return "ahik" if low == 0xD8 else "aghik", [_r(r1), _r(r2), _signed(w >> 16 & 0xFFFF, 16)]
        if low == 0x55:  # risbg; risbgz where I4's top bit zeroes the rest
            i3, i4, i5 = w >> 24 & 0xFF, w >> 16 & 0xFF, w >> 8 & 0xFF
            if i4 & 0x80:
                return "risbgz", [_r(r1), _r(r2), i3, i4 & 0x7F, i5]
            return "risbg", [_r(r1), _r(r2), i3, i4, i5]
        raise unknown
    raise unknown
