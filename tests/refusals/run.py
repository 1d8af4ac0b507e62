#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a table of command lines that a tool must refuse, and checks each.

  run.py TABLE [NAME=VALUE...]

Each row of TABLE is one line, its three fields split at " | ":

  STATUS | PATTERN | COMMAND

COMMAND runs under bash, in a fresh empty folder of its own, with {NAME}
replaced by the VALUE given on the command line ({python} is this Python
unless given). It must exit with STATUS within a minute, print PATTERN (a
Python regular expression, searched in its standard output and error
together), print no Python traceback, and, where STATUS is not 0, print at
most two lines: a usage line and the one that names what was wrong. A row
that names a NAME not given is skipped, and says so. Lines that are empty or
begin with # are comments. Prints a line a row, then PASSED or FAILED.
"""
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

TIMEOUT = 60
FIELD = re.compile(r"\{([a-z_]+)\}")


def usage(problem):
    print("usage: run.py TABLE [NAME=VALUE...]\nrun.py: %s" % problem, file=sys.stderr)
    sys.exit(2)


def rows(path):
    """Yields (line number, status, pattern, command) for each row."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(" | ", 2)
            if len(fields) != 3 or not fields[0].isdigit():
                usage("%s:%d: not STATUS | PATTERN | COMMAND" % (path, number))
            yield number, int(fields[0]), fields[1], fields[2]


def run(row, values):
    """Returns (verdict, detail) for one row: 'ok', 'skipped' or 'FAILED'."""
    number, status, pattern, command = row
    missing = sorted(set(FIELD.findall(command)) - set(values))
    if missing:
        return "skipped", "no " + ", ".join("{%s}" % m for m in missing)
    command = FIELD.sub(lambda m: values[m.group(1)], command)
    folder = tempfile.mkdtemp(prefix="refusal-")
    try:
        process = subprocess.Popen(["bash", "-c", command], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        try:
            output, _ = process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            return "FAILED", "still running after %d s" % TIMEOUT
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    text = output.decode("utf-8", "replace")
    lines = [line for line in text.split("\n") if line.strip()]
    problems = []
    if process.returncode != status:
        problems.append("exit status %d, want %d" % (process.returncode, status))
    if not re.search(pattern, text, re.MULTILINE):
        problems.append("no line matches %r" % pattern)
    if "Traceback (most recent call last)" in text:
        problems.append("a traceback")
    if status != 0 and len(lines) > 2:
        problems.append("%d lines, want a usage line and one more at most" % len(lines))
    if problems:
        shown = "\n".join("    | " + line for line in lines[:20])
        return "FAILED", "; ".join(problems) + "\n" + shown
    return "ok", ""


def main():
    if len(sys.argv) < 2:
        usage("no table named")
    table = sys.argv[1]
    if not os.path.isfile(table):
        usage("%s: no such table" % table)
    values = {"python": sys.executable}
    for arg in sys.argv[2:]:
        name, sep, value = arg.partition("=")
        if not sep or not re.fullmatch(r"[a-z_]+", name):
            usage("%s: not NAME=VALUE" % arg)
        values[name] = value
    table_rows = list(rows(table))
    if not table_rows:
        usage("%s has no rows" % table)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        results = list(pool.map(lambda row: run(row, values), table_rows))
    counts = {"ok": 0, "skipped": 0, "FAILED": 0}
    name = os.path.basename(table)
    for (number, _, _, command), (verdict, detail) in zip(table_rows, results):
        counts[verdict] += 1
        print("%-7s %s:%d  %s" % (verdict, name, number, command))
        if detail:
            print("    " + detail)
    print("%d refused as they must, %d failed, %d skipped"
          % (counts["ok"], counts["FAILED"], counts["skipped"]))
    print("FAILED" if counts["FAILED"] else "PASSED")
    return 1 if counts["FAILED"] else 0


if __name__ == "__main__":
    sys.exit(main())
