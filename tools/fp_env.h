// SPDX-License-Identifier: MIT
// Floating-point environments that the tests and the verifier run vorn_math
// in: a rounding mode, and where the hardware has them, x86 flush-to-zero
// with denormals-are-zero and x87 precision control. The environment is per
// thread: each thread sets its own.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define VORN_FP_ENV_SSE 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define VORN_FP_ENV_X87 1
#endif

struct FpEnv {
  int rounding = FE_TONEAREST;
  bool ftz_daz = false;   // x86: flush-to-zero and denormals-are-zero
  int x87_precision = 0;  // i686: 24, 53 or 64 significant bits; 0 leaves it
  std::string name = "as started";

  // True when a directed mode meets x87 24-bit precision: a double-precision
  // _vorn_sqrt then itself rounds to 24 bits in that direction.
  [[nodiscard]] bool rounds_host_sqrt() const {
    return x87_precision == 24 && rounding != FE_TONEAREST;
  }
};

// The rounding modes this platform can set, by name.
struct RoundingMode {
  const char* name;
  int mode;
};
inline constexpr RoundingMode kRoundingModes[] = {
    {"nearest", FE_TONEAREST},
#if defined(FE_UPWARD)
    {"upward", FE_UPWARD},
#endif
#if defined(FE_DOWNWARD)
    {"downward", FE_DOWNWARD},
#endif
#if defined(FE_TOWARDZERO)
    {"toward-zero", FE_TOWARDZERO},
#endif
};

// Parses NAME[+NAME...]: a rounding mode, ftz-daz, x87-24, x87-53, x87-64.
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
#if defined(VORN_FP_ENV_SSE)
    if (word == "ftz-daz") {
      env.ftz_daz = known = true;
    }
#endif
#if defined(VORN_FP_ENV_X87)
    for (const int bits : {24, 53, 64}) {
      if (word == "x87-" + std::to_string(bits)) {
        env.x87_precision = bits;
        known = true;
      }
    }
#endif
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
  std::fesetenv(FE_DFL_ENV);
  std::fesetround(FE_TONEAREST);
#if defined(VORN_FP_ENV_SSE)
  _mm_setcsr(_mm_getcsr() & ~0x8040U);
#endif
}

// Sets env in this thread, over the default environment. False if the
// platform refuses the rounding mode (WebAssembly has only one).
inline bool set_fp_env(const FpEnv& env) {
  set_default_fp_env();
#if defined(VORN_FP_ENV_SSE)
  if (env.ftz_daz) {
    _mm_setcsr(_mm_getcsr() | 0x8040U);
  }
#endif
#if defined(VORN_FP_ENV_X87)
  if (env.x87_precision != 0) {
    std::uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    const std::uint16_t field = env.x87_precision == 24   ? 0x000
                                : env.x87_precision == 53 ? 0x200
                                                          : 0x300;
    control = static_cast<std::uint16_t>((control & ~0x300U) | field);
    __asm__ volatile("fldcw %0" : : "m"(control));
  }
#endif
  return std::fesetround(env.rounding) == 0;
}

// The control state of this thread's environment, without its status flags:
// the rounding mode, and the MXCSR and x87 control words where there are.
inline std::uint64_t fp_controls() {
  auto controls = static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::fegetround()));
#if defined(VORN_FP_ENV_SSE)
  controls |= std::uint64_t{_mm_getcsr() & ~0x3FU} << 32;
#endif
#if defined(VORN_FP_ENV_X87)
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  controls |= std::uint64_t{control} << 48;
#endif
  return controls;
}

// The environments of the tests: those of these that this platform can set.
inline std::vector<FpEnv> test_fp_envs() {
  std::vector<FpEnv> envs;
  for (const char* name : {"nearest", "upward", "downward", "toward-zero", "ftz-daz",
                           "downward+ftz-daz", "x87-24", "x87-53", "upward+x87-24"}) {
    FpEnv env;
    std::string bad;
    if (parse_fp_env(name, env, bad) && set_fp_env(env)) {
      envs.push_back(env);
    }
  }
  set_default_fp_env();
  return envs;
}
