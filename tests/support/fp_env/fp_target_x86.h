// SPDX-License-Identifier: MIT
// x86: MXCSR (SSE), where x86-64 computes, with its flush-to-zero and
// denormals-are-zero controls; the x87 unit, where i686 computes, with its
// precision control; and the flags and trap masks of both, read and written
// directly, as <cfenv>'s functions cost 25 times a call of gl_sqrt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bit_cast.h"
#include "fp_target.h"
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define VORN_FP_ENV_SSE 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define VORN_FP_ENV_X87 1
#endif
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define VORN_FP_ENV_X87_STATUS 1
#endif

namespace x86 {

constexpr unsigned kFtzDaz = 0x8040U;  // MXCSR's flush-to-zero and denormals-are-zero

#if defined(VORN_FP_ENV_X87)
inline std::uint16_t x87_control() {
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return control;
}
// The precision control field for 24, 53 or 64 bits.
constexpr unsigned x87_precision_field(int bits) {
  return bits == 24 ? 0x000 : bits == 53 ? 0x200 : 0x300;
}
#endif

#if defined(VORN_FP_ENV_X87_STATUS)
inline unsigned x87_status() {
  std::uint16_t status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return status & fp_flag::kAll;
}
#endif

}  // namespace x86

struct FpTarget : PortableTarget {
  static const char* parse_word(std::string_view word, FpEnv& env) {
#if defined(VORN_FP_ENV_SSE)
    if (word == "ftz-daz") {
      env.ftz_daz = true;
      return "flush-to-zero controls";
    }
#endif
#if defined(VORN_FP_ENV_X87)
    for (const int bits : {24, 53, 64}) {
      if (word == "x87-" + std::to_string(bits)) {
        env.x87_precision = bits;
        return "x87 precisions";
      }
    }
#else
    (void)env;
    (void)word;
#endif
    return nullptr;
  }

  static void clear_controls() {
#if defined(VORN_FP_ENV_SSE)
    _mm_setcsr(_mm_getcsr() & ~x86::kFtzDaz);
#endif
  }

  static void apply(const FpEnv& env) {
#if defined(VORN_FP_ENV_SSE)
    if (env.ftz_daz) {
      _mm_setcsr(_mm_getcsr() | x86::kFtzDaz);
    }
#endif
#if defined(VORN_FP_ENV_X87)
    if (env.x87_precision != 0) {
      auto control = x86::x87_control();
      control = static_cast<std::uint16_t>((control & ~0x300U) |
                                           x86::x87_precision_field(env.x87_precision));
      __asm__ volatile("fldcw %0" : : "m"(control));
    }
#else
    (void)env;
#endif
  }

  static std::uint64_t controls() {
    std::uint64_t controls = 0;
#if defined(VORN_FP_ENV_SSE)
    controls |= std::uint64_t{_mm_getcsr() & ~0x3FU} << 32;
#endif
#if defined(VORN_FP_ENV_X87)
    controls |= std::uint64_t{x86::x87_control()} << 48;
#endif
    return controls;
  }

  struct Reading {
    unsigned csr = 0;
    unsigned x87 = 0;
    std::uint64_t wide_third = 0;  // 1/3 in double, where x87 computes it
  };
  static Reading read() {
    Reading reading;
#if defined(VORN_FP_ENV_SSE)
    reading.csr = _mm_getcsr();
#endif
#if defined(VORN_FP_ENV_X87)
    reading.x87 = x86::x87_control();
    volatile double wide_one = 1.0;
    volatile double wide_three = 3.0;
    volatile double wide = wide_one / wide_three;
    reading.wide_third = vorn::bit_cast<std::uint64_t>(static_cast<double>(wide));
#endif
    return reading;
  }
  static void check(const FpEnv& env, const Reading& reading, std::string& problem) {
#if defined(VORN_FP_ENV_SSE)
    if (((reading.csr & x86::kFtzDaz) == x86::kFtzDaz) != env.ftz_daz) {
      fp_note(problem, "MXCSR's FTZ and DAZ read back otherwise");
    }
#endif
#if defined(VORN_FP_ENV_X87)
    if (env.x87_precision != 0) {
      if ((reading.x87 & 0x300U) != x86::x87_precision_field(env.x87_precision)) {
        fp_note(problem, "the x87 precision control reads back otherwise");
      }
      // 1/3 to 24 bits leaves the low 29 of a double's 52 fraction bits 0.
      if (((reading.wide_third & 0x1FFFFFFFU) == 0) != (env.x87_precision == 24)) {
        fp_note(problem, "1/3 is not rounded to that precision");
      }
    }
#endif
    (void)env;
    (void)reading;
    (void)problem;
  }

  static std::string flushing() {
#if defined(VORN_FP_ENV_SSE)
    const unsigned csr = _mm_getcsr();
    if ((csr & x86::kFtzDaz) != 0) {  // flush-to-zero, denormals-are-zero: a -ffast-math link
      return std::string(", flush-to-zero ") + ((csr & 0x8000U) != 0 ? "on" : "off") +
             ", denormals-are-zero " + ((csr & 0x0040U) != 0 ? "on" : "off");
    }
#endif
    return {};
  }

  // MXCSR where doubles are computed in SSE (x86-64), the x87 status word
  // where they are computed in x87 (i686); the other one is read once a
  // block of calls, and a flag in it counts for each call of the block.
  class FlagReader {
   public:
#if defined(VORN_FP_ENV_SSE)
    FlagReader() : clean_(_mm_getcsr() & ~fp_flag::kAll) {}
#endif
    void clear() const {
#if defined(__SSE2_MATH__)
      _mm_setcsr(clean_);
#elif defined(VORN_FP_ENV_X87_STATUS)
      __asm__ volatile("fnclex");
#else
      std::feclearexcept(FE_ALL_EXCEPT);
#endif
    }
    [[nodiscard]] unsigned read() const {
#if defined(__SSE2_MATH__)
      return _mm_getcsr() & fp_flag::kAll;
#elif defined(VORN_FP_ENV_X87_STATUS)
      return x86::x87_status();
#else
      return fe_flags();
#endif
    }
    [[nodiscard]] unsigned block() const {
      unsigned flags = 0;
#if defined(__SSE2_MATH__) && defined(VORN_FP_ENV_X87_STATUS)
      flags = x86::x87_status();
      __asm__ volatile("fnclex");
#elif defined(VORN_FP_ENV_SSE)
      flags = _mm_getcsr() & fp_flag::kAll;
      _mm_setcsr(clean_);
#endif
      return flags;
    }

   private:
#if defined(VORN_FP_ENV_SSE)
    unsigned clean_;  // MXCSR with its controls and no flag
#endif
  };

#if defined(VORN_FP_ENV_X87_STATUS)
  static constexpr bool kHasDenormalFlag = true;
#endif
  // Set but where denormals-are-zero reads such operands as zero; i686
  // computes in x87 registers, which have no such mode.
  static bool denormal_flag_set_by_hardware() {
#if defined(VORN_FP_ENV_SSE) && defined(__x86_64__)
    return (_mm_getcsr() & 0x0040U) == 0;
#elif defined(VORN_FP_ENV_X87_STATUS)
    return true;
#else
    return false;
#endif
  }

  // MXCSR's masks are bits 7 to 12, the x87 control word's bits 0 to 5, in
  // the order of the flags.
  static bool set_traps(unsigned flags) {
#if defined(VORN_FP_ENV_SSE)
    _mm_setcsr(((_mm_getcsr() & ~fp_flag::kAll) | 0x1F80U) & ~(flags << 7));
#endif
#if defined(VORN_FP_ENV_X87_STATUS)
    std::uint16_t control = 0;
    __asm__ volatile("fnclex\n\tfnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>((control | fp_flag::kAll) & ~flags);
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
    return true;
  }
};
