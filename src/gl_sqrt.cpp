// Single-precision square root over the host's double-precision _vorn_sqrt.
#include "vorn_math.h"

#include <bit>
#include <cstdint>

namespace {

// Both conversions are exact by value even where the host runs with
// denormals-are-zero and flush-to-zero (x86 programs linked with
// -ffast-math do): the cases that would meet a subnormal float are done
// on values the hardware reads and writes as normal numbers.

double widen(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t mantissa = bits & 0x007FFFFFU;
  if ((bits & 0x7F800000U) != 0 || mantissa == 0) {
    return static_cast<double>(x);  // normal, zero, infinite or NaN
  }
  // subnormal x = mantissa * 2^-149, exactly
  const double magnitude = static_cast<double>(mantissa) * 0x1p-149;
  return (bits >> 31) != 0 ? -magnitude : magnitude;
}

float narrow(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t magnitude_bits = bits & 0x7FFFFFFFFFFFFFFFU;
  constexpr std::uint64_t float_min_normal = 0x3810000000000000U;  // 2^-126
  if (magnitude_bits >= float_min_normal || magnitude_bits == 0) {
    return static_cast<float>(x);  // normal, overflow, zero, infinite or NaN
  }
  // |x| < 2^-126: |x| / 2^-149 rounded to an integer, ties to even, is the
  // float's bit pattern (2^23 being 2^-126 itself). Scaling is exact, and
  // truncation and the remainder are exact below 2^23.
  const double scaled = std::bit_cast<double>(magnitude_bits) * 0x1p149;
  auto pattern = static_cast<std::uint32_t>(scaled);
  const double rest = scaled - static_cast<double>(pattern);
  if (rest > 0.5 || (rest == 0.5 && (pattern & 1U) != 0)) {
    ++pattern;
  }
  const auto sign = static_cast<std::uint32_t>(bits >> 32) & 0x80000000U;
  return std::bit_cast<float>(sign | pattern);
}

}  // namespace

float gl_sqrt(float x) { return narrow(_vorn_sqrt(widen(x))); }
