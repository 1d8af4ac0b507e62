#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CMake's build and Meson's build agree: configured alike, in a few
settings, each compiles the same module sources with the same flags of
ours (the standard, IEEE arithmetic, alignment, visibility, the design
and build macros), and runs the verifier with the same arguments in the
same environments (the floating-point family, its environments, and the
sample defaults). Exit 0 if they agree, 1 if not, 2 on bad usage, 77
without meson. WORK_DIR is cleared first, by the release scripts' rule
(tools/release/inputs.sh): only a folder that is new, empty or marked
.vorn_math-work.

Usage: builds_agree.py SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

# (CMake's cache variables, Meson's options) of each setting compared.
SETTINGS = [
    ({}, {"default_library": "static"}),
    ({"BUILD_SHARED_LIBS": "ON", "VORN_MATH_VERIFY_SAMPLE": "1024", "VORN_MATH_GL_SQRT_DESIGN": "integer"},
     {"default_library": "shared", "verify_sample": "1024", "gl_sqrt_design": "integer"}),
]
MARK = ".vorn_math-work"
# The flags of ours in a compile command; the rest is each tool's own.
OURS = re.compile(r"^(-std=.*|-f(no-)?fast-math|-Wno-overriding-t-option|-falign-functions=.*"
                  r"|-f(no-)?rounding-math|-fno-math-errno|-fvisibility.*|-D_*VORN\w*(=.*)?)$")


def run(command, **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if done.returncode != 0:
        print(done.stdout)
        sys.exit("failed: " + " ".join(command))
    return done.stdout


def compiles(build, library_dir):
    """Source file name -> our flags, for the sources of the library whose
    objects lie in a folder matching library_dir."""
    found = {}
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        for entry in json.load(f):
            words = shlex.split(entry["command"])
            if re.search(library_dir, entry["command"]):
                found[os.path.basename(entry["file"])] = sorted(w for w in words if OURS.match(w))
    return found


def cmake_verifier_tests(build):
    """verify and verify_env_* -> their arguments, from CTest's files."""
    tests = {}
    with open(os.path.join(build, "tools", "CTestTestfile.cmake"), encoding="utf-8") as f:
        for line in f:
            found = re.match(r"add_test\(\[=\[(verify(_env_[\w-]+)?)\]=\] (.*)\)$", line.strip())
            if found:
                tests[found.group(1)] = shlex.split(found.group(3))[1:]
    return tests


def meson_verifier_tests(build):
    listed = json.loads(run(["meson", "introspect", "--tests", build]))
    return {t["name"]: t["cmd"][1:] for t in listed if re.match(r"verify(_env_[\w-]+)?$", t["name"])}


def refuse(problem):
    print("usage: builds_agree.py SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER\nbuilds_agree.py: " + problem,
          file=sys.stderr)
    sys.exit(2)


def check_work(work, source, named):
    """Refuses WORK_DIR (NAMED as given) unless it may be cleared."""
    if os.path.lexists(work) and not os.path.isdir(work):
        refuse("%s is not a folder" % named)
    if os.path.isdir(work) and os.listdir(work) and not os.path.isfile(os.path.join(work, MARK)):
        refuse("%s holds files no release script made (no %s): name a new or empty folder" % (named, MARK))
    if (os.path.realpath(source) + os.sep).startswith(os.path.realpath(work) + os.sep):
        refuse("%s holds %s, which a run clears: name another folder" % (named, source))


def take_work(work):
    """Makes or clears WORK_DIR, and marks it."""
    os.makedirs(work, exist_ok=True)
    for entry in os.scandir(work):
        if entry.is_dir(follow_symlinks=False):
            shutil.rmtree(entry.path)
        else:
            os.remove(entry.path)
    with open(os.path.join(work, MARK), "w", encoding="utf-8") as f:
        f.write("a work folder of vorn_math's release scripts, cleared by their next run\n")


def main(argv):
    if len(argv) != 5:
        refuse("%d arguments, wants 4" % (len(argv) - 1))
    source, work, cc, cxx = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3], argv[4]
    if not os.path.isfile(os.path.join(source, "include", "vorn_math.h")):
        refuse("%s is not a vorn_math source tree (no include/vorn_math.h)" % argv[1])
    check_work(work, source, argv[2])
    if shutil.which("meson") is None:
        print("meson not found: skipped")
        return 77
    take_work(work)
    faults = []
    for number, (cache, options) in enumerate(SETTINGS):
        cmake_build, meson_build = (os.path.join(work, "%s-%d" % (t, number)) for t in ("cmake", "meson"))
        run(["cmake", "-S", source, "-B", cmake_build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_C_COMPILER=" + cc, "-DCMAKE_CXX_COMPILER=" + cxx]
            + ["-D%s=%s" % kv for kv in cache.items()])
        run(["meson", "setup", meson_build, source] + ["-D%s=%s" % kv for kv in options.items()],
            env=dict(os.environ, CC=cc, CXX=cxx))
        said = "setting %d (%s)" % (number, " ".join("%s=%s" % kv for kv in options.items()) or "defaults")
        pairs = [
            ("libvorn_math's compile flags",
             compiles(cmake_build, r"CMakeFiles/vorn_math\.dir/"), compiles(meson_build, r"libvorn_math\.[^/]*\.p/")),
            ("libvorn_sqrt's compile flags",
             compiles(cmake_build, r"CMakeFiles/vorn_sqrt\.dir/"), compiles(meson_build, r"libvorn_sqrt\.[^/]*\.p/")),
            ("the verifier's tests", cmake_verifier_tests(cmake_build), meson_verifier_tests(meson_build)),
        ]
        for what, by_cmake, by_meson in pairs:
            if not by_cmake or by_cmake != by_meson:
                faults.append("%s, %s:\n  CMake: %s\n  Meson: %s" % (said, what, by_cmake, by_meson))
            else:
                print("%s, %s: the same, %d entries" % (said, what, len(by_cmake)))
    for fault in faults:
        print("differ: " + fault)
    print("FAILED" if faults else "PASSED")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
