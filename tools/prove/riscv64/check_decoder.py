# SPDX-License-Identifier: MIT
"""Holds decode.py against binutils: every instruction objdump -M no-aliases
disassembles in a built library (all its members' code) is decoded from its
bytes, and its name and operands must be binutils' (immediates compared as
numbers, a branch by its target). An instruction the decoder does not know
fails the check. With the cross compiler CC, every form the decoder has
(CORPUS, base and compressed, with other registers and immediates) is
assembled and held the same way, and each of UNKNOWN, encodings it does
not have, must be refused. Prints each difference, then PASSED or FAILED.
  check_decoder.py OBJDUMP LIBRARY [CC]"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from riscv64 import decode  # noqa: E402

BRANCHES = {"jal", "beq", "bne", "blt", "bge", "bltu", "bgeu", "c.j", "c.beqz", "c.bnez"}
LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f]+)\s+\t(\S+)(?:\t(.*))?$")


def _operand(text, mnemonic):
    """An objdump operand as decode.py gives it: a register's name, an
    integer, (offset, base) for memory, a branch's target address."""
    text = text.strip()
    memory = re.fullmatch(r"(-?(?:0x)?[0-9a-f]+)\((\w+)\)", text)
    if memory:
        return int(memory.group(1), 0), memory.group(2)
    target = re.fullmatch(r"([0-9a-f]+) <.*>", text)
    if target:
        return int(target.group(1), 16)
    if re.fullmatch(r"-?(0x[0-9a-f]+|[0-9]+)", text):
        return int(text, 0)
    return text


CORPUS = """
lui s11,0xfffff
auipc t6,0x12
jal ra,.+2048
jalr t0,-12(s1)
beq a0,a1,.-4
bne s2,s3,.+8
blt t3,t4,.+4094
bge a7,zero,.-4096
bltu a0,a1,.+16
bgeu a2,a3,.+16
lb a0,-1(a1)
lh a0,2047(a1)
lw a0,-2048(a1)
ld s0,8(sp)
lbu a5,0(a1)
lhu a5,2(a1)
lwu a5,4(a1)
sb a5,-1(a1)
sh a5,2(a1)
sw a3,-4(a4)
sd ra,2040(sp)
addi a0,a1,-2048
slti a0,a1,5
sltiu a0,a1,5
xori a0,a1,-1
ori a0,a1,0x7ff
andi a0,a1,255
slli a0,a1,63
srli a0,a1,1
srai a0,a1,33
addiw a0,a1,-1
slliw a0,a1,31
srliw a0,a1,1
sraiw a0,a1,7
add a0,a1,a2
sub a0,a1,a2
sll a0,a1,a2
slt a0,a1,a2
sltu a0,a1,a2
xor a0,a1,a2
srl a0,a1,a2
sra a0,a1,a2
or a0,a1,a2
and a0,a1,a2
mul a0,a1,a2
mulhu a0,a1,a2
divu a0,a1,a2
remu a0,a1,a2
addw a0,a1,a2
subw a0,a1,a2
sllw a0,a1,a2
srlw a0,a1,a2
sraw a0,a1,a2
mulw a0,a1,a2
csrrs a5,frm,zero
csrrw zero,frm,a0
csrrs a0,fflags,zero
csrrc zero,fflags,a1
csrrs a0,fcsr,zero
flw fa0,-4(a0)
fld fa5,8(a4)
fsw fa0,4(sp)
fsd fs0,-8(s0)
fadd.d fa0,fa1,fa2
fsub.s fa0,fa1,fa2,rtz
fmul.d fa0,fa0,fa5
fdiv.d fa0,fa1,fa2,rup
fsqrt.d fa0,fa1
fsgnj.s fa0,fa5,fa5
fsgnjn.d fa0,fa0,fa0
fsgnjx.d ft0,ft1,ft2
fmin.d fa0,fa1,fa2
fmax.s fa0,fa1,fa2
fcvt.s.d fa0,fa0
fcvt.s.d fa0,fa0,rdn
fcvt.d.s fa0,fa0
fcvt.d.w fa0,a3
fcvt.d.wu fa0,a3
fcvt.d.l fa0,a3
fcvt.w.d a0,fa0,rtz
fcvt.l.s a0,fa0,rmm
fle.d a0,fa0,fa1
flt.s a0,fa0,fa1
feq.s a4,fa0,fa5
fclass.d a0,fa0
fmv.x.w a5,fa0
fmv.x.d a5,fa0
fmv.w.x fa5,zero
fmv.d.x fa5,a0
c.addi4spn a0,sp,16
c.fld fa0,8(a1)
c.lw a3,0(a5)
c.ld a4,248(a5)
c.fsd fa0,16(a1)
c.sw a3,124(a5)
c.sd a4,8(a5)
c.nop
c.addi a5,-32
c.addiw a5,31
c.li a5,-1
c.addi16sp sp,-512
c.lui a5,0x1f
c.lui a5,0xfffe0
c.srli a5,0xc
c.srai a4,63
c.andi a4,-1
c.sub a5,a4
c.xor a5,a4
c.or a5,a0
c.and a5,a4
c.subw a2,a4
c.addw a4,a2
c.j .-2048
c.beqz a4,.+254
c.bnez s1,.-256
c.slli a4,0x34
c.fldsp fs0,504(sp)
c.lwsp a0,252(sp)
c.ldsp ra,8(sp)
c.jr ra
c.mv a0,s1
c.jalr t0
c.add a0,a5
c.fsdsp fs0,8(sp)
c.swsp a0,4(sp)
c.sdsp ra,504(sp)
"""
UNKNOWN = ["fmadd.d fa0,fa1,fa2,fa3", "amoadd.w a0,a1,(a2)", "csrrs a0,mstatus,zero", "ecall", "fence",
           "lr.d a0,(a1)", "c.ebreak", ".word 0", ".half 0"]


def _listing(objdump, path):
    return subprocess.run([objdump, "-d", "-M", "no-aliases", path], capture_output=True, text=True,
                          check=True).stdout


def _assembled(cc, lines, work, name):
    source, obj = os.path.join(work, name + ".s"), os.path.join(work, name + ".o")
    with open(source, "w") as handle:
        handle.write("".join(f"insn_{i}: {line}\n" for i, line in enumerate(lines)))
    subprocess.run([cc, "-c", "-march=rv64gc", "-mabi=lp64d", source, "-o", obj], check=True)
    return obj


def _refused(objdump, obj):
    """Each instruction of OBJ the decoder wrongly takes."""
    taken = []
    for line in _listing(objdump, obj).splitlines():
        found = LINE.match(line)
        if found:
            address, raw = found.group(1), found.group(2)
            try:
                decode.decode(int(raw, 16).to_bytes(len(raw) // 2, "little"), int(address, 16))
                taken.append(f"{address}: {raw} {found.group(3)} decoded")
            except decode.DecodeError:
                pass
    return taken


def main(argv):
    objdump, library = argv[1:3]
    count, wrong = _compare(_listing(objdump, library))
    where = os.path.basename(library)
    if len(argv) > 3:
        with tempfile.TemporaryDirectory() as work:
            corpus = _assembled(argv[3], CORPUS.strip().splitlines(), work, "corpus")
            more, differ = _compare(_listing(objdump, corpus))
            taken = _refused(objdump, _assembled(argv[3], UNKNOWN, work, "unknown"))
        count, wrong = count + more, wrong + differ + taken
        where += f" and {more} assembled forms, {len(UNKNOWN)} unknown ones refused"
    for line in wrong[:20]:
        print("  " + line)
    print(f"decoder   {count} instructions of {where} against binutils: "
          + (f"{len(wrong)} differ, FAILED" if wrong or not count else "ok"))
    print("FAILED" if wrong or not count else "PASSED")
    return 1 if wrong or not count else 0


def _compare(listing):
    count, wrong = 0, []
    for line in listing.splitlines():
        found = LINE.match(line)
        if not found:
            continue
        address, raw, mnemonic, operands = found.groups()
        size = len(raw) // 2
        data = int(raw, 16).to_bytes(size, "little")
        operands = (operands or "").split("#")[0].strip()
        want = [_operand(t, mnemonic) for t in operands.split(",")] if operands else []
        count += 1
        try:
            got = decode.decode(data, int(address, 16))
        except decode.DecodeError as error:
            wrong.append(f"{address}: {raw} {mnemonic} {operands}: {error}")
            continue
        operands = got.operands
        if mnemonic in BRANCHES:  # a target below 0, as binutils prints it: modulo 2^64
            operands = operands[:-1] + [operands[-1] % (1 << 64)]
        if (got.mnemonic, operands, got.size) != (mnemonic, want, size):
            wrong.append(f"{address}: {raw}: binutils {mnemonic} {want}, "
                         f"decoder {got.mnemonic} {got.operands}")
    return count, wrong


if __name__ == "__main__":
    sys.exit(main(sys.argv))
