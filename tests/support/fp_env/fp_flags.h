// SPDX-License-Identifier: MIT
// Exception flags, traps and NaNs as the tests and the verifier see them:
// reading one call's flags, probing whether flags and traps work here at
// all, unmasking traps, running a call in a child process, and which NaNs
// signal on this target.
#pragma once

#include <cfenv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "bit_cast.h"
#include "fp_target.h"
#include "fp_types.h"

// Names of the flags in a set, for failure lines: "invalid, inexact".
inline std::string fp_flag_names(unsigned flags) {
  static constexpr const char* kNames[] = {"invalid",  "denormal",  "divide-by-zero",
                                           "overflow", "underflow", "inexact"};
  std::string text;
  for (unsigned bit = 0; bit < 6; ++bit) {
    if ((flags & (1U << bit)) != 0) {
      text += (text.empty() ? "" : ", ") + std::string(kNames[bit]);
    }
  }
  return text.empty() ? "none" : text;
}

// Which NaNs signal on this target, as its compiler encodes them: IEEE
// 754-2008 quiets with the leading fraction bit set; legacy MIPS (without
// __mips_nan2008) and PA-RISC quiet with it clear. The tests probe the
// hardware against it.
inline std::uint32_t quiet_nan_bits() {
  return vorn::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
}
inline std::uint32_t signaling_nan_bits() {
  return vorn::bit_cast<std::uint32_t>(std::numeric_limits<float>::signaling_NaN());
}
inline bool leading_bit_quiets() { return (quiet_nan_bits() & 0x00400000U) != 0; }
// Whether the float with these bits is a signaling NaN here.
inline bool is_signaling_nan(std::uint32_t bits) {
  return (bits & 0x7FFFFFFFU) > 0x7F800000U && ((bits & 0x00400000U) != 0) != leading_bit_quiets();
}

// Reads the flags of one call at a time, in the environment it was made in,
// cheaply enough for every input: clear() before a call, read() after it,
// and block() after a block of calls for the flags that read() does not see
// (on x86, those of the unit that read() does not read), then cleared.
using FpFlagReader = FpTarget::FlagReader;

// Whether the flags read here include x86's denormal-operand flag.
inline constexpr bool kHasDenormalFlag = FpTarget::kHasDenormalFlag;

// Whether this thread reads the denormal-operand flag where the hardware sets
// it: x86 without denormals-are-zero (which reads such operands as zero, and
// sets nothing).
inline bool fp_denormal_flag_set_by_hardware() { return FpTarget::denormal_flag_set_by_hardware(); }

// Whether arithmetic raises flags here, probed: each of a few operations
// must read back as raising exactly IEEE's flags, cleared between them. Soft
// float and WebAssembly raise none; qemu's MIPS reads inexact after any of
// them.
inline bool fp_flags_work() {
  // a / b, a * b: 1/3, 1*1, 0/0, 1/0, largest * largest. Read from volatile
  // after the flags are cleared, so that no operation moves before it.
  static volatile float a[] = {1.0F, 1.0F, 0.0F, 1.0F, 0x1.fffffep127F};
  static volatile float b[] = {3.0F, 1.0F, 0.0F, 0.0F, 0x1.fffffep127F};
  constexpr bool kDivide[] = {true, false, true, true, false};
  constexpr unsigned kWant[] = {fp_flag::kInexact, 0, fp_flag::kInvalid, fp_flag::kDivideByZero,
                                fp_flag::kOverflow | fp_flag::kInexact};
  const FpFlagReader flags;
  bool work = true;
  for (std::size_t i = 0; i < std::size(kWant); ++i) {
    (void)flags.block();
    flags.clear();
    volatile float result = kDivide[i] ? a[i] / b[i] : a[i] * b[i];
    (void)result;
    work = work && (flags.read() | flags.block()) == kWant[i];
  }
  flags.clear();
  return work;
}

// Unmasks the traps of these fp_flag bits in this thread, and masks all
// others; false where the platform has no way to. Where the hardware
// ignores it (most ARM cores, emulators), the call succeeds and nothing
// traps: fp_traps_work() probes that in a child.
inline bool set_fp_traps(unsigned flags) { return FpTarget::set_traps(flags & fp_flag::kAll); }

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) && __has_include(<sys/wait.h>)
#define VORN_FP_ENV_CHILD 1
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

// Runs f in a child process: its exit status, or 128 + the signal that ended
// it. A trap is then a result to report, not a crash, and leaves no core
// file.
template <typename F>
int in_child(F f) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    f();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Whether an unmasked trap fires here, probed: 1/3 with the inexact trap
// unmasked must raise SIGFPE in a child, which its handler reports. Most ARM
// cores and emulators accept the mask and never trap.
constexpr int kTrapped = 99;
inline bool fp_traps_work() {
  return in_child([] {
           struct sigaction action = {};
           action.sa_handler = +[](int /*signal*/) { _exit(kTrapped); };
           sigaction(SIGFPE, &action, nullptr);
           if (!set_fp_traps(fp_flag::kInexact)) {
             _exit(1);
           }
           volatile float one = 1.0F;
           volatile float three = 3.0F;
           volatile float third = one / three;
           volatile float next = third + one;  // x87 delivers a trap at the next operation
           (void)next;
         }) == kTrapped;
}
#endif
