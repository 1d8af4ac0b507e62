// SPDX-License-Identifier: MIT
// The results of a check, merged over the threads, and the lines that
// report them: a summary a check, then its first failures as input bits and
// hex float, got, want.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace verify {

struct Failure {
  std::uint32_t input;
  std::uint32_t got;
  std::uint32_t want;
  const char* when = "";  // table: the stage of its life
};

// Argument classes of the square root whose result is the host's choice.
enum Special { kMinusZero, kPlusInf, kNaN, kNegative, kSpecials };
constexpr std::array<const char*, kSpecials> kSpecialNames = {"-0", "+inf", "NaN", "negative"};

struct Report {
  std::uint64_t checked = 0;
  std::uint64_t failed = 0;
  std::uint64_t env_changed = 0;  // blocks of calls after which the controls differed
  std::uint64_t correct = 0;      // where the host's _vorn_sqrt rounds: correctly rounded
  std::vector<Failure> first;     // the lowest failing inputs, at most kShown
  std::array<std::uint64_t, kSpecials> special{};
  std::array<std::uint64_t, kSpecials> special_ieee{};
  // sqrt: the flags each call raised, against IEEE's for a correctly rounded
  // root; got and want are fp_flag sets.
  std::uint64_t flags_checked = 0;
  std::uint64_t flags_failed = 0;
  std::vector<Failure> first_flags;
  std::string note;  // traps: why they could not be checked, or how the child ended

  void fail(const Failure& f) {
    ++failed;
    if (first.size() < kShown) {
      first.push_back(f);
    }
  }
  void fail_flags(const Failure& f) {
    ++flags_failed;
    if (first_flags.size() < kShown) {
      first_flags.push_back(f);
    }
  }

  void merge(const Report& other) {
    checked += other.checked;
    failed += other.failed;
    env_changed += other.env_changed;
    correct += other.correct;
    flags_checked += other.flags_checked;
    flags_failed += other.flags_failed;
    auto lowest = [](std::vector<Failure>& mine, const std::vector<Failure>& theirs) {
      mine.insert(mine.end(), theirs.begin(), theirs.end());
      std::sort(mine.begin(), mine.end(),
                [](const Failure& a, const Failure& b) { return a.input < b.input; });
      mine.resize(std::min(mine.size(), kShown));
    };
    lowest(first, other.first);
    lowest(first_flags, other.first_flags);
    for (int k = 0; k < kSpecials; ++k) {
      special[k] += other.special[k];
      special_ieee[k] += other.special_ieee[k];
    }
  }
};

// A float's bits as C's hex float, "-0x1.8p-148", "inf" or "nan".
std::string hex_float(std::uint32_t bits);

// Prints a check's summary line and first failures; true if it passed.
bool print_report(const char* name, const Report& r, double seconds, const Options& options);

// The first line: the inputs, threads and platform, and flushing at start.
void print_environment(const Options& options);
}  // namespace verify
