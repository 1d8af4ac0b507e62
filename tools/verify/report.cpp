// SPDX-License-Identifier: MIT
// The report: summary lines, failure lines and the first line.
#include "report.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "fp_env.h"
#include "oracles.h"

namespace verify {

// The sign is split off first because exact() takes only values >= 0; it also keeps the minus of
// -0 and of a NaN. Going through exact() shows a subnormal correctly even under
// denormals-are-zero: 0x80000003 has magnitude 3, which is 3 * 2^-149 = 1.5 * 2^-148, printed as
// "-0x1.8p-148".
std::string hex_float(std::uint32_t bits) {
  const char* sign = (bits >> 31) != 0 ? "-" : "";
  const std::uint32_t magnitude = bits & 0x7FFFFFFFU;
  if (magnitude > 0x7F800000U) {
    return std::string(sign) + "nan";
  }
  if (magnitude == 0x7F800000U) {
    return std::string(sign) + "inf";
  }
  // A float's fraction needs at most 6 hex digits, so the longest text, such as
  // "-0x1.fffffep+127", has 16 characters and fits with its terminator.
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%s%a", sign, exact(magnitude));
  return text.data();
}

namespace {

// The sqrt check's second line: the flags of its calls.
void print_flags(const Report& r, const Options& options) {
  const std::string in = options.has_env ? "in " + options.env.name + ", " : "";
  if (!options.flags) {
    std::printf(
        "%-9s %snot checked: the flags do not read back as the arithmetic raises them on %s\n",
        "flags", in.c_str(), platform().c_str());
    return;
  }
  // Under denormals-are-zero a subnormal operand counts as zero and raises no denormal flag, so
  // the line claims that flag only where ftz_daz is off.
  std::printf(
      "%-9s %sthe plain form's (IEEE's%s) for %" PRIu64 " of %" PRIu64 " inputs: %s\n", "flags",
      in.c_str(),
      kHasDenormalFlag && !(options.has_env && options.env.ftz_daz)
          ? ", and the denormal-operand flag"
          : "",
      r.flags_checked - r.flags_failed, r.flags_checked,
      r.flags_failed == 0 ? "ok" : (std::to_string(r.flags_failed) + " wrong, FAILED").c_str());
  for (const Failure& f : r.first_flags) {
    std::printf("  gl_sqrt(0x%08x %s) raised %s, want %s\n", f.input, hex_float(f.input).c_str(),
                fp_flag_names(f.got).c_str(), fp_flag_names(f.want).c_str());
  }
}

}  // namespace

// The name selects the wording, and the result is the check's verdict. Calls-only runs, --only
// flags and a trap check that could not run return early with their own line; the others build one
// summary line, then list the stored failures.
bool print_report(const char* name, const Report& r, double seconds, const Options& options) {
  if (options.calls_only) {
    std::printf("%-9s %s%" PRIu64 " calls, nothing checked (%.1f s)\n", name,
                options.has_env ? ("in " + options.env.name + ", ").c_str() : "", r.checked,
                seconds);
    std::fflush(stdout);
    return true;
  }
  if (std::string_view(name) == "sqrt" && !options.values) {  // --only flags
    print_flags(r, options);
    std::fflush(stdout);
    return r.flags_failed == 0 && r.env_changed == 0;
  }
  // The same sum and limit that make run_all stop handing out chunks.
  const bool stopped = r.failed + r.flags_failed >= options.max_failures;
  const bool ok = r.failed == 0 && r.env_changed == 0 && r.flags_failed == 0;
  std::string line = options.has_env ? "in " + options.env.name + ", " : "";
  if (std::string_view(name) == "traps") {
    // A note without a failure says why the traps could not be checked, which does not fail the
    // run. With a failure, the note tells how the child ended and goes into the summary below.
    if (!r.note.empty() && r.failed == 0) {
      std::printf("%-9s %snot checked: %s\n", name, line.c_str(), r.note.c_str());
      std::fflush(stdout);
      return true;
    }
    line += "every trap unmasked but those of the plain form's flags, over " +
            std::to_string(r.checked) + " inputs and the exact squares: " +
            (r.failed == 0    ? "no call traps"
             : r.note.empty() ? "a call traps"
                              : r.note);
  } else if (std::string_view(name) == "table") {
    line += "256 entries: +0.0 before set-up, i/255 after it, kept by a second call";
  } else if (std::string_view(name) == "bitcount") {
    line += "the bit loop's count for " + std::to_string(r.checked - r.failed) + " of " +
            std::to_string(r.checked) + " arguments";
  } else {
    // With --ieee, r.failed also holds the special arguments with a wrong result, while r.checked
    // counts finite x >= 0 only. Taking the specials out leaves the finite failures: with 10
    // failed and 97 of 100 negative x giving NaN, 10 - 3 = 7. Without --ieee no special is
    // recorded as a failure, so nothing is subtracted.
    std::uint64_t finite_failed = r.failed;
    for (int k = 0; k < kSpecials && options.ieee; ++k) {
      finite_failed -= r.special[k] - r.special_ieee[k];
    }
    // Here a failure means that gl_sqrt differs from the nearest float to what _vorn_sqrt
    // returned; r.correct counts separately how many results are also correctly rounded.
    if (options.env.rounds_host_sqrt()) {
      line += "_vorn_sqrt itself rounds to 24 bits here, correctly rounded for " +
              std::to_string(r.correct) + "; gl_sqrt its nearest float for ";
    } else {
      line += "correctly rounded for ";
    }
    line += std::to_string(r.checked - finite_failed) + " of " + std::to_string(r.checked) +
            " finite x >= 0";
    line += options.ieee ? "; IEEE results, required, for" : "; IEEE results, host's choice, for";
    for (int k = 0; k < kSpecials; ++k) {
      line += std::string(k == 0 ? " " : ", ") + kSpecialNames[k] + " " +
              std::to_string(r.special_ieee[k]) + "/" + std::to_string(r.special[k]);
    }
  }
  if (r.env_changed != 0) {
    line += "; the environment's controls changed by " + std::to_string(r.env_changed) +
            " blocks of calls";
  }
  // Wrong flags are left to print_flags, so this line can say "ok" while the function returns
  // false. Changed controls alone give "0 wrong, FAILED", explained by the text added just above.
  std::printf("%-9s %s: %s%s (%.1f s)\n", name, line.c_str(),
              r.failed == 0 && r.env_changed == 0
                  ? "ok"
                  : (std::to_string(r.failed) + " wrong, FAILED").c_str(),
              stopped ? ", stopped early" : "", seconds);
  for (const Failure& f : r.first) {
    // A trapped call returns no value, so f.got is not shown; f.want holds a set of flags here,
    // not a float's bits.
    if (std::string_view(name) == "traps") {
      std::printf("  gl_sqrt(0x%08x %s) trapped (SIGFPE); the plain form raises %s\n", f.input,
                  hex_float(f.input).c_str(), fp_flag_names(f.want).c_str());
    } else if (std::string_view(name) == "bitcount") {
      std::printf("  _vorn_bitcount(0x%08x) = %u, want %u\n", f.input, f.got, f.want);
    } else if (std::string_view(name) == "table") {
      // f.when brings its own leading space, as in "table[3] before set-up", and is empty for the
      // check after the first set-up.
      std::printf("  table[%u]%s = 0x%08x %s, want 0x%08x %s\n", f.input, f.when, f.got,
                  hex_float(f.got).c_str(), f.want, hex_float(f.want).c_str());
    } else {
      std::printf("  gl_sqrt(0x%08x %s) = 0x%08x %s, want 0x%08x %s\n", f.input,
                  hex_float(f.input).c_str(), f.got, hex_float(f.got).c_str(), f.want,
                  hex_float(f.want).c_str());
    }
  }
  if (std::string_view(name) == "sqrt" && options.check_flags) {
    print_flags(r, options);
  }
  // Shows each check's lines before the next long one starts, even when stdout is a file or pipe.
  // It also empties the buffer before the trap check's child, which flushes its own streams on its
  // way out and could print leftover lines again.
  std::fflush(stdout);
  return ok;
}

// The newline is printed last, so that whatever flushing() reports ends up on the same line as the
// platform.
void print_environment(const Options& options) {
  const std::string inputs =
      options.sample == 1 ? "every input" : "1 input in " + std::to_string(options.sample);
  std::printf("vorn_math_verify: %s, %u threads, %s", inputs.c_str(), options.threads,
              platform().c_str());
  std::printf("%s", FpTarget::flushing().c_str());  // a -ffast-math link
  std::printf("\n");
}

}  // namespace verify
