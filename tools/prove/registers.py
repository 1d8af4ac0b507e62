# SPDX-License-Identifier: MIT
"""Register files and calling conventions as data, for every instruction
set: a path's banks of registers, where a float sits in them, what a callee
keeps, the stack pointer's place and alignment; the path state every
machine's Path starts from; and registers read and written by name."""
import copy

import z3

import symbolic
from elf_image import ProverError


class Bank:
    """A bank of a path's registers: the dict or list at path.ATTR, each
    register WIDTH bits, its value on entry the constant entry_PREFIX+name
    (a name's leading % dropped)."""

    def __init__(self, attr, width, prefix=""):
        self.attr, self.width, self.prefix = attr, width, prefix

    def read(self, path, name):
        return getattr(path, self.attr)[name]

    def entry(self, name):
        return z3.BitVec(f"entry_{self.prefix}{str(name).lstrip('%')}", self.width)


class Place:
    """Bits LOW to LOW+SIZE-1 of register NAME of BANK: where a float sits
    (a half of a register, an FPR's low word), or a whole register."""

    def __init__(self, bank, name, low=0, size=None):
        self.bank, self.name, self.low = bank, name, low
        self.size = size or bank.width

    def _bits(self, term):
        return term if self.size == term.size() else z3.Extract(self.low + self.size - 1, self.low, term)

    def read(self, path):
        return self._bits(self.bank.read(path, self.name))

    def entry(self):
        return self._bits(self.bank.entry(self.name))


class Abi:
    """A calling convention: where gl_sqrt's float arrives (ARGUMENT) and
    its result is left (RESULT), each a Place, or None where the target
    says itself (on the stack, st(0)); the registers a callee keeps (KEPT:
    Places, each compared with its value on entry); the stack pointer SP (a
    Place, or the name of a path's attribute holding it as a number), what
    it is on return (RETURNED_SP), its alignment at a call (ALIGN) and its
    name in a fault (SP_NAME)."""

    def __init__(self, argument, result, kept, returned_sp, align, sp="sp", sp_name="sp"):
        self.argument, self.result, self.kept = argument, result, kept
        self.returned_sp, self.align, self.sp, self.sp_name = returned_sp, align, sp, sp_name

    def stack_pointer(self, path):
        """The path's stack pointer as a number, or None where it is not one."""
        if isinstance(self.sp, Place):
            term = z3.simplify(self.sp.read(path))
            return term.as_long() if z3.is_bv_value(term) else None
        return getattr(path, self.sp)

    def kept_on(self, path):
        return z3.And([place.read(path) == place.entry() for place in self.kept])

    def check_alignment(self, path, sp, name, address):
        """A call of NAME at ADDRESS with stack pointer SP off ALIGN is a fault of PATH."""
        if sp % self.align:
            path.faults.append(f"calls {name} at {address:#x} with {self.sp_name} {sp % self.align} mod "
                               f"{self.align}, where the ABI has 0")


def numbered(name, n):
    """NAME for the first call's term, NAME followed by N for the Nth's."""
    return name if n == 1 else f"{name}{n}"


def saved(bank, names, low=0, size=None):
    """The Places of NAMES in BANK, for an Abi's KEPT."""
    return [Place(bank, name, low, size) for name in names]


class Path:
    """What every machine's path holds: its pc, the stack's bytes, the
    branch conditions taken, the argument of each call of the host's
    routine, its steps and its breaches of the ABI (faults). A machine's
    Path adds its banks; COPIED names what else a copy must not share."""
    COPIED = ()

    def __init__(self, pc):
        self.pc = pc
        self.stack, self.condition, self.calls, self.steps, self.faults = {}, [], [], 0, []

    def copy(self):
        other = type(self).__new__(type(self))
        other.__dict__ = dict(self.__dict__)
        for name in ("stack", "condition", "calls", "faults") + self.COPIED:
            setattr(other, name, copy.copy(getattr(self, name)))
        return other

    def host_called(self, outside, name, address, abi, argument):
        """A call of NAME at ADDRESS, refused unless it is the host's routine
        OUTSIDE: the stack's alignment checked by ABI, ARGUMENT recorded with
        the condition the call's obligations rest on; the calls so far."""
        if name != outside:
            raise ProverError(f"a call of {name} at {address:#x}")
        abi.check_alignment(self, self.sp, name, address)
        self.calls.append(argument)
        self.condition_at_call = len(self.condition)
        return len(self.calls)

    def clobbered(self, bank, names, width, prefix=""):
        """Each of NAMES in BANK (a dict or list) fresh, as a callee leaves it."""
        for name in names:
            bank[name] = symbolic.fresh(f"clobbered_{prefix}{name}", width)

    def drop_stack(self, below):
        """The stack's bytes below BELOW forgotten, the callee's to write."""
        for at in [a for a in self.stack if a < below]:
            del self.stack[at]

    def trapped(self, traps, *report):
        """Where TRAPS may hold, a copy of this path that traps there, ended
        (its trap: before or after the call, then REPORT); this path goes on
        where it does not. The forks, as an instruction's semantics return them."""
        if z3.is_false(traps):
            return []
        trapping = self.copy()
        trapping.condition.append(traps)
        trapping.trap = ("after" if self.calls else "before", *report)
        self.condition.append(z3.Not(traps))
        return [(trapping, True)]


class ByName:
    """A 64-bit machine's registers by name, on a path whose banks are the
    dicts BANKS names, whose stack pointer SP is a number (path.sp), whose
    ZERO names read 0, and where ALIASES gives another name's bank name."""
    SP, ZERO, BANKS, ALIASES = "sp", ("zero",), ("x", "f"), {}

    def get(self, path, name):
        if name in self.ZERO:
            return z3.BitVecVal(0, 64)
        if name == self.SP:
            return z3.BitVecVal(path.sp, 64)
        name = self.ALIASES.get(name, name)
        for bank in self.BANKS:
            if name in getattr(path, bank):
                return getattr(path, bank)[name]
        raise ProverError(f"register {name}")

    def set(self, path, name, value):
        value = z3.simplify(value)
        if name in self.ZERO:
            return
        if name == self.SP:
            path.sp = symbolic.concrete(value, name)
            return
        name = self.ALIASES.get(name, name)
        for bank in self.BANKS:
            if name in getattr(path, bank):
                getattr(path, bank)[name] = value
                return
        raise ProverError(f"register {name}")
