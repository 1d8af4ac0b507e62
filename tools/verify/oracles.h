// SPDX-License-Identifier: MIT
// The oracles, in integer arithmetic: they take no square root and do no
// floating-point operation on what they judge, so they share no code or
// hardware path with the module.
#pragma once

#include <bit>
#include <cstdint>

#include "bit_cast.h"
#include "fp_env.h"

namespace verify {

// The exact value of a finite float >= 0 from its bits, for the failure
// lines and _vorn_sqrt's own argument. A normal float widens exactly even
// under denormals-are-zero; a subnormal one is built by integer arithmetic.
inline double exact(std::uint32_t bits) {
  if (bits >= 0x00800000U) {
    return static_cast<double>(vorn::bit_cast<float>(bits));
  }
  if (bits == 0) {
    return 0.0;
  }
  const int top = static_cast<int>(std::bit_width(bits)) - 1;  // subnormal: bits * 2^-149
  return vorn::bit_cast<double>(std::uint64_t(top + 874) << 52 | std::uint64_t{bits ^ (1U << top)}
                                                                     << (52 - top));
}

// A finite float x > 0 as m * 2^e, m in [2^23, 2^24): integers only.
struct Scaled {
  std::uint64_t m;
  int e;
};
// Under an emulator a call or a branch costs as much as the arithmetic: what
// the checks do an input is inlined, and branch-free where it can be.
[[gnu::always_inline]] inline Scaled scaled_normal(std::uint32_t bits) {
  return {std::uint64_t{(bits & 0x007FFFFFU) | 0x00800000U}, static_cast<int>(bits >> 23) - 150};
}
inline Scaled scaled(std::uint32_t bits) {
  if (bits >= 0x00800000U) {
    return scaled_normal(bits);
  }
  const int shift = 24 - static_cast<int>(std::bit_width(bits));  // subnormal: bits * 2^-149
  return {std::uint64_t{bits} << shift, -149 - shift};
}

// Where a normal float r = m * 2^e (m in [2^23, 2^24)) stands to the square
// root of a finite float x > 0, in integers: the sign of x against the
// squares of the midpoints around r, (m - 1/2) * 2^e (m - 1/4 just above a
// power of two, where the place below is half as wide) and (m + 1/2) * 2^e.
// With Q = 4x / 2^2e = x.m * 2^d and D = Q - 4m^2 - 1, r is the correctly
// rounded root if and only if -4m < D < 4m (-2m <= D above a power of two).
// Q is an integer below 2^51 where r is near the root (24 <= d <= 27);
// elsewhere r is too far off. Equality cannot occur: Q is a multiple of
// 2^24, and a midpoint's square, in these units, odd or not an integer.
struct Offset {
  std::int64_t m;           // the root's significand
  int d;                    // Q = x.m * 2^d
  std::int64_t difference;  // D, where 24 <= d <= 27
};
[[gnu::always_inline]] inline Offset offset(const Scaled& x, std::uint32_t r) {
  const Scaled root = scaled_normal(r);
  const int d = x.e - 2 * root.e + 2;
  // Unsigned, as out of range it wraps: D is only read in range.
  const std::uint64_t q = x.m << (static_cast<unsigned>(d) & 63U);
  return {static_cast<std::int64_t>(root.m), d,
          static_cast<std::int64_t>(q - 4 * root.m * root.m - 1)};
}
[[gnu::always_inline]] inline bool in_range(const Offset& o) {
  return static_cast<unsigned>(o.d - 24) <= 3;
}
[[gnu::always_inline]] inline bool power_above(std::uint32_t r) {
  return (r & 0x007FFFFFU) == 0 && r > 0x00800000U;
}

// Whether x lies below the square of the midpoint above r.
bool below_upper_midpoint(const Scaled& x, std::uint32_t r);

// Whether r, a float's bits, is the correctly rounded square root of the
// float x > 0. No square root is taken and no floating-point operation done.
// A root lies in [2^-74.5, 2^64], so r must be a normal float.
bool is_correct_root(const Scaled& x, std::uint32_t r);

// The correctly rounded root of x >= 0, by bisection on the same test.
std::uint32_t correct_root(std::uint32_t x);

// Whether the float with these bits is the float nearest i / 255, by integer
// multiplication: its distance from i / 255 is under half of its last place
// (of the last place below, where it is a power of two and above i / 255).
bool is_nearest_quotient(std::uint32_t i, std::uint32_t bits);

// For the failure lines only: the double quotient rounded to float.
std::uint32_t quotient_bits(std::uint32_t i);

// The flags the plain form (float)_vorn_sqrt((double)x) raises over a
// correctly rounded _vorn_sqrt, as IEEE requires them, from the bits of x and
// of its root, in integers: invalid for x < 0 and a signaling NaN, inexact
// where the root is not exact (it is where root * root == x), and, where
// the hardware reports it, denormal for a subnormal x. Narrowing adds
// nothing: a root that the double holds exactly is a float.
inline unsigned plain_flags(std::uint32_t x, std::uint32_t root, bool denormal_flag) {
  const std::uint32_t magnitude = x & 0x7FFFFFFFU;
  if (magnitude > 0x7F800000U) {
    return is_signaling_nan(x) ? fp_flag::kInvalid : 0U;  // by the target's convention
  }
  unsigned flags =
      denormal_flag && magnitude != 0 && magnitude < 0x00800000U ? fp_flag::kDenormal : 0U;
  if (magnitude == 0 || x == 0x7F800000U) {
    return flags;  // +-0, +inf: exact
  }
  if ((x >> 31) != 0) {
    return flags | fp_flag::kInvalid;
  }
  const bool normal_root = root - 0x00800000U < 0x7F000000U;
  const Offset o = offset(scaled(x), root);
  const bool exact_root = normal_root && in_range(o) && o.difference == -1;  // Q == 4m^2
  return flags | (exact_root ? 0U : fp_flag::kInexact);
}

}  // namespace verify
