# SPDX-License-Identifier: MIT
"""The prover's command lines: a parser that refuses bad usage in a usage
line and one more, status 2 (an option given twice, an abbreviation, a
number out of its range), and a missing module named with the Debian
package that brings it. Imports nothing outside Python's own."""
import argparse
import importlib.util
import os
import shutil
import sys

MAX_JOBS = 1024  # as vorn_math_verify's --threads
PACKAGES = {"z3": "python3-z3", "capstone": "python3-capstone", "elftools": "python3-pyelftools"}


class Parser(argparse.ArgumentParser):
    def __init__(self, prog, usage, description):
        super().__init__(prog=prog, usage=usage, description=description, allow_abbrev=False,
                         formatter_class=argparse.RawDescriptionHelpFormatter)  # one line, unwrapped

    def parse_args(self, args=None, namespace=None):
        args, extra = self.parse_known_args(args, namespace)
        if extra:
            options = sorted({o for a in self._actions for o in a.option_strings} - {"-h"})
            self.error(f"{extra[0]}: unknown {'option' if extra[0].startswith('-') else 'argument'}"
                       f" (it takes {', '.join(options)})")
        return args

    def error(self, message):
        self.exit(2, f"usage: {self.usage % {'prog': self.prog}}\n{self.prog}: {message}\n")


def missing(prog, error):
    """Exits 2 where a module the prover needs is not found (ERROR, an
    ImportError), naming its Debian package. PROG None: the script's name."""
    prog = prog or os.path.basename(sys.argv[0])
    names = [name for name in PACKAGES if importlib.util.find_spec(name) is None]
    if not names:
        raise error
    print(f"{prog}: {sys.executable} has no Python module {', '.join(names)} (Debian: "
          f"{' '.join(PACKAGES[name] for name in names)})", file=sys.stderr)
    sys.exit(2)


def number(low, high):
    """An argument type: a whole number from LOW to HIGH."""
    def parse(text):
        try:
            value = int(text, 10)
        except ValueError:
            value = None
        if value is None or not low <= value <= high:
            raise argparse.ArgumentTypeError(f"takes a number from {low} to {high}, not {text}")
        return value
    parse.__name__ = "number"
    return parse


def command(text):
    """An argument type: a command line whose program is found (or none)."""
    words = text.split()
    if words and shutil.which(words[0]) is None:
        raise argparse.ArgumentTypeError(f"{words[0]}: no such program")
    return text


def folder(text):
    if not os.path.isdir(text):
        raise argparse.ArgumentTypeError(f"{text}: no such folder")
    return text


def _given(namespace, parser, dest, what):
    seen = namespace.__dict__.setdefault("given", set())
    if (dest, what) in seen:
        parser.error(f"{what} given twice")
    seen.add((dest, what))


class Once(argparse.Action):
    """An option's value, refused the second time it is given."""

    def __call__(self, parser, namespace, values, option_string=None):
        _given(namespace, parser, self.dest, option_string if self.option_strings else self.dest)
        setattr(namespace, self.dest, values if self.const is None else self.const)


def flag(parser, name, help_text):
    """A switch, refused the second time."""
    parser.add_argument(name, action=Once, nargs=0, const=True, default=False, help=help_text)


class Each(argparse.Action):
    """An option given once for each of its values, none twice."""

    def __call__(self, parser, namespace, values, option_string=None):
        _given(namespace, parser, self.dest, f"{option_string} {values}")
        setattr(namespace, self.dest, (getattr(namespace, self.dest) or []) + [values])


def exclusive(parser, args, *options):
    """Refuses two of OPTIONS given together."""
    dests = {dest for dest, _ in getattr(args, "given", set())}
    given = [option for option in options if option.lstrip("-").replace("-", "_") in dests]
    if len(given) > 1:
        parser.error(f"{given[0]} and {given[1]} exclude each other")
