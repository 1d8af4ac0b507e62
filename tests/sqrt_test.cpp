// SPDX-License-Identifier: MIT
// gl_sqrt over the stand-in _vorn_sqrt (correctly rounded, IEEE specials).
#include "vorn_math.h"

#include "bit_cast.h"
#include "fp_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

std::uint32_t bits(float x) { return vorn::bit_cast<std::uint32_t>(x); }
bool is_nan(float x) { return (bits(x) & 0x7FFFFFFFU) > 0x7F800000U; }

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  float x;
  std::uint32_t want;  // bit pattern of the result
};

constexpr Case kExact[] = {
    {4.0F, 0x40000000},       // 2.0, exactly
    {2.0F, 0x3FB504F3},       // nearest sqrt(2)
    {0.0F, 0x00000000},       // sqrt(+0) = +0
    {-0.0F, 0x80000000},      // sqrt(-0) = -0
    {kInf, 0x7F800000},       // sqrt(+inf) = +inf
    {0.25F, 0x3F000000},      // 0.5
    {0x1p-148F, 0x1A800000},  // subnormal argument: 2^-74
    {0x1p-149F, 0x1A3504F3},  // smallest subnormal: nearest 2^-74.5
    {0x1p126F, 0x5F000000},   // 2^63
};

// The stand-in rounds in the mode in force, gl_sqrt to nearest: the result
// is the round-to-nearest root in every environment (but where x87 24-bit
// precision makes the stand-in itself round to 24 bits in a directed mode).
TEST(GlSqrt, CorrectlyRoundedWithStandInInEveryEnvironment) {
  for (const FpEnv& env : test_fp_envs()) {
    if (env.rounds_host_sqrt()) {
      continue;
    }
    for (const Case& c : kExact) {
      set_fp_env(env);
      const float got = gl_sqrt(c.x);
      set_default_fp_env();
      EXPECT_EQ(bits(got), c.want) << std::hexfloat << "x = " << c.x << " in " << env.name;
    }
  }
}

TEST(GlSqrt, NaNForNaNAndNegativeArguments) {
  for (const float x : {kNaN, -kNaN, -1.0F, -kInf, -0x1p-149F, -4.0F}) {
    EXPECT_TRUE(is_nan(gl_sqrt(x))) << std::hexfloat << "x = " << x;
  }
}

}  // namespace
