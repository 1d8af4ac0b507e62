// SPDX-License-Identifier: MIT
// vorn_math_verify: proves this build of vorn_math, with the _vorn_sqrt it
// is linked with, over every input. Its oracles share no code or hardware
// path with what they check: the bit count against the bit loop, the square
// root by exact squares (no root taken), the table by integer division.
// This file: the command line, and the checks in their order.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "checks.h"
#include "fp_env.h"
#include "options.h"
#include "report.h"
#include "vorn_math.h"

using namespace verify;

namespace {

// Goes to printf as the format itself, with options.threads for its one %u. A literal percent sign
// added to this text must be doubled, and another conversion needs another argument in parse.
constexpr char kUsage[] =
    R"(usage: vorn_math_verify [--threads N] [--only CHECK[,CHECK...]] [--ieee]
                        [--env ENV] [--sample N] [--max-failures N] [--calls-only]

Checks this build of vorn_math, with the _vorn_sqrt it is linked with, over
every input, and prints PASSED or FAILED last.

  table     The 256 entries read +0.0 before _vorn_init_math(); after it, entry
            i is the float nearest i/255 (found by integer division); a second
            call writes nothing.
  bitcount  _vorn_bitcount(n) for all 2^32 n equals the count of the bit loop:
            add the lowest bit, shift right, until n is zero (its steps on
            the low 16 bits taken from a table of the loop's counts).
  sqrt      gl_sqrt(x) for all 2^32 float bit patterns. Every finite x >= 0
            must give the correctly rounded square root, proved without taking
            a square root: the midpoints between the result and its two
            neighbours, squared exactly in integers, must bracket x. For -0.0,
            +inf, NaN and negative x the result is the host's _vorn_sqrt's
            choice: they are counted on their own, and --ieee requires the
            IEEE results (-0.0, +inf, NaN, NaN).
  flags     The flags of each of those calls, read alone: those IEEE requires
            of (float)_vorn_sqrt((double)x) over a correctly rounded root,
            found in integers (invalid for x < 0 and a signaling NaN, inexact
            unless root * root == x, on x86 denormal for a subnormal x where
            denormals-are-zero is off) and no other. Not checked where the
            flags do not read back as the arithmetic raises them (probed:
            soft float, WebAssembly, MIPS under qemu).
  traps     In a child process, every call again with the trap of each flag
            the plain form does not raise for that kind of x unmasked, and
            the exact squares with all of them: no call may trap. Not checked
            where an unmasked trap does not fire (probed: most ARM cores,
            several targets under qemu, Windows, WebAssembly).

Options:
  --threads N       worker threads, 1 to 1024 (default: one per CPU it may run
                    on, here %u)
  --only CHECKS     run only these checks, comma-separated: bitcount, flags,
                    sqrt, table, traps
  --ieee            require the IEEE results for -0.0, +inf, NaN and negative x
                    (of the sqrt check: not with an --only that leaves it out)
  --env ENV         call vorn_math in this floating-point environment, set in
                    each thread; the oracles run in the default one. ENV is
                    WORD[+WORD...]: a rounding mode (nearest, upward, downward,
                    toward-zero), ftz-daz (x86 SSE: flush-to-zero and
                    denormals-are-zero), arm-fz (ARM: FPCR.FZ on aarch64,
                    FPSCR.FZ on 32-bit ARM with an FPU: flush-to-zero),
                    x87-24, x87-53 or x87-64 (i686: x87 precision); at most
                    one rounding mode and one precision, each word once,
                    as upward+ftz-daz or downward+x87-24. Each is
                    probed first: one this platform lacks, or accepts but
                    ignores (soft-float arithmetic, an emulator), is refused
                    with exit status 2. Every call must also leave the
                    environment's controls as they were. Without it, the
                    checks run in the environment the program started with.
                    In a directed mode with x87-24, _vorn_sqrt itself rounds
                    to 24 bits: gl_sqrt must then be the nearest float to
                    what it returns.
  --sample N        check 1 input in N, 1 to 4096, of the bit count and the
                    square root (for emulated targets, where every input
                    takes too long); the summary lines say so. Default 1:
                    every input
  --max-failures N  stop a check once it has found N failures, 1 to 2^32
                    (default: no limit)
  --calls-only      call _vorn_bitcount and gl_sqrt over the same inputs, on
                    the same threads, and check nothing: the time that the
                    checks' cost is measured against. Ends NOT CHECKED. Not
                    with --ieee, --max-failures, or --only table, flags or
                    traps
  --version         print the version of vorn_math it checks
  --help, -h        print this text

Each option is taken once. On a terminal, stderr shows progress: percent
done, inputs per second, time left. Each check prints one summary line and
its first failures as: input bits and hex float, got, want.
Exit status: 0 PASSED, 1 FAILED, 2 bad usage or an environment this
platform cannot set, refused before any check runs.
To check your own _vorn_sqrt, configure with -DVORN_SQRT_SOURCE=your_file.c.
)";

// Returns 2 so that parse can print and give up in one statement; main hands that number on as the
// exit status. The message goes through %s, so a percent sign typed on the command line prints as
// it is.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "vorn_math_verify: %s\nTry 'vorn_math_verify --help'.\n", message.c_str());
  return 2;
}

// A whole number from 1 to max, digits only.
bool parse_count(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  // from_chars takes no leading space or sign for an unsigned value and stops at the first
  // character that is no digit. Comparing ptr with end therefore refuses "12x", and ec refuses an
  // empty text or one too large for 64 bits. A number out of range, such as 5000 against a max of
  // 4096, is still stored in value, so callers use it only after true.
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  return parsed.ec == std::errc{} && parsed.ptr == end && value >= 1 && value <= max;
}

// An empty list selects every name. The answer is final only once the whole command line is read,
// because a later --only narrows it.
bool selects(const Options& options, std::string_view check) {
  return options.only.empty() ||
         std::find(options.only.begin(), options.only.end(), check) != options.only.end();
}

// Reads the command line into options; returns -1, or the exit status: 0
// after --help or --version, 2 for bad usage, before any check runs.
int parse(int argc, char** argv, Options& options) {
  // These views, like those in options.only, point into argv, which lasts as long as the program,
  // so nothing needs copying.
  std::vector<std::string_view> given;  // each option once: a second would silently win
  // The --only list as typed, kept for the message at the end of this function.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Both of these end the parse on the spot: what stands before them has already been checked,
    // what follows is never looked at. So "--sample 0 --help" is bad usage, while "--help --sample
    // 0" prints the help and returns 0.
    if (arg == "--version") {
      std::printf("vorn_math_verify %d.%d.%d\n", VORN_MATH_VERSION_MAJOR, VORN_MATH_VERSION_MINOR,
                  VORN_MATH_VERSION_PATCH);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, options.threads);
      return 0;
    }
    // An option with a value must be named here and have its own branch below, since the last else
    // treats whatever reaches it as --env.
    const bool takes_value = arg == "--threads" || arg == "--sample" || arg == "--max-failures" ||
                             arg == "--only" || arg == "--env";
    // Refuses bare words as well: there are no positional arguments, and an option's value is
    // consumed together with the option.
    if (!takes_value && arg != "--ieee" && arg != "--calls-only") {
      return usage_error("unknown option " + std::string(arg));
    }
    // Matters most for --only, whose names are appended: a second list would add to the first,
    // while the variable only would hold just the second.
    if (std::find(given.begin(), given.end(), arg) != given.end()) {
      return usage_error(std::string(arg) + " given twice: each option is taken once");
    }
    given.push_back(arg);
    // Must come before the value is read: argv[argc] is a null pointer, and a string_view cannot
    // be built from one.
    if (takes_value && i + 1 == argc) {
      return usage_error(std::string(arg) + " needs a value");
    }
    // Stepping i here keeps the loop from reading the value as an option. The next word is taken
    // whatever it looks like, so "--only --ieee" is refused as an unknown check name.
    const std::string_view value = takes_value ? argv[++i] : "";
    std::uint64_t count = 0;
    if (arg == "--ieee") {
      options.ieee = true;
    } else if (arg == "--calls-only") {
      options.calls_only = true;
    } else if (arg == "--threads") {
      if (!parse_count(value, 1024, count)) {
        return usage_error("--threads takes a number from 1 to 1024, not " + std::string(value));
      }
      options.threads = static_cast<unsigned>(count);
    } else if (arg == "--sample") {
      // 4096 is also the block length in check_sqrt, where the first input of a block is at (block
      // / 4096) % sample. That offset stays below 4096, so each block holds at least one sampled
      // input: with N = 4096 and offset 4095, exactly one.
      if (!parse_count(value, 4096, count)) {
        return usage_error("--sample takes a number from 1 to 4096, not " + std::string(value));
      }
      options.sample = static_cast<std::uint32_t>(count);
    } else if (arg == "--max-failures") {
      // The bound is kPatterns, 2^32, which the message spells out in digits; the two must change
      // together.
      if (!parse_count(value, kPatterns, count)) {
        return usage_error("--max-failures takes a number from 1 to 4294967296, not " +
                           std::string(value));
      }
      options.max_failures = count;
    } else if (arg == "--only") {
      only = value;
      // For "sqrt,flags" the first turn finds the comma at 4 and takes "sqrt"; the second starts
      // at 5, finds no comma, takes the rest and stops. Without a comma the length passed to
      // substr is huge and is cut to what is left. An empty value or a trailing comma yields an
      // empty name, which is refused.
      for (std::size_t start = 0;;) {
        const std::size_t comma = value.find(',', start);
        const std::string_view check = value.substr(start, comma - start);
        if (check != "bitcount" && check != "sqrt" && check != "flags" && check != "table" &&
            check != "traps") {
          return usage_error(
              "--only takes bitcount, flags, sqrt, table or traps, comma-separated, not " +
              std::string(value));
        }
        if (std::find(options.only.begin(), options.only.end(), check) != options.only.end()) {
          return usage_error("--only " + std::string(value) + " names " + std::string(check) +
                             " twice");
        }
        options.only.push_back(check);
        if (comma == std::string_view::npos) {
          break;
        }
        start = comma + 1;
      }
    } else {  // --env
      std::string bad;
      const FpEnvParse parsed = parse_fp_env(value, options.env, bad);
      if (parsed == FpEnvParse::kUnknown) {
        return usage_error("--env: " + platform() + " has no floating-point control named " + bad);
      }
      if (parsed == FpEnvParse::kInvalid) {
        std::string message = "--env ";
        message.append(value.empty() ? "''" : value).append(": ").append(bad);
        return usage_error(
            message.append("; it takes one rounding mode and at most one of each other control"));
      }
      // Refused, not proved, where the platform accepts it but ignores it.
      const std::string problem = fp_env_not_in_effect(options.env);
      if (!problem.empty()) {
        return usage_error("--env " + options.env.name + " does not take effect on " + platform() +
                           ": " + problem);
      }
      // Set only after the probe has passed. Until then enter() and leave() do not touch the
      // environment and merely compare its controls.
      options.has_env = true;
    }
  }
  // Options that exclude each other.
  if (options.calls_only) {
    // These tests wait until the loop is over, so the order of the options on the command line
    // makes no difference.
    for (const char* checking : {"--ieee", "--max-failures"}) {
      if (std::find(given.begin(), given.end(), checking) != given.end()) {
        return usage_error(std::string(checking) + " and --calls-only exclude each other: " +
                           "--calls-only checks nothing");
      }
    }
    // An empty list passes: main then leaves out table and traps by itself.
    for (const std::string_view check : options.only) {
      if (check != "bitcount" && check != "sqrt") {
        return usage_error("--calls-only calls bitcount and sqrt alone, not " + std::string(check));
      }
    }
  }
  // check_sqrt looks at ieee only where it judges results, so without sqrt the option would
  // silently demand nothing. The list printed here cannot be empty, as an empty one selects sqrt.
  if (options.ieee && !selects(options, "sqrt")) {
    return usage_error("--ieee is a demand on the sqrt check, which --only " + only +
                       " leaves out");
  }
  // Negative because 0 is already taken by --help and --version, after which main must stop too.
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parse(argc, argv, options); status >= 0) {
    return status;
  }

  // Has to be settled before check_sqrt runs: it reads the flags of its calls only where both this
  // and check_flags are true.
  options.flags = fp_flags_work();
  auto selected = [&options](std::string_view name) { return selects(options, name); };
  // The flags are those of the square root's calls: one pass for both.
  options.values = selected("sqrt");
  // With no --only list, flags counts as selected, so --calls-only has to turn it off here.
  options.check_flags = selected("flags") && !options.calls_only;
  print_environment(options);
  bool passed = true;
  auto timed = [&](const char* name, auto&& check) {
    // The sqrt pass also runs when only flags was asked for. With "--only flags", values is false
    // and check_flags true: the roots are computed, but only their flags are judged.
    if (!selected(name) && !(std::string_view(name) == "sqrt" && options.check_flags)) {
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const Report report = check();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // print_report stands left of && so that it is called even after an earlier check has failed;
    // the other way round, later reports would go missing.
    passed = print_report(name, report, seconds.count(), options) && passed;
  };
  // The table first: it must see the table before anything sets it up.
  if (!options.calls_only) {
    timed("table", [&] { return check_table(options); });
  }
  timed("bitcount", [&] { return check_bitcount(options); });
  timed("sqrt", [&] { return check_sqrt(options); });
  if (!options.calls_only) {
    timed("traps", [&] { return check_traps(options); });
  }
  // In this mode the checks add the raw results into the report's correct count, so there is no
  // verdict to print and passed is not consulted.
  if (options.calls_only) {
    std::printf("NOT CHECKED: calls only\n");
    return 0;
  }
  // A check that --only leaves out does not touch passed, so PASSED speaks for the checks that
  // ran.
  std::printf("%s\n", passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}
