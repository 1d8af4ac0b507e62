// SPDX-License-Identifier: MIT
// gl_sqrt against a _vorn_sqrt of this test's own, which records what it is
// given and returns what the test sets: gl_sqrt must widen exactly, call
// once, test nothing, and narrow to nearest with ties to even.
#include "vorn_math.h"

#include "bit_cast.h"
#include "fp_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

int calls = 0;
double last_argument = 0.0;
double result = 0.0;

std::uint32_t bits(float x) { return vorn::bit_cast<std::uint32_t>(x); }
std::uint64_t bits(double x) { return vorn::bit_cast<std::uint64_t>(x); }

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

extern "C" double _vorn_sqrt(double x) {
  ++calls;
  last_argument = x;
  return result;
}

namespace {

struct Widening {
  float x;
  double want;  // the same value as a double, written out by hand
};

constexpr Widening kWidenings[] = {
    {2.0F, 2.0},
    {-1.0F, -1.0},  // negative: passed on, not tested
    {-0.0F, -0.0},
    {std::numeric_limits<float>::infinity(), kInf},
    {-std::numeric_limits<float>::infinity(), -kInf},
    {0x1.fffffep127F, 0x1.fffffep127},      // largest float
    {0x1p-126F, 0x1p-126},                  // smallest normal
    {0x1p-149F, 0x1p-149},                  // smallest subnormal
    {-0x1.fffffcp-127F, -0x1.fffffcp-127},  // largest subnormal, negative
    {0x1.8p-140F, 0x1.8p-140},
};

TEST(GlSqrtFake, WidensExactlyAndCallsOnceWithoutTesting) {
  result = 3.0;  // whatever comes back is narrowed and returned
  for (const Widening& w : kWidenings) {
    calls = 0;
    const float got = gl_sqrt(w.x);
    EXPECT_EQ(calls, 1) << std::hexfloat << "x = " << w.x;
    EXPECT_EQ(bits(last_argument), bits(w.want)) << std::hexfloat << "x = " << w.x;
    EXPECT_EQ(got, 3.0F) << std::hexfloat << "x = " << w.x;
  }
}

TEST(GlSqrtFake, NaNArgumentIsPassedOn) {
  result = -5.0;
  calls = 0;
  const float got = gl_sqrt(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(calls, 1);
  EXPECT_GT(bits(last_argument) & 0x7FFFFFFFFFFFFFFFU, bits(kInf)) << "not a NaN";
  EXPECT_EQ(got, -5.0F);
}

struct Narrowing {
  double returned;
  std::uint32_t want;
};

constexpr Narrowing kNarrowings[] = {
    // normal: halfway cases go to the even neighbour
    {0x1.000001p0, 0x3F800000},         // 1 + 2^-24: down to 1.0
    {0x1.000003p0, 0x3F800002},         // 1 + 3 * 2^-24: up to even
    {0x1.0000010000001p0, 0x3F800001},  // just above halfway: up
    {0x1.0000030000000p0, 0x3F800002},
    {-0x1.000001p0, 0xBF800000},
    // overflow: halfway between the largest float and 2^128 rounds to inf
    {0x1.ffffffp127, 0x7F800000},
    {0x1.fffffefffffffp127, 0x7F7FFFFF},
    {kInf, 0x7F800000},
    {-kInf, 0xFF800000},
    {1e39, 0x7F800000},  // far past the float range: infinity, no pattern beyond it
    {-1e300, 0xFF800000},
    {0x1.fffffffffffffp1023, 0x7F800000},
    // subnormal results, in units of 2^-149
    {0x1p-150, 0x00000000},                // halfway 0 and 1: 0
    {0x1.0000000000001p-150, 0x00000001},  // above halfway: 1
    {0x1.8p-149, 0x00000002},              // 1.5: up to 2
    {0x1.4p-148, 0x00000002},              // 2.5: down to 2
    {0x1.cp-148, 0x00000004},              // 3.5: up to 4
    {-0x1.8p-149, 0x80000002},
    {0x1.fffffep-127, 0x00800000},  // halfway to 2^-126: up, a normal
    {0x1.fffffdp-127, 0x007FFFFF},
    {0x1.234p-134, 0x000091A0},  // exact subnormal
    {0x1p-1074, 0x00000000},     // double subnormal
    {-0x1p-1074, 0x80000000},
    {0.0, 0x00000000},
    {-0.0, 0x80000000},
};

// In every rounding mode, with flush-to-zero and x87 precision control too:
// the narrowing is to nearest, and the environment is left as it was.
TEST(GlSqrtFake, NarrowsToNearestTiesToEvenInEveryEnvironment) {
  for (const FpEnv& env : test_fp_envs()) {
    for (const Narrowing& n : kNarrowings) {
      result = n.returned;
      set_fp_env(env);
      const std::uint64_t controls = fp_controls();
      const float got = gl_sqrt(1.0F);
      const bool kept = fp_controls() == controls;
      set_default_fp_env();
      EXPECT_EQ(bits(got), n.want)
          << std::hexfloat << "returned " << n.returned << " in " << env.name;
      EXPECT_TRUE(kept) << "the environment changed in " << env.name;
    }
  }
}

// Every NaN comes back a NaN (its sign is the hardware's: legacy MIPS
// gives its default NaN for any): the quiet one, and those whose
// payload lies only in the 29 low bits that narrowing drops (which PA-RISC's
// hardware narrows to infinity), quiet or signaling on either convention.
TEST(GlSqrtFake, NaNResultStaysNaNInEveryEnvironment) {
  const double nans[] = {std::numeric_limits<double>::quiet_NaN(),
                         vorn::bit_cast<double>(std::uint64_t{0x7FF0000004002000}),
                         vorn::bit_cast<double>(std::uint64_t{0xFFF0000000000001}),
                         vorn::bit_cast<double>(std::uint64_t{0x7FF8000000000001}),
                         vorn::bit_cast<double>(std::uint64_t{0xFFF800001FFFFFFF})};
  for (const FpEnv& env : test_fp_envs()) {
    for (const double nan : nans) {
      result = nan;
      set_fp_env(env);
      const std::uint32_t got = bits(gl_sqrt(1.0F));
      set_default_fp_env();
      EXPECT_GT(got & 0x7FFFFFFFU, 0x7F800000U)
          << std::hex << "returned 0x" << bits(nan) << " in " << env.name << ": not a NaN";
    }
  }
}

}  // namespace
