# SPDX-License-Identifier: MIT
"""ppc64le's model check: the floating-point instructions gl_sqrt runs,
over the edge values in 18 FPSCR settings on entry (the four rounding
modes, NI, the exceptions enabled alone and together, exceptions already
set), run by
probe.c under the emulator, which catches a trap; their result, the
FPSCR's exception bits and whether they trap against the model's; then the
integer instructions (int_cases.py)."""
import os

import z3

import assembled
import cases_common as common
from edges import DOUBLES, FLOATS, INTEGERS, MULS
from ppc64le import fp_model
from ppc64le import int_cases

fp = fp_model  # the model whose rules a check may flip
CONTROL = "FPSCR"
WHAT = "result, the FPSCR's exception bits and traps"
HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS = ([rn | extra for rn in range(4) for extra in (0, fp_model.NI, 0xF8)]
            + [fp_model.VE, fp_model.OE, fp_model.UE, fp_model.XE]
            + [fp_model.XX | 1, fp_model.OX | fp_model.UX | fp_model.XX | fp_model.VXSNAN | fp_model.VXIMZ
               | fp_model.VX])  # exceptions already set: FX from which ones are new


def _double(x):
    return z3.simplify(fp_model.widened(z3.BitVecVal(x, 32))).as_long()


def cases():
    singles = [_double(x) for x in FLOATS]
    return common.table(SETTINGS, [
        (common.one(DOUBLES), ["frsp", "xscvdpsp"]), (common.one(singles), ["xscvdpspn", "fneg"]),
        (common.one(FLOATS), [lambda x, _: ("xscvspdpn", x << 32 | 0x12345678, 0),
                              lambda x, _: ("mfvsrwz", x << 32 | 0x9ABCDEF0, 0),
                              lambda x, _: ("mtvsrwa", x | 0x5A5A5A5A00000000, 0)]),
        ([(0, 0)], ["mffsl", "mffs"]), (common.one(INTEGERS), ["fcfid"]), (common.pairs(MULS), ["fmul"]),
        (common.pairs(singles[::2] + DOUBLES[::7]), ["fcmpu"])])


def model(case):
    """(result, the FPSCR but FR, FI and FPRF, trapped), a trap's result 0;
    under NI the choices the ISA allows (common.Choices), the IEEE one first."""
    op, control, a, b = case
    ieee = _ieee(case)
    if not control & fp.NI:
        return ieee
    if op in fp.NON_IEEE:
        return common.Choices(ieee, (None, None, None))  # the core's own: any
    if op == "xscvdpspn":
        flushed = z3.simplify(fp.xscvdpspn(z3.BitVecVal(a, 64), fp.Env.of_control(control), True)).as_long()
        if flushed != ieee[0]:  # a denormalized single: zero of its sign, or not
            other = (flushed,) + ieee[1:]
            return common.Choices(other) if "ni-always-flushes" in fp.flipped else common.Choices(ieee, other)
    return ieee


def unshown(table, answers, wants):
    """What of the model the target does not show: under NI, the core's own
    choices, where qemu gives the IEEE one."""
    chosen = [(got, want) for got, want in zip(answers, wants) if isinstance(want, common.Choices)]
    ieee = sum(got == want.outcomes[0] for got, want in chosen)
    if chosen:
        yield (f"{len(chosen)} cases under NI, where the ISA lets the core choose: the target gives the "
               f"IEEE choice in {ieee}; the core's own (any result, exception bits and trap of "
               f"{', '.join(sorted(fp.NON_IEEE))}; a denormalized xscvdpspn single zero) it cannot show")
    yield ("the ignore mode (MSR's FE0 and FE1 clear): the results an enabled exception gives without a "
           "trap rest on the ISA alone; the target traps there, and cannot show them")


OPERATIONS = {"frsp": (fp.frsp, 64), "xscvdpsp": (fp.xscvdpsp, 64), "fcfid": (fp.fcfid, 64),
              "fmul": (fp.fmul, 64, 64)}


def _ieee(case):
    op, control, a, b = case
    term, operands = _ieee_term(op, control)
    value = common.evaluated(term, operands, (a, b))
    return value >> 33, value >> 1 & 0xFFFFFFFF, value & 1


@common.once_a_setting(fp)
def _ieee_term(op, control):
    """(RESULT FPSCR TRAPPED as one bit-vector, a trap's result 0; its two
    64-bit operands): built once a control setting (and rules flipped)."""
    env = fp.Env.of_control(control)
    a, b = z3.BitVec("operand0", 64), z3.BitVec("operand1", 64)
    raised, status = z3.BitVecVal(0, 32), True
    if op in OPERATIONS:
        result, raised = common.applied(OPERATIONS, op, env, (a, b))
    elif op == "fcmpu":
        field, raised = fp.fcmpu(env, a, b)
        result = z3.ZeroExt(60, field)
    elif op == "mffs":  # the FPSCR as it stands, after the probe's mtfsf
        status = False
        held, _ = fp.update(env, z3.BitVecVal(control, 32), raised, status, z3.BitVec("status", 32))
        result = fp.mffs(held, z3.BitVecVal(0, 32)) & ~fp.STATUS
    else:
        status = False
        result = {"xscvdpspn": lambda: fp.xscvdpspn(a), "xscvspdpn": lambda: fp.xscvspdpn(a),
                  "fneg": lambda: a ^ (1 << 63),
                  "mffsl": lambda: fp.mffsl(z3.BitVecVal(control, 32), z3.BitVecVal(0, 56)),
                  "mfvsrwz": lambda: z3.ZeroExt(32, z3.Extract(31, 0, a)),
                  "mtvsrwa": lambda: z3.SignExt(32, z3.Extract(31, 0, a))}[op]()
    fpscr, traps = fp.update(env, z3.BitVecVal(control, 32), raised, status, z3.BitVec("status", 32))
    return (z3.Concat(z3.If(traps, z3.BitVecVal(0, 64), result), fpscr & ~fp.STATUS,
                      z3.If(traps, z3.BitVecVal(1, 1), z3.BitVecVal(0, 1))), [a, b])


def settings_count():
    return len(SETTINGS)


def run(work, cc, emulator):
    """(table, the probe's answers, FR, FI and FPRF masked off)."""
    table, answers = assembled.run_table(work, cc, emulator, os.path.join(HERE, "probe.c"), list(cases()))
    # mffsl and mffs: what the model defines; the rest (DRN, reserved bits, FR, FI, FPRF) it leaves free
    defined = {"mffsl": 0xFF, "mffs": 0xFFFFFFFF & ~fp.STATUS}
    return table, [(r & defined.get(case[0], ~0), fpscr & ~fp.STATUS, trapped)
                   for case, (r, fpscr, trapped) in zip(table, answers)]


other_checks = common.integer_checks(int_cases, "the integer instructions and moves, registers, CR, LR and "
                                     "the stack")
