# SPDX-License-Identifier: MIT
"""Holds decode.py against binutils' objdump -M no-aliases (decoder_check.py):
every instruction of a built library, and with the cross compiler CC every
form of CORPUS (base and compressed, with other registers and immediates),
each of UNKNOWN refused.
  check_decoder.py OBJDUMP LIBRARY [CC]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import decoder_check  # noqa: E402
from riscv64 import decode  # noqa: E402


def _operand(text):
    """An objdump operand as decode.py gives it: a register's name, an
    integer, (offset, base) for memory, a branch's target address."""
    memory = re.fullmatch(r"(-?(?:0x)?[0-9a-f]+)?\((\w+)\)", text)
    if memory:
        return int(memory.group(1) or "0", 0), memory.group(2)
    return decoder_check.operand(text, r"-?(0x[0-9a-f]+|[0-9]+)", 0)


LISTING = decoder_check.Binutils(
    decode, ["-M", "no-aliases"], r"^\s*([0-9a-f]+):\t([0-9a-f]+)\s+\t(\S+)(?:\t(.*))?$",
    lambda raw: int(raw, 16).to_bytes(len(raw) // 2, "little"), _operand,
    flags=["-march=rv64gc", "-mabi=lp64d"])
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
fence iorw,iorw
fence iorw,ow
fence rw,w
fence r,rw
amoor.w a3,a4,(a5)
amoor.w.aq a5,a1,(a2)
amoor.w.rl t0,zero,(sp)
amoor.w.aqrl s11,t6,(a0)
"""
UNKNOWN = ["fmadd.d fa0,fa1,fa2,fa3", "amoadd.w a0,a1,(a2)", "csrrs a0,mstatus,zero", "ecall", "fence.i",
           "fence.tso", "amoor.d a0,a1,(a2)", "lr.d a0,(a1)", "c.ebreak", ".word 0", ".half 0"]

if __name__ == "__main__":
    sys.exit(decoder_check.main(LISTING, CORPUS, UNKNOWN, sys.argv))
