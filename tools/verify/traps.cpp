// SPDX-License-Identifier: MIT
// The trap check: every call again in a child process, with the traps of
// the flags the plain form does not raise unmasked; a trap reports its
// input through a pipe, and the calls below it run again until none traps,
// so the input named is the first in input order, whichever thread trapped
// first.
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "checks.h"
#include "fp_env.h"
#include "gl_sqrt_of_bits.h"
#include "oracles.h"
#include "vorn_math.h"

namespace verify {

#if defined(VORN_FP_ENV_CHILD)
namespace {

// The flags the plain form may raise for x, by its kind alone: those of an
// inexact root for a finite x > 0 (an exact root raises fewer: the exact
// squares are checked apart).
unsigned plain_flags_of_kind(std::uint32_t x, bool denormal_flag) {
  return plain_flags(x, 0, denormal_flag);  // no root: not an exact one
}

// The input being called on this thread, for the trap handler: its bits,
// and above them kSquares in the exact squares' loop.
constexpr std::uint64_t kSquares = std::uint64_t{1} << 32;
constexpr std::uint64_t kNone = UINT64_MAX;  // no input reported
thread_local std::uint64_t current_input = 0;
int trap_pipe = -1;

extern "C" void report_trap(int /*signal*/) {
  const std::uint64_t input = current_input;
  const ssize_t written = write(trap_pipe, &input, sizeof input);
  _exit(written == sizeof input ? 3 : 4);
}

// In a child: gl_sqrt over every input below limit (or the sample), each
// with the traps of every flag the plain form does not raise for it
// unmasked, and then, if limit is every input, every exact square with all
// of them unmasked but denormal's. Exit status 0, or 3 with the input that
// trapped written to the pipe.
[[noreturn]] void call_with_traps(const Options& options, std::uint64_t limit) {
  struct sigaction action = {};
  action.sa_handler = report_trap;
  sigaction(SIGFPE, &action, nullptr);
  run_all("traps", options, [&options, limit](std::uint64_t first, std::uint64_t last, Report&) {
    enter(options);
    const bool denormal_flag = fp_denormal_flag_set_by_hardware();
    unsigned allowed = fp_flag::kAll + 1;  // none set yet
    for (std::uint64_t i = first; i < last && i < limit; i += options.sample) {
      const auto x = static_cast<std::uint32_t>(i);
      const unsigned kind = plain_flags_of_kind(x, denormal_flag);
      if (kind != allowed) {
        allowed = kind;
        set_fp_traps(fp_flag::kAll & ~allowed);
      }
      current_input = x;
      volatile float root = gl_sqrt_of_bits(x);
      (void)root;
    }
    set_fp_traps(0);
    set_default_fp_env();
  });
  if (limit < kPatterns) {
    _exit(0);
  }
  enter(options);
  // r = k * 2^j with k odd below 2^12: every float whose square is a float.
  for (std::uint32_t k = 1; k < 4096; k += 2) {
    for (int j = -100; j < 64; ++j) {
      const std::uint64_t square = std::uint64_t{k} * k;  // below 2^24
      const int exponent = 2 * j;                         // x = square * 2^exponent
      const int top = static_cast<int>(std::bit_width(square)) - 1;
      const int biased = top + exponent + 127;
      std::uint32_t x = 0;
      if (biased >= 255) {
        continue;
      }
      if (biased >= 1) {
        x = static_cast<std::uint32_t>(biased) << 23 |
            static_cast<std::uint32_t>((square << (23 - top)) & 0x007FFFFFU);
      } else {
        const int shift = exponent + 149;  // subnormal: square * 2^(exponent + 149) units
        if (shift < 0 || (square << shift) >= 0x00800000U) {
          continue;
        }
        x = static_cast<std::uint32_t>(square << shift);
      }
      const bool subnormal = x < 0x00800000U;
      set_fp_traps(fp_flag::kAll &
                   ~(subnormal && fp_denormal_flag_set_by_hardware() ? fp_flag::kDenormal : 0U));
      current_input = kSquares | x;
      volatile float root_of_square = gl_sqrt_of_bits(x);
      (void)root_of_square;
    }
  }
  set_fp_traps(0);
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace
#endif

// No call traps where the plain form does not: the calls run in a child
// process, so that a trap is reported, not a crash.
Report check_traps(const Options& options) {
  Report r;
#if defined(VORN_FP_ENV_CHILD)
  if (!fp_traps_work()) {
    r.note = "an unmasked trap does not fire on " + platform();
    return r;
  }
  // A child over the inputs below limit: its exit status (-1: no pipe),
  // and the input that trapped where it reports one (kNone if none).
  auto run = [&options](std::uint64_t limit, std::uint64_t& trapped) {
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
      return -1;
    }
    trap_pipe = ends[1];
    const int status = in_child([&options, limit] { call_with_traps(options, limit); });
    close(ends[1]);
    if (read(ends[0], &trapped, sizeof trapped) != sizeof trapped) {
      trapped = kNone;
    }
    close(ends[0]);
    return status;
  };
  std::uint64_t input = kNone;
  const int status = run(kPatterns, input);
  if (status == -1) {
    r.note = "no pipe for the child's report";
    return r;
  }
  // The threads race: the first to trap need not hold the lowest input, so
  // the calls below it run again, until none of them traps.
  for (std::uint64_t lower = kNone; status == 3 && input < kSquares;) {
    if (run(input, lower) != 3 || lower >= input) {
      break;
    }
    input = lower;
  }
  r.checked = kPatterns / options.sample;
  if (status == 3 && input != kNone) {
    const auto bits = static_cast<std::uint32_t>(input);
    r.fail({bits, 0, plain_flags_of_kind(bits, fp_denormal_flag_set_by_hardware())});
  } else if (status != 0) {
    ++r.failed;  // no input to name
    r.note = "the child ended with status " + std::to_string(status);
  }
#else
  (void)options;
  r.note = "no child processes on " + platform();
#endif
  return r;
}

}  // namespace verify
