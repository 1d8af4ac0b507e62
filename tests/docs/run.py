#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the shell blocks of README.md and docs/*.md as a reader would.

Each page's ```sh blocks run in order, with bash -e, from the root of one
scratch copy of the source tree (so `build/` is the Quick start's build for
every page after it). A comment on the line before a fence tells the runner
more, as `<!-- docs: KEY ARGS; KEY ARGS -->`:

  illustration REASON  the block is not run; REASON (the rest) says why
  needs TOOL...        the block runs only where each TOOL (or one of A|B) is
                       on the PATH; a block that exits 77 is skipped too
  given FILE=SOURCE    FILE is a copy of SOURCE (from the tree) before it runs
  output               (on a plain ``` block) lines the last block run printed,
                       numbers, hex digits, sample sizes and goals aside, but
                       counts of instructions, paths and obligations (a
                       proof's size, the same on any machine) as shown

Two changes are made to a command as written, and printed with it:
/opt/vorn is a folder of the scratch copy, and a vorn_math_verify run
without --sample checks 1 input in 16 (the test suite proves every input;
here it is the command and its output that are checked). It runs without
CI's VORN_MATH_PROOF_RECORDS, as a reader's shell does: a proof shown
runs and prints what the page says.

Facts that drift are held too: a benchmark goal a page names must be one of
bench/goals.h, and no page counts the tests (a count is stale with the next
test). Prints each block and its result, then PASSED, SKIPPED (a tool was
missing: exit 77) or FAILED.
"""
import os
import re
import shutil
import subprocess
import sys


DIRECTIVE = re.compile(r"^<!-- docs: (.*) -->$")
VERIFY_SAMPLE = "16"
SKIPPED = "(skipped)"
READER = {k: v for k, v in os.environ.items() if k != "VORN_MATH_PROOF_RECORDS"}  # a reader's shell


def blocks(path):
    """Yields (line number, info string, directives, text) for each fence."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            info = lines[i][3:].strip()
            start = i
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            found = DIRECTIVE.match(lines[start - 1]) if start else None
            keys = {}
            text = found.group(1) if found else ""
            parts = [text] if text.startswith("illustration") else text.split(";") if text else []
            for part in parts:
                key, _, args = part.strip().partition(" ")
                keys.setdefault(key, []).append(args.strip())
            yield start + 1, info, keys, "\n".join(body) + "\n"
        i += 1


def as_run(text, scratch):
    text = text.replace("/opt/vorn", os.path.join(scratch, "opt/vorn"))
    lines = []
    for line in text.split("\n"):
        if re.search(r"vorn_math_verify\b", line) and "--sample" not in line:
            line = re.sub(r"(vorn_math_verify)\b(?![.(])", r"\1 --sample " + VERIFY_SAMPLE, line)
        lines.append(line)
    return "\n".join(lines)


# A number before one of these words is a count that must match.
COUNTED = re.compile(r"(\d+(?:\.\d+)?)( (?:instructions?|paths?|obligations?)\b)?")


def normal(line):
    line = re.sub(r"every input|\b1 inputs? in \d+", "SAMPLE", line)
    line = re.sub(r"0x[0-9a-fA-F.p+-]+", "HEX", line)
    line = COUNTED.sub(lambda m: m.group(0) if m.group(2) else "N", line)
    line = re.sub(r"\b(met|MISSED)\b", "GOAL", line)
    return " ".join(line.split())


def shows(output, expected):
    """Whether the expected lines appear in order, one after another."""
    got = [normal(line) for line in output.split("\n") if line.strip()]
    want = [normal(line) for line in expected.split("\n") if line.strip()]
    return any(got[i:i + len(want)] == want for i in range(len(got) - len(want) + 1))


def copy_tree(source, scratch):
    def ignore(folder, names):
        return [n for n in names if n == ".git" or n.startswith(("build", "obj-"))
                or os.path.exists(os.path.join(folder, n, "CMakeCache.txt"))
                or os.path.join(folder, n) == scratch]
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(source, scratch, ignore=ignore, symlinks=True)


def pages(source):
    """The README, CONTRIBUTING.md and every page of docs/."""
    docs = os.path.join(source, "docs")
    return ["README.md", "CONTRIBUTING.md"] + sorted(
        "docs/" + p for p in os.listdir(docs) if p.endswith(".md"))


def drift(source):
    """Facts a page states that another file owns, where they disagree."""
    goals_h = open(os.path.join(source, "bench/goals.h"), encoding="utf-8").read()
    goals = set(re.findall(r"constexpr double k\w+ = (\d\.\d\d);", goals_h))
    faults = []
    for page in pages(source):
        for number, line in enumerate(open(os.path.join(source, page), encoding="utf-8"), 1):
            where = "%s:%d" % (page, number)
            faults += ["%s: goal %sx is not one of bench/goals.h" % (where, g)
                       for g in re.findall(r"\bgoal (\d\.\d\d)x", line) if g not in goals]
            if re.search(r"\b\d+ (unit )?tests\b|\b\d+ of \d+ tests\b", line):
                faults.append(where + ": a count of the tests, stale with the next test")
    return faults


def usage(problem):
    print("usage: run.py SOURCE_DIR SCRATCH_DIR\nrun.py: %s" % problem, file=sys.stderr)
    sys.exit(2)


def check_usage(argv):
    """The two folders, or a refusal: SCRATCH_DIR is emptied first, so it
    must be new, empty or an earlier copy, and must not hold the source."""
    if len(argv) != 3:
        usage("it takes 2 arguments, the source tree and a scratch folder, not %d"
              % (len(argv) - 1))
    source, scratch = (os.path.realpath(a) for a in argv[1:])
    if not all(os.path.isfile(os.path.join(source, f)) for f in ("README.md", "bench/goals.h")):
        usage("%s is not the source tree (no README.md and bench/goals.h)" % argv[1])
    if os.path.commonpath([source, scratch]) == scratch:
        usage("the scratch folder %s holds the source tree, which emptying it would delete"
              % argv[2])
    if os.path.lexists(scratch) and not os.path.isdir(scratch):
        usage("the scratch folder %s is a file" % argv[2])
    if (os.path.isdir(scratch) and os.listdir(scratch)
            and not os.path.isfile(os.path.join(scratch, "tests/docs/run.py"))):
        usage("the scratch folder %s holds files that are not an earlier copy: "
              "name a new or empty folder" % argv[2])
    return source, scratch


def main():
    source, scratch = check_usage(sys.argv)
    copy_tree(source, scratch)
    failed = drift(source)
    for fault in failed:
        print(fault)
    skipped, ran, shown = [], 0, 0
    for page in pages(source):
        output = None
        for line, info, keys, text in blocks(os.path.join(source, page)):
            where = "%s:%d" % (page, line)
            if "output" in keys:
                if output is SKIPPED:
                    continue
                if output is None:
                    failed.append(where + ": no output to compare")
                elif not shows(output, text):
                    failed.append(where + ": the output differs from the page")
                    print("== %s: the page shows\n%s== the command printed\n%s" % (where, text, output))
                else:
                    shown += 1
                continue
            if info != "sh":
                continue
            if "illustration" in keys:  # an output block after it is the last run's
                print("== %s: not run, an illustration: %s" % (where, keys["illustration"][0]))
                continue
            missing = [t for args in keys.get("needs", []) for t in args.split()
                       if not any(shutil.which(a) for a in t.split("|"))]
            if missing:
                output = SKIPPED
                skipped.append("%s (no %s)" % (where, " ".join(missing)))
                print("== %s: skipped, no %s" % (where, " ".join(missing)))
                continue
            for given in keys.get("given", []):
                name, _, origin = given.partition("=")
                shutil.copy(os.path.join(scratch, origin), os.path.join(scratch, name))
            output = None
            command = as_run(text, scratch)
            print("== %s\n%s" % (where, command), flush=True)
            run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", command], cwd=scratch, env=READER,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            output = run.stdout
            if run.returncode == 77:
                output = SKIPPED
                skipped.append(where + " (it skipped)")
                print(output[-2000:])
                continue
            ran += 1
            if run.returncode != 0:
                failed.append("%s: exit status %d" % (where, run.returncode))
                print(output[-6000:])
    print("%d blocks run, %d outputs compared, %d skipped" % (ran, shown, len(skipped)))
    for fault in failed:
        print("FAILED: " + fault)
    if failed:
        print("FAILED")
        return 1
    if skipped:
        print("SKIPPED: " + ", ".join(skipped))
        return 77
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
