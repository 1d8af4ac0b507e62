# SPDX-License-Identifier: MIT
"""What every instruction set's executor shares: fresh terms, constants, a
branch, the run of every path from an entry, the bits a term defines, and
the decoding of an instruction."""
import z3

from elf_image import ProverError

MAX_STEPS = 400  # a path longer than this is an error, never a pass
MAX_PATHS = 4096  # so are more paths than this
_count = [0]
# A function of the paths finished and pending, told as each path ends
# (prove.py's progress line), or None.
on_path = None


def fresh(name, width):
    _count[0] += 1
    return z3.BitVec(f"{name}_{_count[0]}", width)


def fresh_bool(name):
    _count[0] += 1
    return z3.Bool(f"{name}_{_count[0]}")


def concrete(value, what):
    value = z3.simplify(value)
    if not z3.is_bv_value(value):
        raise ProverError(f"{what} is not a constant: {value}")
    return value.as_long()


def branch(path, cond, target):
    """Both sides, taken and not: an infeasible one's obligations hold."""
    taken = path.copy()
    taken.condition.append(cond)
    taken.pc = target
    path.condition.append(z3.Not(cond))
    return [(taken, False), (path, False)]


def explore(executor, path):
    """Every path from path's pc; executor.step(path, insn) gives the
    (path, finished) pairs an instruction leads to."""
    finished, pending = [], [path]
    while pending:
        if len(finished) + len(pending) > MAX_PATHS:
            raise ProverError(f"more than {MAX_PATHS} paths")
        path = pending.pop()
        while path is not None:
            path.steps += 1
            if path.steps > MAX_STEPS:
                raise ProverError(f"a path longer than {MAX_STEPS} instructions at {path.pc:#x}")
            insn = executor.decode(path.pc)
            path.pc = insn.address + insn.size
            forks = executor.step(path, insn)
            path = None
            for state, done in forks:
                if done:
                    finished.append(state)
                    if on_path is not None:
                        on_path(len(finished), len(pending))
                elif path is None:
                    path = state
                else:
                    pending.append(state)
    return finished


class AtCall:
    """What holds at a path's call is one query for the paths that fork
    after it, on the condition they share up to it; prove.py then makes a
    counterexample one of those paths' (its members). ONCE false: each
    path's own query."""

    def __init__(self, once):
        self.once, self.seen = once, {}

    def add(self, queries, path, what, goal, shared_length):
        """Adds WHAT (GOAL) of PATH, whose first SHARED_LENGTH conditions
        hold at the call, to QUERIES."""
        if not self.once:
            queries.append((path, what, goal))
            return
        prefix = path.condition[:shared_length]
        key = (what, goal.get_id()) + tuple(c.get_id() for c in prefix)
        if key not in self.seen:
            shared = self.seen[key] = path.copy()
            shared.condition, shared.members = prefix, []
            queries.append((shared, what, goal))
        self.seen[key].members.append(path)


def free_constants(term):
    """The uninterpreted constants a term holds."""
    seen, found, pending = set(), [], [term]
    while pending:
        node = pending.pop()
        if node.get_id() in seen:
            continue
        seen.add(node.get_id())
        if z3.is_const(node) and node.decl().kind() == z3.Z3_OP_UNINTERPRETED:
            found.append(node)
        else:
            pending.extend(node.children())
    return found


def defined(term):
    """A bit vector's value with its free bits zero, and the mask of the bits
    it defines whatever its free constants are (a model check compares those)."""
    term = z3.simplify(term)
    if z3.is_bv_value(term):
        return term.as_long(), (1 << term.size()) - 1
    free = free_constants(term)
    low = z3.simplify(z3.substitute(term, *[(v, z3.BitVecVal(0, v.size())) for v in free]))
    high = z3.simplify(z3.substitute(term, *[(v, z3.BitVecVal(-1, v.size())) for v in free]))
    return low.as_long(), ((1 << term.size()) - 1) & ~(low.as_long() ^ high.as_long())


class CapstoneDecoder:
    """The decoding of a machine capstone reads (self.cs), WIDTH bytes at
    most an instruction."""
    WIDTH = 4

    def __init__(self, image, outside, cs):
        """IMAGE's code decoded by CS (capstone's, with details), OUTSIDE the host's routine."""
        self.image, self.outside, self.cs, self.cache = image, outside, cs, {}
        self.cs.detail = True

    def decode(self, address):
        if address not in self.cache:
            insns = list(self.cs.disasm(self.image.code(address, self.WIDTH), address, 1))
            if not insns:
                raise ProverError(f"undecodable bytes at {address:#x}")
            self.cache[address] = insns[0]
        return self.cache[address]


class OwnDecoder:
    """The decoding of a machine read by a decoder of the prover's own
    (DECODER, a module with decode and DecodeError), WIDTH bytes at most an
    instruction."""
    DECODER, WIDTH = None, 4

    def decode(self, address):
        if address not in self.cache:
            try:
                self.cache[address] = self.DECODER.decode(self.image.code(address, self.WIDTH), address)
            except self.DECODER.DecodeError as error:
                raise ProverError(str(error)) from None
        return self.cache[address]


def stack_read(path, address, size, order="little"):
    """SIZE bytes of PATH's stack at ADDRESS as one term, in ORDER; a byte
    never written is free."""
    parts = [path.stack.get(address + k) for k in range(size)]
    parts = [fresh("unwritten", 8) if p is None else p for p in parts]
    if size == 1:
        return parts[0]
    return z3.Concat(*(reversed(parts) if order == "little" else parts))


def stack_write(path, address, value, order="little"):
    """VALUE's bytes onto PATH's stack at ADDRESS, in ORDER."""
    size = value.size() // 8
    for k in range(size):
        low = 8 * k if order == "little" else 8 * (size - 1 - k)
        path.stack[address + k] = z3.simplify(z3.Extract(low + 7, low, value))


def memory_read(image, path, address, stack, size, order="little"):
    """SIZE bytes at ADDRESS: the stack's where STACK, else the image's constant."""
    if stack:
        return stack_read(path, address, size, order)
    return z3.BitVecVal(image.constant(address, size), 8 * size)


def extended(value, signed, width=64):
    """VALUE sign- or zero-extended to WIDTH bits."""
    if value.size() == width:
        return value
    return (z3.SignExt if signed else z3.ZeroExt)(width - value.size(), value)


def signed32(value):
    """A number's low 32 bits as a signed number."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >> 31 else value


def unknown(insn):
    """The error for an instruction the executor does not know."""
    return ProverError(f"instruction {insn.mnemonic} {insn.op_str} at {insn.address:#x}")


def executor(machine, execute):
    """An instruction set's Executor: MACHINE stepping by EXECUTE(ex, path, insn)."""
    return type("Executor", (machine,), {"step": lambda self, path, insn: execute(self, path, insn),
                                         "__doc__": "The machine, with its ops' instruction table.",
                                         "__module__": execute.__module__})


def based(ex, path, insn, base, offset, sp):
    """A memory operand's address, BASE's value plus OFFSET, and whether it
    is the stack's (BASE the stack pointer SP); off the stack a constant."""
    if base == sp:
        return path.sp + offset, True
    address = z3.simplify(ex.get(path, base) + offset)
    if not z3.is_bv_value(address):
        raise ProverError(f"a memory operand off the stack at {insn.address:#x}")
    return address.as_long(), False


def host_jump(ex, path, insn, target, call, back, tail, after, returned):
    """INSN's jump to TARGET where it is the host's routine (else None):
    CALL(ex, path, name, address) made, then on to AFTER, or for a TAIL call
    to BACK, the caller's link read before the call (RETURNED ends the path)."""
    name = ex.image.names.get(target) if ex.image is not None else None
    if name is None:
        return None
    call(ex, path, name, insn.address)
    if tail:
        path.pc = concrete(back, "return address")
        return [(path, path.pc == returned)]
    path.pc = after
    return [(path, False)]


def load_store(ex, path, insn, m, reg, memory, loads, stores, singles):
    """M's load into REG or store of it at MEMORY (an address and whether it
    is the stack's, else the image's constants): LOADS gives a load's size
    and signedness, SINGLES a float load's 32 bits made 64, STORES a store's
    size."""
    address, stack = memory
    if m in loads:
        size, signed = loads[m]
        value = memory_read(ex.image, path, address, stack, size)
        ex.set(path, reg, singles[m](value) if m in singles else extended(value, signed))
        return
    if not stack:
        raise ProverError(f"a store off the stack at {insn.address:#x}")
    stack_write(path, address, z3.Extract(8 * stores[m] - 1, 0, ex.get(path, reg)))
