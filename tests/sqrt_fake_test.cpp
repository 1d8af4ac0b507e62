// SPDX-License-Identifier: MIT
// gl_sqrt against a _vorn_sqrt of this test's own, which records what it is
// given and returns what the test sets: gl_sqrt must widen exactly, call
// once, test nothing, and narrow to nearest with ties to even.
#include "vorn_math.h"

#include "bit_cast.h"
#include "fp_env.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && defined(__i386__) && !defined(__SSE2_MATH__) && defined(__ELF__)
// An x87 host's _vorn_sqrt returns st(0) as its arithmetic left it, which
// may hold more than a double: so this one returns a long double.
#define X87_HOST 1
using Returned = long double;
extern "C" long double fake_vorn_sqrt(double x) __asm__("_vorn_sqrt");
#else
using Returned = double;
#define fake_vorn_sqrt _vorn_sqrt
#endif

namespace {

int calls = 0;
double last_argument = 0.0;
Returned result = 0.0;

std::uint32_t bits(float x) { return vorn::bit_cast<std::uint32_t>(x); }
std::uint64_t bits(double x) { return vorn::bit_cast<std::uint64_t>(x); }

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

extern "C" Returned fake_vorn_sqrt(double x) {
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
// each returned value's narrowing is to nearest, and the environment is
// left as it was.
template <typename Table>
void expect_nearest_in_every_environment(const Table& table) {
  for (const FpEnv& env : test_fp_envs()) {
    for (const auto& n : table) {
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

TEST(GlSqrtFake, NarrowsToNearestTiesToEvenInEveryEnvironment) {
  expect_nearest_in_every_environment(kNarrowings);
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

#if defined(X87_HOST)
// st(0) as an x87 host may leave it: SIGN_EXPONENT, then the 64-bit
// mantissa whose top bit is the integer bit.
long double extended(std::uint16_t sign_exponent, std::uint64_t mantissa) {
  long double x = 0.0L;
  std::memcpy(&x, &mantissa, sizeof mantissa);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + sizeof mantissa, &sign_exponent,
              sizeof sign_exponent);
  return x;
}

struct ExtendedNarrowing {
  long double returned;
  std::uint32_t want;  // narrowed once from all of st(0), to nearest
  int flags;           // what the plain form raises, in the default environment
};

// Near a tie by less than a double's place: a double rounded off st(0)
// first would be the tie itself, and go to the even float.
const ExtendedNarrowing kExtendedNarrowings[] = {
    {0x1.000001000000001p0L, 0x3F800001, FE_INEXACT},   // above halfway: up
    {0x1.000002fffffffffep0L, 0x3F800001, FE_INEXACT},  // below halfway: down
    {0x1.000003p0L, 0x3F800002, FE_INEXACT},            // halfway: to even
    {0x1.fffffffffffffffep0L, 0x40000000, FE_INEXACT},  // up to a power of two
    {0x1.ffffff000000001p127L, 0x7F800000, FE_OVERFLOW | FE_INEXACT},
    {0x1.fffffefffffffffep127L, 0x7F7FFFFF, FE_INEXACT},
    {0x1p16000L, 0x7F800000, FE_OVERFLOW | FE_INEXACT},  // beyond a double
    {0x1.000000000000002p-150L, 0x00000001, FE_UNDERFLOW | FE_INEXACT},
    {0x1.7ffffffffffffffep-149L, 0x00000001, FE_UNDERFLOW | FE_INEXACT},
    {0x1.8p-149L, 0x00000002, FE_UNDERFLOW | FE_INEXACT},
    {0x1p-16000L, 0x00000000, FE_UNDERFLOW | FE_INEXACT},
    {-0x1p-16000L, 0x80000000, FE_UNDERFLOW | FE_INEXACT},
    {extended(0x0000, 1), 0x00000000, FE_UNDERFLOW | FE_INEXACT},                       // denormal
    {extended(0x0000, std::uint64_t{1} << 63), 0x00000000, FE_UNDERFLOW | FE_INEXACT},  // pseudo
    {0x1.5p0L, 0x3FA80000, 0},                                                          // exact
};

TEST(GlSqrtFake, NarrowsAllOfAnX87ResultOnceInEveryEnvironment) {
  expect_nearest_in_every_environment(kExtendedNarrowings);
}

TEST(GlSqrtFake, RaisesThePlainFormsFlagsForAnX87Result) {
  for (const ExtendedNarrowing& n : kExtendedNarrowings) {
    result = n.returned;
    std::feclearexcept(FE_ALL_EXCEPT);
    static_cast<void>(gl_sqrt(1.0F));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), n.flags)
        << std::hexfloat << "returned " << n.returned;
  }
}

// The encodings the x87 rejects as invalid give its NaN, as the plain
// form's narrowing does; a NaN's payload in the low bits keeps it a NaN.
TEST(GlSqrtFake, X87NaNsAndInvalidEncodingsGiveANaN) {
  const long double nans[] = {
      extended(0x7FFF, 0xC000000000000001),      // quiet, payload in the low bits
      extended(0x7FFF, 0x8000000000000001),      // signaling
      extended(0x7FFF, 0),                       // pseudo-infinity
      extended(0x7FFF, 1),                       // pseudo-NaN
      extended(0x3FFF, std::uint64_t{1} << 62),  // unnormal
  };
  for (const FpEnv& env : test_fp_envs()) {
    for (const long double nan : nans) {
      result = nan;
      set_fp_env(env);
      const std::uint32_t got = bits(gl_sqrt(1.0F));
      set_default_fp_env();
      EXPECT_GT(got & 0x7FFFFFFFU, 0x7F800000U) << "not a NaN in " << env.name;
    }
  }
}
#endif

}  // namespace
