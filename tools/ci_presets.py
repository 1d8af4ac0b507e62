#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What CI runs of each preset, read from CMakePresets.json.

Each visible configure preset carries a "vorn_math/ci" vendor entry:
"packages", the Debian packages its toolchain needs; "cacheVariables",
what CI sets beside the preset's own (the verifier's samples under an
emulator); "by", the CI step that runs it where that is not the preset
loop. So a new target is one preset, and CI and this listing follow it.

  ci_presets.py names          the presets the loop runs, in file order
  ci_presets.py options NAME   -DVAR=VALUE for each of NAME's CI variables
  ci_presets.py packages       every preset's packages, sorted, once each
  ci_presets.py table          a Markdown table: preset, tests, samples
"""
import json
import os
import sys

KEY = "vorn_math/ci"
PRESETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakePresets.json")


USAGE = "usage: ci_presets.py names | options NAME | packages | table"
COMMANDS = {"names": 0, "options": 1, "packages": 0, "table": 0}  # and their arguments


def usage(problem):
    print("%s\nci_presets.py: %s" % (USAGE, problem), file=sys.stderr)
    sys.exit(2)


def load():
    try:
        with open(PRESETS, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        sys.exit("ci_presets.py: cannot read CMakePresets.json: %s" % e)


def check_usage(argv):
    """Refuses a bad command line, before CMakePresets.json is read."""
    if argv[1:] in (["--help"], ["-h"]):
        print(__doc__.strip())
        sys.exit(0)
    if len(argv) < 2:
        usage("no command: it takes " + ", ".join(COMMANDS))
    command, arguments = argv[1], argv[2:]
    if command not in COMMANDS:
        usage("unknown command %r: it takes %s" % (command, ", ".join(COMMANDS)))
    if COMMANDS[command] and not arguments:
        usage("%s needs a preset's name" % command)
    if len(arguments) > COMMANDS[command]:
        usage("%s takes %s, not %r" % (command, "one preset's name" if COMMANDS[command]
                                       else "no argument", " ".join(arguments)))


def configure_presets(data):
    """The visible configure presets, each with its CI entry."""
    found = []
    for preset in data["configurePresets"]:
        if preset.get("hidden"):
            continue
        if KEY not in preset.get("vendor", {}):
            sys.exit("CMakePresets.json: %s has no \"%s\" vendor entry" % (preset["name"], KEY))
        found.append((preset["name"], preset["vendor"][KEY]))
    return found


def tests_of(data, name):
    """What a test preset runs, from its filter and those it inherits."""
    presets = {p["name"]: p for p in data["testPresets"]}
    preset = presets.get(name)
    while preset is not None:
        include = preset.get("filter", {}).get("include", {})
        exclude = preset.get("filter", {}).get("exclude", {})
        if include or exclude:
            said = []
            if "label" in include:
                said.append("labels " + include["label"].replace("|", ", "))
            if "name" in include:
                said.append("tests matching " + include["name"])
            if not said:
                said.append("all tests")
            if "label" in exclude:
                said.append("but " + exclude["label"].replace("|", ", "))
            return " ".join(said)
        parent = preset.get("inherits")
        preset = presets.get(parent) if isinstance(parent, str) else None
    return "all tests"


def main(argv):
    check_usage(argv)
    data = load()
    presets = configure_presets(data)
    if argv[1:] == ["names"]:
        for name, ci in presets:
            if "by" not in ci:
                print(name)
    elif len(argv) == 3 and argv[1] == "options":
        entry = dict(presets).get(argv[2])
        if entry is None:
            usage("no preset %r: it knows %s" % (argv[2], ", ".join(name for name, _ in presets)))
        for variable, value in entry.get("cacheVariables", {}).items():
            print("-D%s=%s" % (variable, value))
    elif argv[1:] == ["packages"]:
        print("\n".join(sorted({p for _, ci in presets for p in ci.get("packages", [])})))
    elif argv[1:] == ["table"]:
        print("| Preset | CI step | Tests | Inputs checked | In other environments |")
        print("|---|---|---|---|---|")
        for name, ci in presets:
            variables = ci.get("cacheVariables", {})
            sample = variables.get("VORN_MATH_VERIFY_SAMPLE", "1")
            envs = variables.get("VORN_MATH_VERIFY_ENV_SAMPLE", "the build's default")
            print("| `%s` | %s | %s | %s | %s |" % (
                name, ci.get("by", name), tests_of(data, name),
                "every input" if sample == "1" else "1 in " + sample,
                envs if not envs.isdigit() else "1 in " + envs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
