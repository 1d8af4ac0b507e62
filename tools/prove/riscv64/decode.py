# SPDX-License-Identifier: MIT
"""A decoder of the RV64GC encodings the module's code uses, where Debian
12's capstone (4.0) has no RISC-V: RV64I, M, the F and D moves, loads,
stores, conversions, compares, sign injection and arithmetic, the frm and
fflags CSR accesses, the compressed forms (RVC), and the fences and
amoor.w of the set-up's flags. Each instruction is named as binutils names
it without aliases (c.addi, jalr, csrrs), with its operands as registers,
integers and memory references; `expanded` gives a compressed one's base
instruction. An encoding it does not know is an error (DecodeError), never
a guess. check_decoder.py holds it against binutils' disassembly of every
instruction in a built library."""

X = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"] + [f"a{i}" for i in range(8)] + \
    [f"s{i}" for i in range(2, 12)] + [f"t{i}" for i in range(3, 7)]
F = [f"ft{i}" for i in range(8)] + ["fs0", "fs1"] + [f"fa{i}" for i in range(8)] + \
    [f"fs{i}" for i in range(2, 12)] + [f"ft{i}" for i in range(8, 12)]
CSRS = {0x001: "fflags", 0x002: "frm", 0x003: "fcsr"}
ROUNDING = {0: "rne", 1: "rtz", 2: "rdn", 3: "rup", 4: "rmm"}  # 7: dynamic, not printed


class DecodeError(Exception):
    """An encoding this decoder does not know."""


class Insn:
    """One instruction: its address, size, name and operands (a register's
    name, an integer, or (offset, base) for memory); `expanded` is
    (name, operands) of the base instruction a compressed one stands for."""

    def __init__(self, address, size, mnemonic, operands, expanded=None):
        self.address, self.size, self.mnemonic, self.operands = address, size, mnemonic, operands
        self.expanded = expanded or (mnemonic, operands)

    def __repr__(self):
        return f"{self.address:#x}: {self.mnemonic} {self.operands}"


def _bits(word, high, low):
    return (word >> low) & ((1 << (high - low + 1)) - 1)


def _signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) & 1 else value


def decode(data, address):
    """The instruction at the start of DATA, at ADDRESS."""
    if len(data) < 2:
        raise DecodeError(f"no instruction at {address:#x}")
    half = int.from_bytes(data[:2], "little")
    if half & 3 != 3:
        return _compressed(half, address)
    if len(data) < 4:
        raise DecodeError(f"a 32-bit instruction cut short at {address:#x}")
    word = int.from_bytes(data[:4], "little")
    if word & 0x1F == 0x1F:
        raise DecodeError(f"an instruction longer than 32 bits at {address:#x}")
    name, operands = _base(word, address)
    return Insn(address, 4, name, operands)


def _base(w, address):
    opcode, rd, f3, rs1, rs2, f7 = _bits(w, 6, 0), _bits(w, 11, 7), _bits(w, 14, 12), _bits(w, 19, 15), \
        _bits(w, 24, 20), _bits(w, 31, 25)
    i_imm = _signed(_bits(w, 31, 20), 12)
    s_imm = _signed(_bits(w, 31, 25) << 5 | _bits(w, 11, 7), 12)
    unknown = DecodeError(f"unknown encoding {w:#010x} at {address:#x}")
    if opcode == 0x37:
        return "lui", [X[rd], _bits(w, 31, 12)]
    if opcode == 0x17:
        return "auipc", [X[rd], _bits(w, 31, 12)]
    if opcode == 0x6F:
        offset = _signed(_bits(w, 31, 31) << 20 | _bits(w, 19, 12) << 12 | _bits(w, 20, 20) << 11 |
                         _bits(w, 30, 21) << 1, 21)
        return "jal", [X[rd], address + offset]
    if opcode == 0x67 and f3 == 0:
        return "jalr", [X[rd], (i_imm, X[rs1])]
    if opcode == 0x63:
        names = {0: "beq", 1: "bne", 4: "blt", 5: "bge", 6: "bltu", 7: "bgeu"}
        if f3 not in names:
            raise unknown
        offset = _signed(_bits(w, 31, 31) << 12 | _bits(w, 7, 7) << 11 | _bits(w, 30, 25) << 5 |
                         _bits(w, 11, 8) << 1, 13)
        return names[f3], [X[rs1], X[rs2], address + offset]
    if opcode == 0x03:
        names = {0: "lb", 1: "lh", 2: "lw", 3: "ld", 4: "lbu", 5: "lhu", 6: "lwu"}
        if f3 not in names:
            raise unknown
        return names[f3], [X[rd], (i_imm, X[rs1])]
    if opcode == 0x23:
        names = {0: "sb", 1: "sh", 2: "sw", 3: "sd"}
        if f3 not in names:
            raise unknown
        return names[f3], [X[rs2], (s_imm, X[rs1])]
    if opcode == 0x13:
        if f3 in (1, 5):  # shifts by a 6-bit amount
            top = _bits(w, 31, 26)
            name = {(1, 0): "slli", (5, 0): "srli", (5, 0x10): "srai"}.get((f3, top))
            if name is None:
                raise unknown
            return name, [X[rd], X[rs1], _bits(w, 25, 20)]
        names = {0: "addi", 2: "slti", 3: "sltiu", 4: "xori", 6: "ori", 7: "andi"}
        return names[f3], [X[rd], X[rs1], i_imm]
    if opcode == 0x1B:
        if f3 == 0:
            return "addiw", [X[rd], X[rs1], i_imm]
        name = {(1, 0): "slliw", (5, 0): "srliw", (5, 0x20): "sraiw"}.get((f3, f7))
        if name is None:
            raise unknown
        return name, [X[rd], X[rs1], rs2]
    if opcode in (0x33, 0x3B):
        table = {(0, 0): "add", (0, 0x20): "sub", (1, 0): "sll", (2, 0): "slt", (3, 0): "sltu",
                 (4, 0): "xor", (5, 0): "srl", (5, 0x20): "sra", (6, 0): "or", (7, 0): "and",
                 (0, 1): "mul", (1, 1): "mulh", (2, 1): "mulhsu", (3, 1): "mulhu", (4, 1): "div",
                 (5, 1): "divu", (6, 1): "rem", (7, 1): "remu"}
        if opcode == 0x3B:
            table = {k: v + "w" for k, v in table.items() if k in
                     ((0, 0), (0, 0x20), (1, 0), (5, 0), (5, 0x20), (0, 1), (4, 1), (5, 1), (6, 1), (7, 1))}
        name = table.get((f3, f7))
        if name is None:
            raise unknown
        return name, [X[rd], X[rs1], X[rs2]]
    if opcode == 0x73 and f3 in (1, 2, 3) and _bits(w, 31, 20) in CSRS:
        return {1: "csrrw", 2: "csrrs", 3: "csrrc"}[f3], [X[rd], CSRS[_bits(w, 31, 20)], X[rs1]]
    if opcode == 0x07 and f3 in (2, 3):
        return {2: "flw", 3: "fld"}[f3], [F[rd], (i_imm, X[rs1])]
    if opcode == 0x27 and f3 in (2, 3):
        return {2: "fsw", 3: "fsd"}[f3], [F[rs2], (s_imm, X[rs1])]
    if opcode == 0x53:
        return _fp(w, rd, f3, rs1, rs2, f7, unknown)
    # init_math's fences and amoor.w: nothing the prover runs
    if opcode == 0x0F and f3 == 0 and rd == 0 and rs1 == 0 and _bits(w, 31, 28) == 0:
        sets = [_fence_set(_bits(w, 27, 24)), _fence_set(_bits(w, 23, 20))]
        if "" in sets:
            raise unknown
        return "fence", sets
    if opcode == 0x2F and f3 == 2 and _bits(w, 31, 27) == 0x08:  # amoor.w, .aq and .rl as set
        order = {0: "", 2: ".aq", 1: ".rl", 3: ".aqrl"}[_bits(w, 26, 25)]
        return "amoor.w" + order, [X[rd], X[rs2], (0, X[rs1])]
    raise unknown


def _fence_set(bits):
    """A fence's predecessor or successor set, as binutils prints it."""
    return "".join(letter for letter, bit in zip("iorw", (8, 4, 2, 1)) if bits & bit)


# Exact conversions, whose rounding mode binutils leaves unprinted where it
# is rne (0), as GCC emits them; the rest leave it so where it is dynamic (7).
EXACT = {"fcvt.d.s", "fcvt.d.w", "fcvt.d.wu"}


def _fp(w, rd, f3, rs1, rs2, f7, unknown):
    name, operands = _fp_op(w, rd, f3, rs1, rs2, f7, unknown)
    if name.split(".")[0] in ("fsgnj", "fsgnjn", "fsgnjx", "fmin", "fmax", "fle", "flt", "feq", "fmv",
                              "fclass"):
        return name, operands
    if f3 in (5, 6):
        raise unknown  # a reserved rounding mode
    if f3 != (0 if name in EXACT else 7):
        operands = operands + [ROUNDING.get(f3, "dyn")]
    return name, operands


def _fp_op(w, rd, f3, rs1, rs2, f7, unknown):
    rounded = []
    fmt = "s" if f7 & 3 == 0 else "d" if f7 & 3 == 1 else None
    if fmt is None:
        raise unknown
    group = f7 >> 2
    if group in (0, 1, 2, 3):
        return f"{['fadd', 'fsub', 'fmul', 'fdiv'][group]}.{fmt}", [F[rd], F[rs1], F[rs2]] + rounded
    if group == 0x0B and rs2 == 0:
        return f"fsqrt.{fmt}", [F[rd], F[rs1]] + rounded
    if group == 0x04 and f3 in (0, 1, 2):
        return f"{['fsgnj', 'fsgnjn', 'fsgnjx'][f3]}.{fmt}", [F[rd], F[rs1], F[rs2]]
    if group == 0x05 and f3 in (0, 1):
        return f"{['fmin', 'fmax'][f3]}.{fmt}", [F[rd], F[rs1], F[rs2]]
    if group == 0x08 and (fmt, rs2) in (("s", 1), ("d", 0)):  # fcvt.s.d, fcvt.d.s
        other = "d" if fmt == "s" else "s"
        return f"fcvt.{fmt}.{other}", [F[rd], F[rs1]] + rounded
    if group == 0x14 and f3 in (0, 1, 2):
        return f"{['fle', 'flt', 'feq'][f3]}.{fmt}", [X[rd], F[rs1], F[rs2]]
    ints = {0: "w", 1: "wu", 2: "l", 3: "lu"}
    if group == 0x18 and rs2 in ints:  # to an integer
        return f"fcvt.{ints[rs2]}.{fmt}", [X[rd], F[rs1]] + rounded
    if group == 0x1A and rs2 in ints:  # from an integer
        return f"fcvt.{fmt}.{ints[rs2]}", [F[rd], X[rs1]] + rounded
    if group == 0x1C and rs2 == 0 and f3 == 0:
        return f"fmv.x.{'w' if fmt == 's' else 'd'}", [X[rd], F[rs1]]
    if group == 0x1C and rs2 == 0 and f3 == 1:
        return f"fclass.{fmt}", [X[rd], F[rs1]]
    if group == 0x1E and rs2 == 0 and f3 == 0:
        return f"fmv.{'w' if fmt == 's' else 'd'}.x", [F[rd], X[rs1]]
    raise unknown


def _compressed(h, address):
    op, f3 = h & 3, _bits(h, 15, 13)
    rd = _bits(h, 11, 7)
    rs2 = _bits(h, 6, 2)
    rdp, rs2p = 8 + _bits(h, 4, 2), 8 + _bits(h, 9, 7)  # the three-bit fields: x8-x15
    unknown = DecodeError(f"unknown compressed encoding {h:#06x} at {address:#x}")
    imm6 = _signed(_bits(h, 12, 12) << 5 | _bits(h, 6, 2), 6)

    def insn(name, operands, expanded):
        return Insn(address, 2, name, operands, expanded)

    if h == 0:
        raise DecodeError(f"the illegal instruction 0x0000 at {address:#x}")
    if op == 0:
        ld_off = _bits(h, 6, 5) << 6 | _bits(h, 12, 10) << 3  # c.ld, c.sd, c.fld, c.fsd
        lw_off = _bits(h, 5, 5) << 6 | _bits(h, 12, 10) << 3 | _bits(h, 6, 6) << 2  # c.lw, c.sw
        if f3 == 0:
            imm = _bits(h, 10, 7) << 6 | _bits(h, 12, 11) << 4 | _bits(h, 5, 5) << 3 | _bits(h, 6, 6) << 2
            if imm == 0:
                raise unknown
            return insn("c.addi4spn", [X[rdp], "sp", imm], ("addi", [X[rdp], "sp", imm]))
        forms = {1: ("c.fld", "fld", F, ld_off), 2: ("c.lw", "lw", X, lw_off), 3: ("c.ld", "ld", X, ld_off),
                 5: ("c.fsd", "fsd", F, ld_off), 6: ("c.sw", "sw", X, lw_off), 7: ("c.sd", "sd", X, ld_off)}
        if f3 not in forms:
            raise unknown
        name, base, regs, offset = forms[f3]
        operands = [regs[rdp], (offset, X[rs2p])]
        return insn(name, operands, (base, operands))
    if op == 1:
        if f3 == 0:  # c.nop where rd is zero, which binutils names c.addi too
            return insn("c.addi", [X[rd], imm6], ("addi", [X[rd], X[rd], imm6]))
        if f3 == 1 and rd != 0:
            return insn("c.addiw", [X[rd], imm6], ("addiw", [X[rd], X[rd], imm6]))
        if f3 == 2 and rd != 0:
            return insn("c.li", [X[rd], imm6], ("addi", [X[rd], "zero", imm6]))
        if f3 == 3 and rd == 2:
            imm = _signed(_bits(h, 12, 12) << 9 | _bits(h, 4, 3) << 7 | _bits(h, 5, 5) << 6 |
                          _bits(h, 2, 2) << 5 | _bits(h, 6, 6) << 4, 10)
            if imm == 0:
                raise unknown
            return insn("c.addi16sp", ["sp", imm], ("addi", ["sp", "sp", imm]))
        if f3 == 3 and rd != 0:
            if imm6 == 0:
                raise unknown
            upper = imm6 & 0xFFFFF  # as binutils prints it: the 20-bit field
            return insn("c.lui", [X[rd], upper], ("lui", [X[rd], upper]))
        if f3 == 4:
            return _compressed_alu(h, rdp, rs2p, imm6, insn, unknown)
        if f3 == 5:
            return insn("c.j", [address + _cj_offset(h)], ("jal", ["zero", address + _cj_offset(h)]))
        if f3 in (6, 7):
            offset = _signed(_bits(h, 12, 12) << 8 | _bits(h, 6, 5) << 6 | _bits(h, 2, 2) << 5 |
                             _bits(h, 11, 10) << 3 | _bits(h, 4, 3) << 1, 9)
            name, base = ("c.beqz", "beq") if f3 == 6 else ("c.bnez", "bne")
            return insn(name, [X[rs2p], address + offset],
                        (base, [X[rs2p], "zero", address + offset]))
        raise unknown
    # op == 2
    if f3 == 0 and rd != 0:
        shamt = _bits(h, 12, 12) << 5 | _bits(h, 6, 2)
        return insn("c.slli", [X[rd], shamt], ("slli", [X[rd], X[rd], shamt]))
    sp_ld = _bits(h, 4, 2) << 6 | _bits(h, 12, 12) << 5 | _bits(h, 6, 5) << 3  # c.ldsp, c.fldsp
    sp_lw = _bits(h, 3, 2) << 6 | _bits(h, 12, 12) << 5 | _bits(h, 6, 4) << 2  # c.lwsp
    sp_sd = _bits(h, 9, 7) << 6 | _bits(h, 12, 10) << 3  # c.sdsp, c.fsdsp
    sp_sw = _bits(h, 8, 7) << 6 | _bits(h, 12, 9) << 2  # c.swsp
    loads = {1: ("c.fldsp", "fld", F, sp_ld), 2: ("c.lwsp", "lw", X, sp_lw), 3: ("c.ldsp", "ld", X, sp_ld)}
    if f3 in loads and (f3 == 1 or rd != 0):
        name, base, regs, offset = loads[f3]
        operands = [regs[rd], (offset, "sp")]
        return insn(name, operands, (base, operands))
    stores = {5: ("c.fsdsp", "fsd", F, sp_sd), 6: ("c.swsp", "sw", X, sp_sw), 7: ("c.sdsp", "sd", X, sp_sd)}
    if f3 in stores:
        name, base, regs, offset = stores[f3]
        operands = [regs[rs2], (offset, "sp")]
        return insn(name, operands, (base, operands))
    if f3 == 4:
        high = _bits(h, 12, 12)
        if high == 0 and rs2 == 0 and rd != 0:
            return insn("c.jr", [X[rd]], ("jalr", ["zero", (0, X[rd])]))
        if high == 0 and rd != 0:
            return insn("c.mv", [X[rd], X[rs2]], ("add", [X[rd], "zero", X[rs2]]))
        if high == 1 and rs2 == 0 and rd != 0:
            return insn("c.jalr", [X[rd]], ("jalr", ["ra", (0, X[rd])]))
        if high == 1 and rd != 0:
            return insn("c.add", [X[rd], X[rs2]], ("add", [X[rd], X[rd], X[rs2]]))
    raise unknown


def _cj_offset(h):
    return _signed(_bits(h, 12, 12) << 11 | _bits(h, 8, 8) << 10 | _bits(h, 10, 9) << 8 |
                   _bits(h, 6, 6) << 7 | _bits(h, 7, 7) << 6 | _bits(h, 2, 2) << 5 |
                   _bits(h, 11, 11) << 4 | _bits(h, 5, 3) << 1, 12)


def _compressed_alu(h, rdp, rs2p, imm6, insn, unknown):
    kind = _bits(h, 11, 10)
    rd = X[rs2p]  # the destination sits in bits 9-7 here
    if kind in (0, 1):
        shamt = _bits(h, 12, 12) << 5 | _bits(h, 6, 2)
        name = "c.srli" if kind == 0 else "c.srai"
        return insn(name, [rd, shamt], (name[2:], [rd, rd, shamt]))
    if kind == 2:
        return insn("c.andi", [rd, imm6], ("andi", [rd, rd, imm6]))
    ops = {(0, 0): "sub", (0, 1): "xor", (0, 2): "or", (0, 3): "and", (1, 0): "subw", (1, 1): "addw"}
    name = ops.get((_bits(h, 12, 12), _bits(h, 6, 5)))
    if name is None:
        raise unknown
    return insn("c." + name, [rd, X[rdp]], (name, [rd, rd, X[rdp]]))
