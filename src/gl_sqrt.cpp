// Single-precision square root over the host's double-precision _vorn_sqrt.
#include "vorn_math.h"

#include "bit_cast.h"

#include <cstdint>

namespace {

// Both conversions are exact by value even where the host runs with
// denormals-are-zero and flush-to-zero (x86 programs linked with -ffast-math
// do): the cases that meet a subnormal float take a path on which the
// hardware reads and writes only normal numbers.

// Subnormal or zero x = mantissa * 2^-149, exactly.
[[gnu::noinline, gnu::cold]] double widen_tiny(std::uint32_t bits) {
  const double magnitude = static_cast<double>(bits & 0x007FFFFFU) * 0x1p-149;
  return (bits >> 31) != 0 ? -magnitude : magnitude;
}

// 0 < |x| < 2^-126: |x| / 2^-149 rounded to an integer, ties to even, is the
// float's bit pattern (2^23 being 2^-126 itself). The scaling is exact, and
// so are the truncation and the remainder below 2^23.
[[gnu::noinline, gnu::cold]] float narrow_tiny(std::uint64_t bits) {
  const double scaled = vorn::bit_cast<double>(bits & 0x7FFFFFFFFFFFFFFFU) * 0x1p149;
  auto pattern = static_cast<std::uint32_t>(scaled);
  const double rest = scaled - static_cast<double>(pattern);
  if (rest > 0.5 || (rest == 0.5 && (pattern & 1U) != 0)) {
    ++pattern;
  }
  const auto sign = static_cast<std::uint32_t>(bits >> 32) & 0x80000000U;
  return vorn::bit_cast<float>(sign | pattern);
}

double widen(float x) {
  const auto bits = vorn::bit_cast<std::uint32_t>(x);
  if ((bits & 0x7F800000U) == 0) [[unlikely]] {
    return widen_tiny(bits);
  }
  return static_cast<double>(x);  // normal, infinite or NaN
}

float narrow(double x) {
  const auto bits = vorn::bit_cast<std::uint64_t>(x);
  constexpr std::uint64_t float_min_normal = 0x3810000000000000U;  // 2^-126
  if ((bits & 0x7FFFFFFFFFFFFFFFU) - 1 < float_min_normal - 1) [[unlikely]] {
    return narrow_tiny(bits);
  }
  return static_cast<float>(x);  // normal, overflow, zero, infinite or NaN
}

}  // namespace

float gl_sqrt(float x) { return narrow(_vorn_sqrt(widen(x))); }
