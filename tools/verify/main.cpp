// SPDX-License-Identifier: MIT
// vorn_math_verify: proves this build of vorn_math, with the _vorn_sqrt it
// is linked with, over every input. Its oracles share no code or hardware
// path with what they check: the bit count against the bit loop, the square
// root by exact squares (no root taken), the table by integer division.
// This file: the command line, and the checks in their order.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.h"
#include "fp_env.h"
#include "options.h"
#include "report.h"
#include "vorn_math.h"

using namespace verify;

namespace {

// This is a printf format as well as the help text: --help passes options.threads for its single
// %u. A literal percent sign added anywhere in the text would have to be written twice, and a
// second conversion would need its own argument.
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
  --env ENV         call vorn_math in this floating-point environment, set in
                    each thread; the oracles run in the default one. ENV is
                    WORD[+WORD...]: a rounding mode (nearest, upward, downward,
                    toward-zero), ftz-daz (x86 SSE: flush-to-zero and
                    denormals-are-zero), arm-fz (ARM: FPCR.FZ on aarch64,
                    FPSCR.FZ on 32-bit ARM with an FPU: flush-to-zero),
                    x87-24, x87-53 or x87-64 (i686: x87 precision). Each is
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
  --max-failures N  stop a check once it has found N failures (default: no limit)
  --calls-only      call _vorn_bitcount and gl_sqrt over the same inputs, on
                    the same threads, and check nothing: the time that the
                    checks' cost is measured against. Ends NOT CHECKED
  --version         print the version of vorn_math it checks
  --help, -h        print this text

On a terminal, stderr shows progress: percent done, inputs per second, time
left. Each check prints one summary line and its first failures as: input
bits and hex float, got, want. Exit status: 0 PASSED, 1 FAILED, 2 bad usage
or an environment this platform cannot set.
To check your own _vorn_sqrt, configure with -DVORN_SQRT_SOURCE=your_file.c.
)";

// Returns the exit status 2 so that main can report and leave in a single return statement. The
// message and the value are printed with nothing between them, so each message that is followed by
// a value ends in its own space.
int usage_error(const char* message, const char* value) {
  std::fprintf(stderr, "vorn_math_verify: %s%s\nTry 'vorn_math_verify --help'.\n", message, value);
  return 2;
}

// Accepts only a whole decimal number of at least 1, and leaves value untouched when it returns
// false.
bool parse_count(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  // An empty text leaves end at text, and "12x" leaves it at the x, so both are refused. The minus
  // sign needs its own test because strtoull accepts it and wraps: "-1" would come back as the
  // largest value. A number too large for the type comes back as that same maximum, which the
  // callers' upper bounds refuse and --max-failures takes as practically no limit.
  if (end == text || *end != '\0' || parsed == 0 || text[0] == '-') {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but stands last matches none of the branches below, so it ends
    // in the final else as incomplete, and argv[++i] never goes past the last argument.
    const bool has_value = i + 1 < argc;
    std::uint64_t count = 0;
    // Options take effect in the order given: --version and --help end the run at their turn, so a
    // bad option before them is still an error and one after them is never looked at.
    if (arg == "--version") {
      std::printf("vorn_math_verify %d.%d.%d\n", VORN_MATH_VERSION_MAJOR, VORN_MATH_VERSION_MINOR,
                  VORN_MATH_VERSION_PATCH);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, options.threads);
      return 0;
    }
    if (arg == "--ieee") {
      options.ieee = true;
    } else if (arg == "--calls-only") {
      options.calls_only = true;
    } else if (arg == "--threads" && has_value) {
      // The increment happens inside the condition, so argv[i] in the error message is already the
      // value and not the option's name.
      if (!parse_count(argv[++i], count) || count > 1024) {
        return usage_error("--threads takes a number from 1 to 1024, not ", argv[i]);
      }
      options.threads = static_cast<unsigned>(count);
    } else if (arg == "--sample" && has_value) {
      // check_sqrt starts each block of 4096 inputs at an offset below the step, so a step of at
      // most 4096 keeps that offset inside the block and leaves at least one input to check. Zero,
      // which parse_count refuses, would make the checks take a remainder by zero.
      if (!parse_count(argv[++i], count) || count > 4096) {
        return usage_error("--sample takes a number from 1 to 4096, not ", argv[i]);
      }
      options.sample = static_cast<std::uint32_t>(count);
    } else if (arg == "--max-failures" && has_value) {
      if (!parse_count(argv[++i], count)) {
        return usage_error("--max-failures takes a number from 1, not ", argv[i]);
      }
      options.max_failures = count;
    } else if (arg == "--only" && has_value) {
      std::string_view list = argv[++i];
      // Starting comma at 0 only lets the loop begin. For "sqrt,flags" the first pass finds the
      // comma at 4, takes "sqrt" and drops five characters; the second finds no comma, takes all
      // of "flags" and ends the loop. An empty name, as after a trailing comma, is refused like an
      // unknown one.
      for (std::size_t comma = 0; comma != std::string_view::npos;) {
        comma = list.find(',');
        const std::string_view check = list.substr(0, comma);
        if (check != "bitcount" && check != "sqrt" && check != "flags" && check != "table" &&
            check != "traps") {
          return usage_error(
              "--only takes bitcount, flags, sqrt, table or traps, comma-separated, not ", argv[i]);
        }
        // The stored views point into argv, which outlives options, so no copy is needed. A
        // repeated --only adds to the list, and a name given twice does no harm since the list is
        // only searched.
        options.only.push_back(check);
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      }
    } else if (arg == "--env" && has_value) {
      std::string bad;
      if (!parse_fp_env(argv[++i], options.env, bad)) {
        // The joined string is a temporary that lives until the end of the full expression, so its
        // c_str() stays valid throughout the call.
        return usage_error(
            ("--env: " + platform() + " has no floating-point control named ").c_str(),
            bad.c_str());
      }
      // Refused, not proved, where the platform accepts it but ignores it.
      const std::string problem = fp_env_not_in_effect(options.env);
      if (!problem.empty()) {
        return usage_error(
            ("--env " + options.env.name + " does not take effect on " + platform() + ": ").c_str(),
            problem.c_str());
      }
      // Set only once the environment has been both parsed and probed; enter() and leave() change
      // the floating-point environment only when it is true.
      options.has_env = true;
    } else {
      return usage_error("unknown or incomplete option ", argv[i]);
    }
  }

  // check_sqrt reads flags only when both this probe's result and check_flags are true.
  options.flags = fp_flags_work();
  auto selected = [&options](std::string_view name) {
    return options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), name) != options.only.end();
  };
  // The flags are those of the square root's calls: one pass for both.
  options.values = selected("sqrt");
  options.check_flags = selected("flags") && !options.calls_only;
  print_environment(options);
  bool passed = true;
  auto timed = [&](const char* name, auto&& check) {
    // "flags" has no timed call of its own, so the sqrt pass must also run when only the flags
    // were asked for.
    if (!selected(name) && !(std::string_view(name) == "sqrt" && options.check_flags)) {
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const Report report = check();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // print_report stands before && so that it runs for every check; with passed first, one
    // failure would silence the reports of all later checks.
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
  // No result was compared with an oracle in this mode, so neither PASSED nor FAILED is printed.
  if (options.calls_only) {
    std::printf("NOT CHECKED: calls only\n");
    return 0;
  }
  std::printf("%s\n", passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}
