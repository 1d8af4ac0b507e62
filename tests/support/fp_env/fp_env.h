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

// What parse_fp_env() found wrong, if anything.
enum class FpEnvParse {
  kOk,
  kUnknown,  // a word this platform lacks
  kInvalid,  // an empty word, two rounding modes, two precisions, a word twice
};

// Parses NAME[+NAME...]: at most one rounding mode, and at most one of each
// other control (ftz-daz, arm-fz; x87-24, x87-53 or x87-64). Where it
// returns other than kOk, bad says what: the word it did not take, or what
// is wrong, as "upward and downward are both rounding modes".
inline FpEnvParse parse_fp_env(std::string_view text, FpEnv& env, std::string& bad) {
  env = FpEnv{};
  env.name = std::string(text);
  struct Taken {
    std::string_view kind, word;
  };
  std::vector<Taken> taken;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view word = text.substr(start, plus - start);
    const char* kind = nullptr;
    for (const RoundingMode& m : kRoundingModes) {
      if (word == m.name) {
        env.rounding = m.mode;
        kind = "rounding modes";
      }
    }
    if (word.empty()) {
      bad = "an empty word";
      return FpEnvParse::kInvalid;
    }
    if (kind == nullptr) {
      kind = FpTarget::parse_word(word, env);
    }
    if (kind == nullptr) {
      bad = std::string(word);
      return FpEnvParse::kUnknown;
    }
    for (const Taken& t : taken) {
      if (t.kind == kind) {
        bad = t.word == word
                  ? std::string(word) + " named twice"
                  : std::string(t.word) + " and " + std::string(word) + " are both " + kind;
        return FpEnvParse::kInvalid;
      }
    }
    taken.push_back({kind, word});
    if (plus == std::string_view::npos) {
      return FpEnvParse::kOk;
    }
    start = plus + 1;
  }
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
    if (parse_fp_env(name, env, bad) == FpEnvParse::kOk && fp_env_not_in_effect(env).empty()) {
      envs.push_back(env);
    }
  }
  return envs;
}

#include "fp_flags.h"
