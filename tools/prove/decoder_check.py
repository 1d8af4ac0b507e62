# SPDX-License-Identifier: MIT
"""Holds one of the prover's own decoders (riscv64's, ppc64le's) against
binutils: every instruction objdump disassembles in a built library (all
its members' code) is decoded from its bytes, and its name and operands
must be binutils' (immediates compared as numbers, a branch by its
target). An instruction the decoder does not know fails the check. With
the cross compiler, every form of the corpus is assembled and held the
same way, and each encoding the decoder must not have must be refused.
Prints each difference, then PASSED or FAILED."""
import os
import re
import subprocess
import tempfile


def operand(text, number=r"-?[0-9]+", base=10):
    """An objdump operand but memory, as a decoder gives it: a branch's
    target address, an integer (NUMBER, in BASE), else a register's name."""
    target = re.fullmatch(r"([0-9a-f]+) <.*>", text)
    if target:
        return int(target.group(1), 16)
    if re.fullmatch(number, text):
        return int(text, base)
    return text


class Binutils:
    """How one instruction set's listing reads: objdump's OPTIONS; LINE
    (address, raw bytes, mnemonic, operands) and DATA (raw to bytes);
    OPERAND (an operand's text as the decoder gives it); the assembler's
    HEADER and FLAGS; SKIP, data objdump lists among the code; SHOWN, the
    decoder's operands as binutils prints them, where it prints them other
    than as the decoder gives them."""

    def __init__(self, decode, options, line, data, operand, header="", flags=(), skip=(),
                 shown=lambda operands: operands):
        self.decode, self.options, self.line, self.data = decode, options, re.compile(line), data
        self.operand, self.header, self.flags, self.skip = operand, header, flags, skip
        self.shown = shown

    def listing(self, objdump, path):
        return subprocess.run([objdump, "-d", *self.options, path], capture_output=True, text=True,
                              check=True).stdout

    def instructions(self, listing):
        for line in listing.splitlines():
            found = self.line.match(line)
            if found and found.group(3) not in self.skip:
                address, raw, mnemonic, operands = found.groups()
                yield int(address, 16), self.data(raw), mnemonic, (operands or "").split("#")[0].strip()

    def assembled(self, cc, lines, work, name):
        source, obj = os.path.join(work, name + ".s"), os.path.join(work, name + ".o")
        with open(source, "w") as handle:
            handle.write(self.header + "".join(f"insn_{i}: {line}\n" for i, line in enumerate(lines)))
        subprocess.run([cc, "-c", *self.flags, source, "-o", obj], check=True)
        return obj


def _compare(dump, listing):
    count, wrong = 0, []
    for address, data, mnemonic, operands in dump.instructions(listing):
        want = [dump.operand(t.strip()) for t in _split(operands)] if operands else []
        count += 1
        try:
            got = dump.decode.decode(data, address)
        except dump.decode.DecodeError as error:
            wrong.append(f"{address:x}: {data.hex()} {mnemonic} {operands}: {error}")
            continue
        # a branch's target below 0, as binutils prints it: modulo 2^64
        ops = [v % (1 << 64) if isinstance(v, int) and target else v
               for v, target in zip(dump.shown(got.operands), _targets(operands))]
        if (got.mnemonic, ops, got.size) != (mnemonic, want, len(data)):
            wrong.append(f"{address:x}: {data.hex()}: binutils {mnemonic} {want}, "
                         f"decoder {got.mnemonic} {got.operands}")
    return count, wrong


def _targets(operands):
    """Which operands objdump prints as a branch's target (an address and <symbol>)."""
    return [bool(re.fullmatch(r"[0-9a-f]+ <.*>", t.strip())) for t in _split(operands)] + [False] * 8


def _split(operands):
    """The operands, split at the commas outside parentheses."""
    return re.split(r",(?![^(]*\))", operands)


def _refused(dump, objdump, obj):
    """Each instruction of OBJ the decoder wrongly takes."""
    taken = []
    for address, data, mnemonic, _ in dump.instructions(dump.listing(objdump, obj)):
        try:
            dump.decode.decode(data, address)
            taken.append(f"{address:x}: {data.hex()} {mnemonic} decoded")
        except dump.decode.DecodeError:
            pass
    return taken


def main(dump, corpus, unknown, argv):
    """check_decoder.py OBJDUMP LIBRARY [CC]"""
    objdump, library = argv[1:3]
    count, wrong = _compare(dump, dump.listing(objdump, library))
    where = os.path.basename(library)
    if len(argv) > 3:
        with tempfile.TemporaryDirectory() as work:
            assembled = dump.assembled(argv[3], corpus.strip().splitlines(), work, "corpus")
            more, differ = _compare(dump, dump.listing(objdump, assembled))
            taken = _refused(dump, objdump, dump.assembled(argv[3], unknown, work, "unknown"))
        count, wrong = count + more, wrong + differ + taken
        where += f" and {more} assembled forms, {len(unknown)} unknown ones refused"
    for line in wrong[:20]:
        print("  " + line)
    print(f"decoder   {count} instructions of {where} against binutils: "
          + (f"{len(wrong)} differ, FAILED" if wrong or not count else "ok"))
    print("FAILED" if wrong or not count else "PASSED")
    return 1 if wrong or not count else 0
