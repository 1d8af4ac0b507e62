// SPDX-License-Identifier: MIT
// Floating-point environments that the tests and the verifier run vorn_math
// in: a rounding mode, and where the hardware has them, x86 flush-to-zero
// with denormals-are-zero, ARM flush-to-zero and x87 precision control. The
// environment is per thread: each thread sets its own. A control that a
// platform accepts but ignores (soft-float arithmetic, an emulator) is found
// by probing it, not by trusting a return code.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bit_cast.h"
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define VORN_FP_ENV_SSE 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define VORN_FP_ENV_X87 1
#endif
// ARM's flush-to-zero bit, FZ (bit 24) of FPCR on aarch64 and of FPSCR on
// 32-bit ARM with a floating-point unit (not with the soft-float ABI).
#if defined(__GNUC__) && \
    (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)))
#define VORN_FP_ENV_ARM_FZ 1
#endif

struct FpEnv {
  int rounding = FE_TONEAREST;
  bool ftz_daz = false;   // x86: flush-to-zero and denormals-are-zero
  bool arm_fz = false;    // ARM: flush-to-zero, for operands and results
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

#if defined(VORN_FP_ENV_ARM_FZ)
constexpr unsigned kArmFz = 1U << 24;
inline unsigned arm_fp_control() {
#if defined(__aarch64__)
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return static_cast<unsigned>(fpcr);
#else
  unsigned fpscr = 0;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  return fpscr;
#endif
}
inline void set_arm_fp_control(unsigned value) {
#if defined(__aarch64__)
  const std::uint64_t fpcr = value;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#else
  __asm__ volatile("vmsr fpscr, %0" : : "r"(value));
#endif
}
#endif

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
#if defined(VORN_FP_ENV_SSE)
    if (word == "ftz-daz") {
      env.ftz_daz = known = true;
    }
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
    if (word == "arm-fz") {
      env.arm_fz = known = true;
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
#if defined(VORN_FP_ENV_ARM_FZ)
  set_arm_fp_control(arm_fp_control() & ~kArmFz);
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
#if defined(VORN_FP_ENV_ARM_FZ)
  if (env.arm_fz) {
    set_arm_fp_control(arm_fp_control() | kArmFz);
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
// the rounding mode, and the MXCSR, x87 or ARM control words where there are.
inline std::uint64_t fp_controls() {
  auto controls = static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::fegetround()));
#if defined(VORN_FP_ENV_SSE)
  controls |= std::uint64_t{_mm_getcsr() & ~0x3FU} << 32;
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  // FPSCR's controls, without its flags (bits 0-7 and 27-31); FPCR has none.
  controls |= std::uint64_t{arm_fp_control() & 0x07FFFF00U} << 32;
#endif
#if defined(VORN_FP_ENV_X87)
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  controls |= std::uint64_t{control} << 48;
#endif
  return controls;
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
  auto note = [&problem](const std::string& text) {
    problem += (problem.empty() ? "" : "; ") + text;
  };
  auto bits = [](float f) { return vorn::bit_cast<std::uint32_t>(f); };

  if (!set_fp_env(env)) {
    note("fesetround() refuses the rounding mode");
  }
  const int mode_read = std::fegetround();
  // Stored to volatile, so that no step moves past the return to default.
  volatile float positive = one / three;
  volatile float negative = -one / three;
  volatile float product = tiny * half;  // a subnormal, or 0 where results flush
#if defined(VORN_FP_ENV_SSE)
  const unsigned csr = _mm_getcsr();
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  const unsigned arm = arm_fp_control();
#endif
#if defined(VORN_FP_ENV_X87)
  std::uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  volatile double wide_one = 1.0;
  volatile double wide_three = 3.0;
  volatile double wide = wide_one / wide_three;
#endif
  set_default_fp_env();

  const Quotients want = quotients_in(env.rounding);
  if (mode_read != env.rounding) {
    note("the rounding mode reads back as another");
  }
  if (bits(positive) != want.positive || bits(negative) != want.negative) {
    note("1/3 and -1/3 do not round in that mode");
  }
  const bool flushes = env.ftz_daz || env.arm_fz;
  if ((bits(product) == 0) != flushes) {
    note(flushes ? "a subnormal result is not flushed to zero" : "a subnormal result flushes");
  }
#if defined(VORN_FP_ENV_SSE)
  if (((csr & 0x8040U) == 0x8040U) != env.ftz_daz) {
    note("MXCSR's FTZ and DAZ read back otherwise");
  }
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  if (((arm & kArmFz) != 0) != env.arm_fz) {
    note("the FZ bit reads back otherwise");
  }
#endif
#if defined(VORN_FP_ENV_X87)
  if (env.x87_precision != 0) {
    const unsigned field = env.x87_precision == 24   ? 0x000
                           : env.x87_precision == 53 ? 0x200
                                                     : 0x300;
    if ((x87 & 0x300U) != field) {
      note("the x87 precision control reads back otherwise");
    }
    // 1/3 to 24 bits leaves the low 29 of a double's 52 fraction bits 0.
    const auto wide_bits = vorn::bit_cast<std::uint64_t>(static_cast<double>(wide));
    if (((wide_bits & 0x1FFFFFFFU) == 0) != (env.x87_precision == 24)) {
      note("1/3 is not rounded to that precision");
    }
  }
#endif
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
