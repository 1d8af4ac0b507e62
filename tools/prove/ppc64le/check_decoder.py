# SPDX-License-Identifier: MIT
"""Holds decode.py against binutils' objdump -M raw (decoder_check.py):
every instruction of a built library (a function's traceback table, data
after its code, skipped), and with the cross compiler CC every form of
CORPUS (with other registers and immediates), each of UNKNOWN refused.
  check_decoder.py OBJDUMP LIBRARY [CC]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import decoder_check  # noqa: E402
from ppc64le import decode  # noqa: E402


def _operand(text):
    """An objdump operand as decode.py gives it."""
    memory = re.fullmatch(r"(-?[0-9]+)\((\w+)\)", text)
    if memory:
        base = memory.group(2)
        return int(memory.group(1)), int(base) if base.isdigit() else base
    return decoder_check.operand(text)


LISTING = decoder_check.Binutils(
    decode, ["-M", "raw,power9"], r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} ){4})\t(\S+)(?:\s+(.*))?$",
    lambda raw: bytes.fromhex(raw.replace(" ", "")), _operand, header=".machine power9\n",
    skip={".long"})
CORPUS = """
addi 3,4,-32768
addi 3,0,32767
addis 9,0,-1
addis 2,12,0x1234
subfic 9,10,926
mulli 5,6,-7
ori 9,9,65535
oris 31,31,0x8000
xori 3,4,1
xoris 3,4,1
andi. 9,9,7
andis. 9,9,0x7f80
cmpi 7,1,8,-5
cmpi 0,0,9,53
cmpli 3,1,4,65535
cmp 7,0,3,4
cmpl 0,1,3,9
lwz 3,-4(1)
lbz 3,7(9)
lhz 3,2(9)
lha 3,2(9)
lfs 1,8(10)
lfd 31,-8(1)
stw 3,4(1)
stb 3,4(1)
sth 3,4(1)
stfs 1,8(1)
stfd 14,-144(1)
ld 0,16(1)
ld 31,-8(1)
lwa 4,8(5)
std 0,16(1)
stdu 1,-32(1)
b .+64
bl .-64
bc 12,2,.+8
bc 4,29,.-8
bc 16,0,.+12
bcl 20,31,.+4
bclr 20,0,0
bclr 12,2,0
bclr 4,30,0
bclrl 20,0,0
bcctr 20,0,0
bcctrl 20,0,0
rldicl 3,4,0,1
rldicl. 10,3,12,52
rldicl 3,3,35,63
rldicr 9,31,32,31
rldic 9,9,29,3
rldimi 3,8,52,11
rlwinm 8,8,0,3,30
rlwinm. 10,9,0,9,31
rlwimi 3,4,5,6,7
and 10,10,3
and. 10,10,3
or 31,31,3
xor 3,4,5
andc 3,4,5
nor 3,4,5
orc 3,4,5
sld 7,7,10
srd 9,3,9
slw 3,4,5
srw 3,4,5
srad 3,4,5
sraw 3,4,5
sradi 3,4,63
sradi 3,4,5
cntlzd 3,4
cntlzw 3,4
extsw 3,4
extsb 3,4
extsh 3,4
add 3,4,5
add. 3,4,5
subf 9,9,10
subfc 9,9,10
addc 9,9,10
adde 9,9,10
subfe 9,9,10
mulld 9,9,10
neg 3,4
mfspr 0,8
mtspr 8,0
mfspr 3,9
mtspr 9,12
mfvsrd 31,1
mfvsrd 7,33
mfvsrwz 9,12
mtvsrd 1,9
mtvsrd 40,9
mtvsrwa 0,10
mtvsrwz 0,10
fmul 1,0,1
fadd 1,2,3
fsub 1,2,3
fdiv 1,2,3
frsp 1,1
frsp 0,31
fmr 0,1
fneg 1,1
fabs 1,1
fnabs 1,1
fcfid 0,0
fcfidu 0,0
fctid 0,0
fctidz 0,0
fcmpu 0,1,12
fcmpu 7,1,12
fcmpo 1,2,3
mffs 0
mffsl 12
mtfsf 255,0
popcntw 3,3
popcntd 3,4
lxvd2x 10,10,9
lxvd2x 40,0,9
stxvd2x 0,8,6
mtfsb1 30
mtfsb0 31
xxlxor 12,12,12
xxlxor 44,45,63
xxlor 1,2,3
xscvdpsp 12,1
xscvdpsp 44,33
xscvdpspn 0,0
xscvspdpn 1,1
xscvspdp 1,35
lbarx 9,0,10,0
lbarx 9,3,10,1
stbcx. 8,0,10
stbcx. 8,4,10
isync
sync 0
sync 1
"""
UNKNOWN = ["sc", "lwarx 3,0,4", "mfcr 3", "fmadd 1,2,3,4", "xsadddp 1,2,3", "mfspr 3,256", "ldu 3,8(4)",
           "ba 0x100", "fsqrt 1,2", "sync 2", "lharx 3,0,4", ".long 0"]

if __name__ == "__main__":
    sys.exit(decoder_check.main(LISTING, CORPUS, UNKNOWN, sys.argv))
