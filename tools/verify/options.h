// SPDX-License-Identifier: MIT
// What the command line asks of a run, and entering and leaving the
// floating-point environment that the module is called in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fp_env.h"

namespace verify {

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
constexpr std::size_t kShown = 5;

// The CPUs this process may run on: its affinity mask where the system has
// one (a container's share of a large machine), else the machine's.
unsigned usable_cpus();

struct Options {
  unsigned threads = usable_cpus();
  std::vector<std::string_view> only;  // the checks to run; empty: all
  bool ieee = false;
  std::uint64_t max_failures = UINT64_MAX;
  std::uint32_t sample = 1;  // check 1 input in this many
  bool has_env = false;
  bool calls_only = false;  // call the functions over the inputs, check nothing
  bool values = true;       // sqrt: check the results
  bool check_flags = true;  // sqrt: check the flags of the calls
  bool flags = false;       // whether this platform's arithmetic raises flags: probed
  FpEnv env;
};

// Enters the environment that the module is called in, if one is set, and
// returns its controls; leave() goes back to the default environment and
// tells whether the calls kept the controls.
inline std::uint64_t enter(const Options& options) {
  if (options.has_env) {
    set_fp_env(options.env);
  }
  return fp_controls();
}
inline bool leave(const Options& options, std::uint64_t controls) {
  const bool kept = fp_controls() == controls;
  if (options.has_env) {
    set_default_fp_env();
  }
  return kept;
}

// What this build runs on, so that a log says what was proved where.
std::string platform();

}  // namespace verify
