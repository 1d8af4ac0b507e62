# SPDX-License-Identifier: MIT
"""Holds decode.py against binutils' objdump (decoder_check.py): every
instruction of a built library (the padding nopr among them), and with the
cross compiler CC every form of CORPUS (with other registers, immediates
and conditions), each of UNKNOWN refused.
  check_decoder.py OBJDUMP LIBRARY [CC]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import decoder_check  # noqa: E402
from s390x import decode  # noqa: E402


def _operand(text):
    """An objdump operand as decode.py gives it: memory as (displacement,
    index, base), 0 for none."""
    memory = re.fullmatch(r"(-?[0-9]+)\((?:%r([0-9]+),)?%r([0-9]+)\)", text)
    if memory:
        return int(memory.group(1)), int(memory.group(2) or 0), int(memory.group(3))
    return decoder_check.operand(text)


def _shown(operands):
    """A shift's or memory operand with no base and no index: its displacement alone."""
    return [v[0] if isinstance(v, tuple) and v[1:] == (0, 0) else v for v in operands]


LISTING = decoder_check.Binutils(
    decode, [], r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)(?:\t(.*))?$",
    lambda raw: bytes.fromhex(raw.replace(" ", "")), _operand, header=".machinemode zarch\n.machine z13\n",
    shown=_shown)
CORPUS = """
lr %r1,%r2
ltr %r15,%r0
ar %r2,%r1
sr %r1,%r4
nr %r1,%r4
or %r1,%r4
xr %r1,%r4
cr %r1,%r4
clr %r1,%r4
ler %f2,%f0
ldr %f15,%f8
bcr 15,%r14
bcr 7,%r14
bcr 8,%r1
bcr 0,%r7
l %r1,164(%r15)
l %r1,4095(%r2,%r3)
st %r11,0(%r15)
le %f0,164(%r15)
ste %f2,4(%r1)
ld %f8,160(%r15)
std %f8,160(%r15)
la %r1,8(%r15)
mvi 0(%r5),1
cli 4095(%r1),255
tm 0(%r1),128
tmll %r1,7
tmll %r1,65535
tmlh %r1,32640
tmhl %r2,1
tmhh %r2,1
lhi %r1,926
lhi %r2,-1
lghi %r4,-32768
chi %r1,53
cghi %r1,-5
ahi %r1,-1
aghi %r3,-1
brc 15,.+8
brc 8,.-8
brc 7,.+4
brc 2,.+65534
brc 4,.-65536
brc 10,.+6
brc 12,.+6
brc 3,.+6
brctg %r1,.-6
nihh %r2,15
nihl %r2,15
nilh %r2,15
nill %r2,15
oihh %r2,16
oihl %r2,16
oilh %r11,32704
oill %r2,1
llihh %r1,32752
llihl %r1,1
llilh %r2,32640
llill %r2,65535
ldebr %f0,%f0
ledbr %f2,%f0
ledbra %f0,1,%f2,0
ledbra %f2,3,%f0,0
ledbra %f0,4,%f0,0
ledbra %f1,5,%f3,0
ledbra %f0,6,%f2,0
ledbra %f0,7,%f2,0
nopr %r7
nopr %r0
lcdbr %f0,%f0
lpdbr %f1,%f3
lndbr %f1,%f3
cebr %f2,%f4
cdbr %f2,%f4
cdfbr %f0,%r2
cdgbr %f0,%r2
mdbr %f0,%f1
ldgr %f6,%r15
lgdr %r11,%f0
lzer %f4
lzdr %f4
efpc %r1
efpc %r13
ltgr %r4,%r4
lgr %r1,%r2
agr %r1,%r2
sgr %r1,%r2
ngr %r3,%r2
ogr %r3,%r2
xgr %r3,%r2
cgr %r3,%r2
clgr %r4,%r3
llgfr %r2,%r2
lgfr %r2,%r3
lcgr %r2,%r3
popcnt %r2,%r3
ork %r1,%r11,%r2
nrk %r1,%r11,%r2
ark %r1,%r11,%r2
srk %r1,%r11,%r2
agrk %r1,%r11,%r2
sgrk %r1,%r11,%r2
ogrk %r1,%r11,%r2
ngrk %r1,%r11,%r2
locgr %r1,%r2,3
locgr %r1,%r2,8
locgr %r1,%r2,12
locr %r1,%r2,2
ldeb %f0,164(%r15)
ldeb %f0,0(%r1,%r2)
mdb %f0,0(%r5)
cdb %f0,8(%r5)
ceb %f0,8(%r5)
lay %r15,-160(%r15)
lay %r15,524287(%r15)
ag %r1,0(%r13)
ag %r1,-8(%r2,%r13)
llgt %r1,164(%r15)
lg %r1,8(%r15)
stg %r1,8(%r15)
lgf %r1,8(%r15)
llgf %r1,8(%r15)
ly %r1,-4(%r15)
sty %r1,-4(%r15)
sg %r1,0(%r13)
ng %r1,0(%r13)
stmg %r14,%r15,112(%r15)
lmg %r11,%r15,256(%r15)
srlg %r4,%r2,52
srlg %r1,%r2,0(%r1)
sllg %r4,%r4,0(%r3)
sllg %r3,%r4,1
srag %r3,%r4,63
sllk %r1,%r2,16
srlk %r1,%r2,1(%r3)
srak %r1,%r2,31
rllg %r1,%r2,32
larl %r5,.+4
brasl %r14,.+6
brcl 15,.+10
brcl 7,.-10
brcl 8,.+10
algfi %r2,268435455
alfi %r2,1
clfi %r1,2139095040
clgfi %r1,536870910
slfi %r2,8388608
slgfi %r2,8388608
afi %r2,-1
agfi %r2,-1
cfi %r2,-1
cgfi %r2,-1
clgrl %r1,.+8
cgrl %r1,.+8
clrl %r1,.+8
crl %r1,.+8
lgfi %r1,-1
llilf %r1,4294967295
llihf %r1,2146435072
nilf %r1,1
oilf %r1,1
iilf %r1,1
ahik %r2,%r1,1
aghik %r1,%r2,-1
risbg %r2,%r1,41,191,0
risbg %r11,%r11,32,160,32
risbg %r1,%r2,63,191,35
risbg %r1,%r2,0,63,1
cs %r1,%r3,0(%r2)
cs %r0,%r15,4095(%r11)
sll %r5,3
sll %r0,0(%r5)
srl %r1,63(%r5)
xilf %r0,4294967295
xilf %r5,3
llgc %r1,1028(%r4)
llgc %r1,-8(%r2,%r15)
"""
UNKNOWN = ["svc 0", "sfpc %r1", "lfpc 0(%r1)", "sqdbr %f0,%f2", "ldxbr %f0,%f4", "madbr %f0,%f2,%f4",
           "basr %r14,%r1", "ex %r1,0(%r2)", "csg %r1,%r2,0(%r3)", "sla %r1,3", ".short 0",
           "ledbra %f0,0,%f2,4", "ledbra %f0,5,%f2,4", ".long 0xb3442002"]  # M4's XxC, M3's invalid 2

if __name__ == "__main__":
    sys.exit(decoder_check.main(LISTING, CORPUS, UNKNOWN, sys.argv))
