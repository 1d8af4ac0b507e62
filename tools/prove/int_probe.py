# SPDX-License-Identifier: MIT
"""What the integer checks' models share (each int_cases.py): one
executor a worker, a path set from a case's words, and the words a probe
prints read back off the path, each with the mask of the bits it defines."""
import z3

import symbolic

_EXECUTORS = {}  # one an ops module, a worker's own (the workers fork with it)
EVERY = (1 << 64) - 1


def executor(ops):
    """OPS' Executor with no image, made once a worker."""
    if ops not in _EXECUTORS:
        _EXECUTORS[ops] = ops.Executor(None, "_vorn_sqrt")
    return _EXECUTORS[ops]


def started(path, base, names, values, slots, at, width=64, order="little"):
    """PATH with its stack pointer at BASE, each (bank, name) of NAMES in
    its bank the WIDTH-bit constant of VALUES, and the WIDTH-bit SLOTS at
    BASE + AT on, in ORDER."""
    path.sp = base
    for (bank, name), value in zip(names, values, strict=True):
        getattr(path, bank)[name] = z3.BitVecVal(value, width)
    size = width // 8
    for k, slot in enumerate(slots):
        for j, byte in enumerate(slot.to_bytes(size, order)):
            path.stack[base + at + size * k + j] = z3.BitVecVal(byte, 8)
    return path


def word(path, address, order="little", size=8):
    """The stack's SIZE bytes at ADDRESS, defined where written."""
    return symbolic.defined(symbolic.stack_read(path, address, size, order))


def read_back(path, base, names, at, order="little"):
    """The words after the form: each (bank, name) of NAMES, the stack's
    words at BASE + each of AT, and the stack pointer's change from BASE."""
    return ([symbolic.defined(getattr(path, bank)[name]) for bank, name in names]
            + [word(path, base + k, order) for k in at] + [((path.sp - base) & EVERY, EVERY)])
