# SPDX-License-Identifier: MIT
"""A decoder of the Power ISA encodings the module's code uses, where
Debian 12's capstone (4.0) lacks the VSX moves and conversions and mffsl:
integer arithmetic, logic, rotates, compares, loads and stores, branches,
the link register, the floating-point and VSX instructions, and the byte
reservations and barriers of the set-up's flags. Each is named as binutils
names it without extended mnemonics (objdump -M raw: addi, bc, bclr,
rldicl, mfvsrd), with its operands as registers ("r3", "f1", "vs12",
"cr0"), integers, a branch's target, or (offset, base) for memory; a
condition bit as binutils prints it ("eq", "4*cr7+gt"). An encoding it does
not know is an error (DecodeError), never a guess. check_decoder.py holds
it against binutils' disassembly of every instruction in a built library."""

SPRS = {1: "xer", 8: "lr", 9: "ctr"}
CONDITIONS = ["lt", "gt", "eq", "so"]


class DecodeError(Exception):
    """An encoding this decoder does not know."""


class Insn:
    """One instruction: its address, size (4), name and operands."""

    def __init__(self, address, mnemonic, operands):
        self.address, self.size, self.mnemonic, self.operands = address, 4, mnemonic, operands

    def __repr__(self):
        return f"{self.address:#x}: {self.mnemonic} {self.operands}"


def _field(word, start, length):
    """Bits START to START+LENGTH-1, bit 0 being the most significant."""
    return (word >> (32 - start - length)) & ((1 << length) - 1)


def _signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) & 1 else value


def condition(bi):
    """A condition register bit as binutils prints it."""
    field, bit = divmod(bi, 4)
    return CONDITIONS[bit] if field == 0 else f"4*cr{field}+{CONDITIONS[bit]}"


def decode(data, address):
    """The instruction at the start of DATA (little-endian), at ADDRESS."""
    if len(data) < 4:
        raise DecodeError(f"an instruction cut short at {address:#x}")
    word = int.from_bytes(data[:4], "little")
    name, operands = _decode(word, address)
    return Insn(address, name, operands)


D_ARITH = {14: "addi", 15: "addis", 8: "subfic", 7: "mulli"}
D_LOGIC = {24: "ori", 25: "oris", 26: "xori", 27: "xoris", 28: "andi.", 29: "andis."}
D_LOADS = {32: "lwz", 34: "lbz", 40: "lhz", 42: "lha", 48: "lfs", 50: "lfd"}
D_STORES = {36: "stw", 38: "stb", 44: "sth", 52: "stfs", 54: "stfd"}
FP_REGS = {"lfs", "lfd", "stfs", "stfd"}
DS = {(58, 0): "ld", (58, 2): "lwa", (62, 0): "std", (62, 1): "stdu"}
MD = {0: "rldicl", 1: "rldicr", 2: "rldic", 3: "rldimi"}
# opcode 31: X-form (XO in bits 21-30) of three registers, and XO-form (22-30)
X_LOGIC = {28: "and", 444: "or", 316: "xor", 60: "andc", 124: "nor", 412: "orc", 27: "sld", 539: "srd",
           24: "slw", 536: "srw", 794: "srad", 792: "sraw"}
X_UNARY = {58: "cntlzd", 26: "cntlzw", 986: "extsw", 954: "extsb", 922: "extsh", 378: "popcntw",
           506: "popcntd"}
VSX_MEMORY = {844: "lxvd2x", 972: "stxvd2x"}  # init_math's: nothing the prover runs
XO_ARITH = {266: "add", 40: "subf", 8: "subfc", 10: "addc", 138: "adde", 136: "subfe", 233: "mulld"}
VSX_MOVES = {51: ("mfvsrd", "from"), 115: ("mfvsrwz", "from"), 179: ("mtvsrd", "to"),
             211: ("mtvsrwa", "to"), 243: ("mtvsrwz", "to")}
FP_A = {25: "fmul", 21: "fadd", 20: "fsub", 18: "fdiv"}
FP_X = {12: "frsp", 72: "fmr", 40: "fneg", 264: "fabs", 136: "fnabs", 846: "fcfid", 974: "fcfidu",
        814: "fctid", 815: "fctidz"}
XX2 = {265: "xscvdpsp", 267: "xscvdpspn", 329: "xscvspdp", 331: "xscvspdpn"}
XX3 = {154: "xxlxor", 146: "xxlor"}


def _decode(w, address):
    op = _field(w, 0, 6)
    rt, ra, rb = _field(w, 6, 5), _field(w, 11, 5), _field(w, 16, 5)
    rc = "." if w & 1 else ""
    r = lambda n: f"r{n}"  # noqa: E731
    base = lambda n: r(n) if n else 0  # noqa: E731  (register 0 as a base reads as 0)
    unknown = DecodeError(f"encoding {w:#010x} at {address:#x}")
    if op in D_ARITH:
        return D_ARITH[op], [r(rt), base(ra) if op in (14, 15) else r(ra), _signed(w & 0xFFFF, 16)]
    if op in D_LOGIC:
        return D_LOGIC[op], [r(ra), r(rt), w & 0xFFFF]
    if op in (10, 11):
        name = "cmpli" if op == 10 else "cmpi"
        value = w & 0xFFFF if op == 10 else _signed(w & 0xFFFF, 16)
        if _field(w, 9, 1):
            raise unknown
        return name, [f"cr{_field(w, 6, 3)}", _field(w, 10, 1), r(ra), value]
    if op in D_LOADS or op in D_STORES:
        name = D_LOADS.get(op) or D_STORES[op]
        reg = f"f{rt}" if name in FP_REGS else r(rt)
        return name, [reg, (_signed(w & 0xFFFF, 16), base(ra))]
    if op in (58, 62):
        if (op, w & 3) not in DS:
            raise unknown
        return DS[(op, w & 3)], [r(rt), (_signed(w & 0xFFFC, 16), base(ra))]
    if op == 18:
        offset = _signed(w & 0x03FFFFFC, 26)
        if w & 2:
            raise unknown  # absolute
        return "bl" if w & 1 else "b", [(address + offset) % (1 << 64)]
    if op == 16:
        if w & 2:
            raise unknown
        offset = _signed(w & 0xFFFC, 16)
        return "bcl" if w & 1 else "bc", [rt, condition(ra), (address + offset) % (1 << 64)]
    if op == 19:
        xo = _field(w, 21, 10)
        if xo == 16:
            return "bclrl" if w & 1 else "bclr", [rt, condition(ra), _field(w, 19, 2)]
        if xo == 528:
            return "bcctrl" if w & 1 else "bcctr", [rt, condition(ra), _field(w, 19, 2)]
        if xo == 150 and not w & 0x03FFF801:
            return "isync", []
        raise unknown
    if op == 30:
        return _rotate(w, rt, ra, rc, unknown)
    if op == 21 or op == 20:
        name = ("rlwinm" if op == 21 else "rlwimi") + rc
        return name, [r(ra), r(rt), rb, _field(w, 21, 5), _field(w, 26, 5)]
    if op == 31:
        return _x31(w, rt, ra, rb, rc, unknown)
    if op == 63:
        return _fp(w, rt, ra, rb, rc, unknown)
    if op == 60:
        return _vsx(w, rt, ra, rb, unknown)
    raise unknown


def _rotate(w, rs, ra, rc, unknown):
    sh = _field(w, 16, 5) | (_field(w, 30, 1) << 5)
    mb_field = _field(w, 21, 6)
    mb = ((mb_field & 1) << 5) | (mb_field >> 1)
    xo = _field(w, 27, 3)
    if xo not in MD:
        raise unknown
    return MD[xo] + rc, [f"r{ra}", f"r{rs}", sh, mb]


def _x31(w, rt, ra, rb, rc, unknown):
    r = lambda n: f"r{n}"  # noqa: E731
    base = lambda n: r(n) if n else 0  # noqa: E731
    xo = _field(w, 21, 10)
    if xo in X_LOGIC:
        return X_LOGIC[xo] + rc, [r(ra), r(rt), r(rb)]
    if xo in X_UNARY:
        if rb:
            raise unknown
        return X_UNARY[xo] + rc, [r(ra), r(rt)]
    if xo >> 1 == 413:  # sradi: XS-form, the shift's top bit in bit 30
        return "sradi" + rc, [r(ra), r(rt), rb | (w >> 1 & 1) << 5]
    if xo in (0, 32):
        if _field(w, 9, 1) or w & 1:
            raise unknown
        return "cmp" if xo == 0 else "cmpl", [f"cr{_field(w, 6, 3)}", _field(w, 10, 1), r(ra), r(rb)]
    if xo in (339, 467):
        spr = _field(w, 16, 5) << 5 | _field(w, 11, 5)
        if spr not in SPRS or w & 1:
            raise unknown
        return ("mfspr", [r(rt), spr]) if xo == 339 else ("mtspr", [spr, r(rt)])
    if xo in VSX_MOVES:
        name, way = VSX_MOVES[xo]
        vs = f"vs{rt | (w & 1) << 5}"
        if rb:
            raise unknown
        return name, [r(ra), vs] if way == "from" else [vs, r(ra)]
    if xo in VSX_MEMORY:
        return VSX_MEMORY[xo], [f"vs{rt | (w & 1) << 5}", base(ra), r(rb)]
    # init_math's atomic flags: nothing the prover runs
    if xo == 52:
        return "lbarx", [r(rt), base(ra), r(rb), w & 1]
    if xo == 694 and w & 1:
        return "stbcx.", [r(rt), base(ra), r(rb)]
    if xo == 598 and not w & 0x039FF801 and _field(w, 9, 2) in (0, 1):  # sync, lwsync
        return "sync", [_field(w, 9, 2)]
    xo9 = _field(w, 22, 9)
    if xo9 in XO_ARITH and not _field(w, 21, 1):
        return XO_ARITH[xo9] + rc, [r(rt), r(ra), r(rb)]
    if xo9 == 104 and not _field(w, 21, 1) and not rb:
        return "neg" + rc, [r(rt), r(ra)]
    raise unknown


def _fp(w, frt, fra, frb, rc, unknown):
    f = lambda n: f"f{n}"  # noqa: E731
    xo5 = _field(w, 26, 5)
    if xo5 in FP_A:
        frc = _field(w, 21, 5)
        if (xo5 == 25 and frb) or (xo5 != 25 and frc):
            raise unknown
        return FP_A[xo5] + rc, [f(frt), f(fra), f(frc if xo5 == 25 else frb)]
    xo = _field(w, 21, 10)
    if xo in FP_X:
        if fra:
            raise unknown
        return FP_X[xo] + rc, [f(frt), f(frb)]
    if xo in (0, 32):
        if _field(w, 9, 2) or w & 1:
            raise unknown
        return "fcmpu" if xo == 0 else "fcmpo", [f"cr{_field(w, 6, 3)}", f(fra), f(frb)]
    if xo == 583 and not frb and not rc:
        if fra == 0:
            return "mffs", [f(frt)]
        if fra == 24:
            return "mffsl", [f(frt)]
    if xo == 711:  # mtfsf FLM,FRB (L and W zero)
        if _field(w, 6, 1) or _field(w, 15, 1):
            raise unknown
        return "mtfsf" + rc, [_field(w, 7, 8), f(frb), 0, 0]
    if xo in (38, 70) and not fra and not frb:
        return ("mtfsb1" if xo == 38 else "mtfsb0") + rc, [frt]
    raise unknown


def _vsx(w, t, a, b, unknown):
    xo8 = _field(w, 21, 8)
    if xo8 in XX3:
        tx, ax, bx = w & 1, w >> 2 & 1, w >> 1 & 1
        return XX3[xo8], [f"vs{t | tx << 5}", f"vs{a | ax << 5}", f"vs{b | bx << 5}"]
    xo9 = _field(w, 21, 9)
    if xo9 in XX2 and not a:
        return XX2[xo9], [f"vs{t | (w & 1) << 5}", f"vs{b | (w >> 1 & 1) << 5}"]
    raise unknown
