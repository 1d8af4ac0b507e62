// SPDX-License-Identifier: MIT
// Single-precision square root over the host's double-precision _vorn_sqrt.
#include "vorn_math.h"

#include <cstdint>
#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

#include "bit_cast.h"

namespace {

// Both conversions give the same bits under any floating-point environment
// the host runs in: any rounding mode, flush-to-zero and denormals-are-zero
// (x86 programs linked with -ffast-math), x87 precision control. Widening is
// exact, and the arguments that would meet a subnormal take a path on which
// the hardware reads only normal numbers; narrowing is integer arithmetic.
// On x86-64 they serve every environment but the default one, where the
// hardware's own conversions are exact.

// Subnormal or zero x = mantissa * 2^-149, exactly.
[[gnu::noinline, gnu::cold]] double widen_tiny(std::uint32_t bits) {
  const double magnitude = static_cast<double>(bits & 0x007FFFFFU) * 0x1p-149;
  return (bits >> 31) != 0 ? -magnitude : magnitude;
}

// Exact, without leaving the floating-point registers on the common path:
// only zero, or a subnormal x that denormals-are-zero reads as zero, widens
// to zero.
double widen(float x) {
  const auto wide = static_cast<double>(x);
  if (wide == 0.0) [[unlikely]] {
    return widen_tiny(vorn::bit_cast<std::uint32_t>(x));
  }
  return wide;  // normal, subnormal, infinite or NaN
}

// 0 < |x| < 2^-126: a subnormal float or zero. |x| / 2^-149 rounded to an
// integer, ties to even, is the result's bit pattern (2^23 being 2^-126).
[[gnu::noinline, gnu::cold]] std::uint32_t narrow_tiny(std::uint64_t magnitude) {
  const auto exponent = static_cast<int>(magnitude >> 52);
  std::uint64_t mantissa = magnitude & 0x000FFFFFFFFFFFFFU;
  if (exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
  }
  // |x| = mantissa * 2^(max(exponent, 1) - 1075) = (mantissa >> shift) * 2^-149
  const int shift = 926 - (exponent != 0 ? exponent : 1);  // 30 or more
  if (shift > 53) {
    return 0;  // below half of 2^-149: mantissa < 2^53
  }
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t rest = mantissa & ((half << 1) - 1);
  auto pattern = static_cast<std::uint32_t>(mantissa >> shift);
  if (rest > half || (rest == half && (pattern & 1U) != 0)) {
    ++pattern;  // may carry into 2^-126, the smallest normal: still right
  }
  return pattern;
}

// Drops 29 of the 52 mantissa bits of a double's bits, to nearest, ties to
// even (a carry runs into the exponent), and rebiases the exponent from 1023
// to 127: the bits of the nearest float where that is a positive normal one.
constexpr std::uint64_t round_to_float_bits(std::uint64_t bits) {
  return ((bits + 0x0FFFFFFFU + ((bits >> 29) & 1U)) >> 29) - (std::uint64_t{1023 - 127} << 23);
}

constexpr std::uint64_t kFloatMinNormal = 0x00800000U;
constexpr std::uint64_t kFloatInfinity = 0x7F800000U;

// Everything but a positive normal result: the sign, zero, the subnormal
// range, overflow, infinity and NaN.
[[gnu::noinline, gnu::cold]] float narrow_other(double x) {
  const auto bits = vorn::bit_cast<std::uint64_t>(x);
  const auto sign = static_cast<std::uint32_t>(bits >> 32) & 0x80000000U;
  const std::uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFU;
  if (magnitude >= 0x7FF0000000000000U || magnitude == 0) {
    return static_cast<float>(x);  // infinite, NaN or zero: exact in any mode
  }
  if (magnitude < 0x3810000000000000U) {  // below 2^-126
    return vorn::bit_cast<float>(sign | narrow_tiny(magnitude));
  }
  const std::uint64_t pattern = round_to_float_bits(magnitude);
  return vorn::bit_cast<float>(
      sign | static_cast<std::uint32_t>(pattern < kFloatInfinity ? pattern : kFloatInfinity));
}

float narrow(double x) {
  // Negative, tiny and too large x all fall outside the range.
  const std::uint64_t pattern = round_to_float_bits(vorn::bit_cast<std::uint64_t>(x));
  if (pattern - kFloatMinNormal < kFloatInfinity - kFloatMinNormal) [[likely]] {
    return vorn::bit_cast<float>(static_cast<std::uint32_t>(pattern));
  }
  return narrow_other(x);
}

// Exact in any environment: the widening and narrowing above.
float gl_sqrt_exactly(float x) { return narrow(_vorn_sqrt(widen(x))); }

#if defined(__x86_64__) && defined(__GNUC__)

// Whether the environment in force is the default one, to nearest without
// flush-to-zero or denormals-are-zero, where the hardware's conversions are
// exact and to nearest. Asked of the arithmetic itself, in one addition,
// rather than of MXCSR, which is slower to read: 1 + 0.75 ulp and
// -1 - 0.75 ulp both round away from zero only to nearest, and the smallest
// subnormal plus zero stays itself only without flushing. The bits are
// compared as integers, which denormals-are-zero cannot read as zero.
bool default_environment() {
  using Floats = float __attribute__((vector_size(16)));
  Floats operands = {1.0F, -1.0F, 0x1p-149F, 0.0F};
  __asm__ volatile("" : "+x"(operands));  // added at run time, in the mode in force
  const Floats sums = operands + Floats{0x1.8p-24F, -0x1.8p-24F, 0.0F, 0.0F};
  const __m128i want = _mm_setr_epi32(0x3F800001, static_cast<int>(0xBF800001U), 1, 0);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(vorn::bit_cast<__m128i>(sums), want)) == 0xFFFF;
}

[[gnu::noinline]] float gl_sqrt_in_other_environments(float x) { return gl_sqrt_exactly(x); }

}  // namespace

// In the default environment the plain form is exact: one test more.
float gl_sqrt(float x) {
  if (default_environment()) [[likely]] {
    return static_cast<float>(_vorn_sqrt(static_cast<double>(x)));
  }
  return gl_sqrt_in_other_environments(x);
}

#else

}  // namespace

float gl_sqrt(float x) { return gl_sqrt_exactly(x); }

#endif
