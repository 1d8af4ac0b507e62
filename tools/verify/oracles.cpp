// SPDX-License-Identifier: MIT
// The oracles that run once an input at most (the per-block ones are
// inline in oracles.h), in integer arithmetic.
#include "oracles.h"

#include <bit>
#include <cstdint>

#include "bit_cast.h"
#include "fp_env.h"

namespace verify {

// The test correct_root searches with: whether x lies below the midpoint between r and the next
// float up. A d under 24 counts as below without comparing, which moves the search to smaller
// roots.
bool below_upper_midpoint(const Scaled& x, std::uint32_t r) {
  const Offset o = offset(x, r);
  return o.d < 24 || (in_range(o) && o.difference < 4 * o.m);
}

bool is_correct_root(const Scaled& x, std::uint32_t r) {
  // One unsigned comparison for both ends: patterns below 0x00800000 wrap to large values, and
  // +inf gives exactly 0x7F000000, so both fail.
  const bool normal = r - 0x00800000U < 0x7F000000U;
  const Offset o = offset(x, r);
  // An exact root has difference -1. Below a power of two floats lie twice as close, so the lower
  // midpoint is nearer: -2m instead of 1 - 4m.
  const std::int64_t lowest = power_above(r) ? -2 * o.m : 1 - 4 * o.m;
  return normal && in_range(o) && o.difference >= lowest && o.difference < 4 * o.m;
}

std::uint32_t correct_root(std::uint32_t x) {
  if (x == 0) {
    return 0;
  }
  const Scaled value = scaled(x);
  std::uint32_t low = 0x00800000U;
  std::uint32_t high = 0x7F7FFFFFU;
  // Positive floats order like their bits, so this bisects for the smallest root whose upper
  // midpoint is above x.
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (below_upper_midpoint(value, mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

bool is_nearest_quotient(std::uint32_t i, std::uint32_t bits) {
  if (i == 0) {
    return bits == 0;
  }
  // The sign bit stays in, so a negative value gives at least 256 and is refused.
  const auto exponent = static_cast<int>(bits >> 23);
  if (exponent < 127 - 9 || exponent > 127) {  // 1/255 > 2^-8
    return false;
  }
  const std::int64_t significand = std::int64_t{bits & 0x007FFFFFU} | (std::int64_t{1} << 23);
  const int shift = 127 + 23 - exponent;  // value = significand * 2^-shift
  // The error in units of 1/255 of the last place. For i = 1, significand 8421505 and shift 31
  // give 127, and 2 * 127 < 255 passes; 8421504 gives -128 and fails.
  const std::int64_t difference = 255 * significand - (std::int64_t{i} << shift);
  const bool power_above = significand == (std::int64_t{1} << 23) && difference > 0;
  return (power_above ? 4 : 2) * (difference < 0 ? -difference : difference) < 255;
}

// Supplies only the wanted value that check_table reports; is_nearest_quotient decides.
std::uint32_t quotient_bits(std::uint32_t i) {
  return vorn::bit_cast<std::uint32_t>(static_cast<float>(static_cast<double>(i) / 255.0));
}

}  // namespace verify
