// SPDX-License-Identifier: MIT
// Floating-point environments that the tests and the verifier run vorn_math
// in: a rounding mode, and where the hardware has them, x86 flush-to-zero
// with denormals-are-zero, ARM flush-to-zero and x87 precision control. The
// environment is per thread: each thread sets its own. A control that a
// platform accepts but ignores (soft-float arithmetic, an emulator) is found
// by probing it, not by trusting a return code. The flags, traps and NaNs
// are in fp_flags.h; each target's own code in the file fp_target.h names.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bit_cast.h"
#include "fp_target.h"
#include "fp_types.h"

// Parses NAME[+NAME...]: a rounding mode, ftz-daz, arm-fz, x87-24, x87-53,
// x87-64.
// Returns false, with the word it did not take, for what this platform lacks.
inline bool parse_fp_env(std::string_view text, FpEnv& env, std::string& bad) {
  env = FpEnv{};
  env.name = std::string(text);
  while (!text.empty()) {
    const std::size_t plus = text.find('+');
    const std::string_view word = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    bool known = false;
    for (const RoundingMode& m : kRoundingModes) {
      if (word == m.name) {
        env.rounding = m.mode;
        known = true;
      }
    }
    known = FpTarget::parse_word(word, env) || known;
    if (!known) {
      bad = std::string(word);
      return false;
    }
  }
  return true;
}

// Sets the default environment in this thread: to nearest, no flush-to-zero,
// the C library's x87 precision. Not every C library's FE_DFL_ENV resets the
// rounding mode (mingw-w64's does not), so that is set on its own too.
inline void set_default_fp_env() {
  FpTarget::set_default();
  std::fesetround(FE_TONEAREST);
  FpTarget::clear_controls();
}

// Sets env in this thread, over the default environment. False if the
// platform refuses the rounding mode (WebAssembly has only one).
inline bool set_fp_env(const FpEnv& env) {
  set_default_fp_env();
  FpTarget::apply(env);
  return std::fesetround(env.rounding) == 0;
}

// The control state of this thread's environment, without its status flags:
// the rounding mode, and the MXCSR, x87 or ARM control words where there are.
inline std::uint64_t fp_controls() {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::fegetround())) |
         FpTarget::controls();
}

// Whether env takes effect where arithmetic is done, in this thread: sets it,
// reads the controls back and computes what each control changes. Returns
// what did not take effect, or an empty string; leaves the default
// environment. Soft-float arithmetic rounds to nearest whatever fesetround()
// accepted, and an emulator may ignore a mode it was given.
inline std::string fp_env_not_in_effect(const FpEnv& env) {
  // 1/3 and -1/3 in float: the four rounding modes give four pairs of bits.
  // Float, so that x87 precision control cannot change them.
  struct Quotients {
    std::uint32_t positive, negative;
  };
  auto quotients_in = [](int mode) {
    const bool up = mode == FE_TONEAREST || mode == FE_UPWARD;  // 1/3 above the float below
    const bool down = mode == FE_TONEAREST || mode == FE_DOWNWARD;
    return Quotients{up ? 0x3EAAAAABU : 0x3EAAAAAAU, down ? 0xBEAAAAABU : 0xBEAAAAAAU};
  };
  volatile float one = 1.0F;
  volatile float three = 3.0F;
  volatile float tiny = 0x1p-126F;  // the smallest normal float
  volatile float half = 0.5F;
  std::string problem;
  auto bits = [](float f) { return vorn::bit_cast<std::uint32_t>(f); };

  if (!set_fp_env(env)) {
    fp_note(problem, "fesetround() refuses the rounding mode");
  }
  const int mode_read = std::fegetround();
  // Stored to volatile, so that no step moves past the return to default.
  volatile float positive = one / three;
  volatile float negative = -one / three;
  volatile float product = tiny * half;  // a subnormal, or 0 where results flush
  const FpTarget::Reading reading = FpTarget::read();
  set_default_fp_env();

  const Quotients want = quotients_in(env.rounding);
  if (mode_read != env.rounding) {
    fp_note(problem, "the rounding mode reads back as another");
  }
  if (bits(positive) != want.positive || bits(negative) != want.negative) {
    fp_note(problem, "1/3 and -1/3 do not round in that mode");
  }
  const bool flushes = env.ftz_daz || env.arm_fz;
  if ((bits(product) == 0) != flushes) {
    fp_note(problem,
            flushes ? "a subnormal result is not flushed to zero" : "a subnormal result flushes");
  }
  FpTarget::check(env, reading, problem);
  return problem;
}

// The environments of the tests: those of these that take effect here.
inline std::vector<FpEnv> test_fp_envs() {
  std::vector<FpEnv> envs;
  for (const char* name :
       {"nearest", "upward", "downward", "toward-zero", "ftz-daz", "downward+ftz-daz", "arm-fz",
        "upward+arm-fz", "x87-24", "x87-53", "upward+x87-24"}) {
    FpEnv env;
    std::string bad;
    if (parse_fp_env(name, env, bad) && fp_env_not_in_effect(env).empty()) {
      envs.push_back(env);
    }
  }
  return envs;
}

#include "fp_flags.h"
