// SPDX-License-Identifier: MIT
// vorn_math_bench's command line, checked before Google Benchmark reads it:
// the library aborts on some values (a negative repetition count), runs
// nothing on others (a zero minimum time) and takes a flag given twice as
// its last. Each flag once, with a value it can use.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace bench_flags {

// Checks each argument against one table of flags and yields either a refusal message or an empty
// string. check splits an argument into name and value, finds the name in kFlags, refuses repeats
// and lets valid judge the value by the flag's Kind. The same table feeds print_help, so refusals
// and help name the accepted values alike. main runs check first; is_set later relies on a flag
// appearing at most once, with a value already accepted.
enum class Kind { kCount, kSeconds, kBool, kChoice, kText, kFile, kContext };

struct Flag {
  const char* name;  // without the leading --
  Kind kind;
  const char* accepts;  // what the refusal names; kChoice: the words, |-separated
  // Left 0 for the other kinds, which valid judges without a range.
  double low, high;     // kCount, kSeconds: the range
  bool above_low;       // kSeconds: low itself is refused
};

// The accepts text and the range are written separately, so a changed limit must be changed in
// both.
inline constexpr Flag kFlags[] = {
    {"benchmark_list_tests", Kind::kBool, "true or false", 0, 0, false},
    {"benchmark_filter", Kind::kText, "a regular expression", 0, 0, false},
    {"benchmark_min_time", Kind::kSeconds, "seconds above 0, at most 60", 0, 60, true},
    {"benchmark_min_warmup_time", Kind::kSeconds, "seconds from 0 to 60", 0, 60, false},
    {"benchmark_repetitions", Kind::kCount, "a number from 1 to 1000", 1, 1000, false},
    {"benchmark_enable_random_interleaving", Kind::kBool, "true or false", 0, 0, false},
    {"benchmark_report_aggregates_only", Kind::kBool, "true or false", 0, 0, false},
    {"benchmark_display_aggregates_only", Kind::kBool, "true or false", 0, 0, false},
    {"benchmark_format", Kind::kChoice, "console|json|csv", 0, 0, false},
    {"benchmark_out", Kind::kFile, "a file in a folder it may write", 0, 0, false},
    {"benchmark_out_format", Kind::kChoice, "json|console|csv", 0, 0, false},
    {"benchmark_color", Kind::kChoice, "auto|true|false", 0, 0, false},
    {"benchmark_counters_tabular", Kind::kBool, "true or false", 0, 0, false},
    {"benchmark_context", Kind::kContext, "KEY=VALUE[,KEY=VALUE...]", 0, 0, false},
    {"benchmark_time_unit", Kind::kChoice, "ns|us|ms|s", 0, 0, false},
    {"v", Kind::kCount, "a verbosity from 0 to 9", 0, 9, false},
};

inline bool is_choice(std::string_view value, std::string_view choices) {
  for (std::size_t start = 0;;) {
    const std::size_t bar = choices.find('|', start);
    // With no bar left, bar - start is still huge and substr stops at the end, so the last word is
    // compared too. Whole words must match: "n" is not "ns".
    if (choices.substr(start, bar - start) == value) {
      return true;
    }
    if (bar == std::string_view::npos) {
      return false;
    }
    start = bar + 1;
  }
}

inline bool valid(const Flag& flag, std::string_view value, bool has_value) {
  switch (flag.kind) {
    case Kind::kBool:
      // A bare flag counts as true, but "--NAME=" has a value, the empty one, and is refused.
      return !has_value || value == "true" || value == "false";
    case Kind::kCount: {
      long long n = 0;
      const char* end = value.data() + value.size();
      const auto parsed = std::from_chars(value.data(), end, n);
      // The parse must use up the whole value: "12x" stops before end, and an empty or overflowing
      // number sets ec. "-1" parses and then fails the range.
      return parsed.ec == std::errc{} && parsed.ptr == end && n >= flag.low && n <= flag.high;
    }
    case Kind::kSeconds: {
      // strtod needs a terminated string, which a string_view does not promise.
      const std::string text(value);
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      // "nan" parses but fails each comparison, and "inf" is above high, so both are refused.
      return !text.empty() && end == text.c_str() + text.size() &&
             (flag.above_low ? seconds > flag.low : seconds >= flag.low) && seconds <= flag.high;
    }
    case Kind::kChoice:
      return is_choice(value, flag.accepts);
    case Kind::kText:
      return !value.empty();
    case Kind::kFile: {
      const std::string path(value);
      const std::size_t slash = path.rfind('/');
      // The folder is tested because the file need not exist yet: "out.json" gives ".",
      // "/out.json" gives "/", "a/b.json" gives "a".
      const std::string folder = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : path.substr(0, slash);
      return !path.empty() && path.back() != '/' && access(folder.c_str(), W_OK) == 0;
    }
    case Kind::kContext:
      for (std::size_t start = 0;;) {
        const std::size_t comma = value.find(',', start);
        const std::string_view pair = value.substr(start, comma - start);
        const std::size_t equals = pair.find('=');
        // Each pair needs a key, though its value may be empty: "a=" passes, while "=1", "a=1,b"
        // and a trailing comma fail.
        if (equals == 0 || equals == std::string_view::npos) {
          return false;
        }
        if (comma == std::string_view::npos) {
          return true;
        }
        start = comma + 1;
      }
  }
  return false;
}

// What is wrong with the command line, or an empty string.
inline std::string check(int argc, char** argv) {
  std::vector<std::string_view> given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version" || arg == "--help" || arg == "-h") {
      continue;
    }
    const std::size_t equals = arg.find('=');
    // For "--v=3" equals is 3, so one character, "v", is taken; without '=' the count runs past
    // the end and substr clamps it. An argument without "--" gets an empty name, which no flag
    // has.
    const std::string_view name =
        arg.substr(0, 2) == "--" ? arg.substr(2, equals - 2) : std::string_view{};
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags) {
      if (name == f.name) {
        flag = &f;
      }
    }
    if (flag == nullptr) {
      return "unknown option " + std::string(arg) +
             " (--help lists the ones it takes, each as --NAME=VALUE)";
    }
    // Names are compared without values, so "--v=1 --v=2" is refused at the second.
    for (const std::string_view seen : given) {
      if (seen == name) {
        return "--" + std::string(name) + " given twice: each option is taken once";
      }
    }
    given.push_back(name);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? arg.substr(equals + 1) : std::string_view{};
    // Tested before valid, so that a missing value gets its own message instead of being quoted as
    // ''.
    if (!has_value && flag->kind != Kind::kBool) {
      return "--" + std::string(name) + " needs a value: --" + std::string(name) + "=VALUE";
    }
    if (!valid(*flag, value, has_value)) {
      // A copy, since the bars are rewritten for the message: "ns|us|ms|s" reads "one of
      // ns,us,ms,s".
      std::string accepts = flag->accepts;
      if (flag->kind == Kind::kChoice) {
        for (char& c : accepts) {
          c = c == '|' ? ',' : c;
        }
        accepts = "one of " + accepts;
      }
      return "--" + std::string(name) + " takes " + accepts + ", not '" + std::string(value) + "'";
    }
  }
  return {};
}

inline constexpr char kUsage[] =
    "usage: vorn_math_bench [--version] [--help] [--benchmark_NAME=VALUE...]";

// The usage line, then each flag and what it takes.
inline void print_help() {
  std::printf(
      "%s\n\nTimes vorn_math beside its peers and prints the ratios and their goals.\n"
      "Google Benchmark's flags, each once (default: --benchmark_repetitions=21\n"
      "--benchmark_min_time=0.02 --benchmark_report_aggregates_only=true\n"
      "--benchmark_enable_random_interleaving=true):\n",
      kUsage);
  for (const Flag& f : kFlags) {
    // The longest name with its '=' takes 37 characters, so a width of 38 keeps the column
    // aligned.
    std::printf("  --%-38s %s\n", (std::string(f.name) + "=").c_str(), f.accepts);
  }
}

// Whether the command line sets NAME (a bool flag) true.
inline bool is_set(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) == "--" && arg.substr(2, name.size()) == name) {
      // What follows the name decides: nothing or "=true" is set, "=false" is not.
      const std::string_view rest = arg.substr(2 + name.size());
      return rest.empty() || rest == "=true";
    }
  }
  return false;
}

}  // namespace bench_flags
