// SPDX-License-Identifier: MIT
// What the floating-point layer asks of a target, answered by <cfenv> alone
// in PortableTarget; a target with controls or flag registers of its own
// answers in a file of its own, chosen at the end, as FpTarget.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>
#include <string_view>

#include "fp_types.h"

// Adds a reason to a probe's list of what did not take effect.
inline void fp_note(std::string& problem, const std::string& text) {
  problem += (problem.empty() ? "" : "; ") + text;
}

struct PortableTarget {
  // Takes a control word of --env beyond the rounding modes: returns the
  // kind of control it sets ("x87 precisions"), at most one of a kind to an
  // environment, or nullptr for a word it does not know.
  static const char* parse_word(std::string_view /*word*/, FpEnv& /*env*/) { return nullptr; }
  // The C library's default environment; clear_controls() then clears what
  // FE_DFL_ENV leaves set.
  static void set_default() { std::fesetenv(FE_DFL_ENV); }
  static void clear_controls() {}
  // Sets env's controls but the rounding mode, over the default environment.
  static void apply(const FpEnv& /*env*/) {}
  // The target's control words, without status flags, above bit 32.
  static std::uint64_t controls() { return 0; }
  // The probe: what the controls read back and compute while env is set,
  // then checked against env in the default environment.
  struct Reading {};
  static Reading read() { return {}; }
  static void check(const FpEnv& /*env*/, const Reading& /*reading*/, std::string& /*problem*/) {}
  // What the program started with that a -ffast-math link sets, for the
  // verifier's first line: ", flush-to-zero on", or nothing.
  static std::string flushing() { return {}; }

  // Reads the flags of one call at a time (see FpFlagReader).
  class FlagReader {
   public:
    void clear() const { std::feclearexcept(FE_ALL_EXCEPT); }
    [[nodiscard]] unsigned read() const { return fe_flags(); }
    [[nodiscard]] unsigned block() const { return 0; }
  };
  // Whether the flags read include x86's denormal-operand flag, and whether
  // this thread's hardware sets it.
  static constexpr bool kHasDenormalFlag = false;
  static bool denormal_flag_set_by_hardware() { return false; }
  // Unmasks the traps of these fp_flag bits, masks the others.
  static bool set_traps(unsigned flags) {
#if defined(__GLIBC__)
    const int enable = fe_of_flags(flags);
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return enable == 0 || feenableexcept(enable) != -1;
#else
    return flags == 0;  // no way to unmask a trap
#endif
  }
};

#if defined(__SSE__) || defined(_M_X64) || (defined(__i386__) && defined(__GNUC__))
#include "fp_target_x86.h"
#elif defined(__GNUC__) && \
    (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)))
#include "fp_target_arm.h"
#elif defined(__GNUC__) && defined(__powerpc__) && !defined(__powerpc64__) && defined(__linux__)
#include "fp_target_powerpc32.h"
#else
using FpTarget = PortableTarget;
#endif
