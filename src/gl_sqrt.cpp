// SPDX-License-Identifier: MIT
// Single-precision square root over the host's double-precision _vorn_sqrt.
#include "vorn_math.h"

#include <cstdint>

#include "bit_cast.h"

namespace {

// gl_sqrt is the plain form, (float)_vorn_sqrt((double)x), with both
// conversions done by the hardware: it raises the floating-point flags the
// plain form raises, and traps where it traps. Only where the environment in
// force makes a conversion other than exact and to nearest (a directed
// rounding mode, flush-to-zero, denormals-are-zero, x87 precision control)
// is the result mended, in integer arithmetic, which raises nothing.

// Zero or subnormal x. The hardware's widening, for the flags it raises (on
// x86 a subnormal sets the denormal flag), and where denormals-are-zero (x86)
// or flush-to-zero (ARM) reads a subnormal x as zero, x = mantissa * 2^-149.
[[gnu::noinline, gnu::cold]] double widen_tiny(float x) {
  const auto wide = static_cast<double>(x);
  const auto bits = vorn::bit_cast<std::uint32_t>(x);
  if (wide != 0.0 || (bits & 0x007FFFFFU) == 0) {
    return wide;
  }
  const double magnitude = static_cast<double>(bits & 0x007FFFFFU) * 0x1p-149;
  return (bits >> 31) != 0 ? -magnitude : magnitude;
}

// The plain widening: exact, but for the subnormal x that some environments
// read as zero.
double widen(float x) {
  if ((vorn::bit_cast<std::uint32_t>(x) & 0x7F800000U) == 0) [[unlikely]] {
    return widen_tiny(x);  // zero or subnormal
  }
  return static_cast<double>(x);  // normal, infinite or NaN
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

constexpr std::uint64_t kFloatInfinity = 0x7F800000U;

// What the hardware's narrowing does not give to nearest here (a directed
// rounding mode, a tie), and everything but a positive normal result: the
// sign, zero, the subnormal range, overflow, infinity and NaN.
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

// The bits of the double equal to a positive normal float; any other float
// maps to bits far from those of any double near a normal float.
constexpr std::uint64_t widened_bits(std::uint32_t bits) {
  return (std::uint64_t{bits - 0x00800000U} << 29) + (std::uint64_t{1023 - 126} << 52);
}

// The plain narrowing where it is to nearest: always in the default
// environment, and wherever it is exact. It is, when x lies less than half
// the float's place from it: less than 2^28 places of a double, on either
// side of a power of two. Ties, subnormal and zero results are left to
// narrow_other. The test is integer arithmetic, off the result's own path.
float narrow(double x) {
  const auto plain = static_cast<float>(x);
  const std::uint64_t places =
      vorn::bit_cast<std::uint64_t>(x) - widened_bits(vorn::bit_cast<std::uint32_t>(plain));
  if (places + 0x0FFFFFFFU < 0x1FFFFFFFU) [[likely]] {  // -2^28 < places < 2^28
    return plain;
  }
  return narrow_other(x);
}

}  // namespace

float gl_sqrt(float x) { return narrow(_vorn_sqrt(widen(x))); }
