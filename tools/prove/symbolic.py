# SPDX-License-Identifier: MIT
"""What both instruction sets' executors share: fresh terms, constants, a
branch, and the run of every path from an entry."""
import z3

from elf_image import ProverError

MAX_STEPS = 400  # a path longer than this is an error, never a pass
MAX_PATHS = 4096  # so are more paths than this
_count = [0]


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
                elif path is None:
                    path = state
                else:
                    pending.append(state)
    return finished
