// SPDX-License-Identifier: MIT
// gl_sqrt over the stand-in _vorn_sqrt (correctly rounded, IEEE specials).
#include "vorn_math.h"

#include "bit_cast.h"
#include "fp_env.h"
#include "gl_sqrt_of_bits.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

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

// The flags IEEE requires of the plain form (float)_vorn_sqrt((double)x)
// over a correctly rounded root, which is what gl_sqrt must raise.
struct FlagCase {
  std::uint32_t x;
  unsigned want;  // fp_flag bits
  const char* what;
};

constexpr unsigned kNone = 0;
constexpr unsigned kInexact = fp_flag::kInexact;
constexpr unsigned kInvalid = fp_flag::kInvalid;
const FlagCase kFlagCases[] = {
    {0x40800000, kNone, "4: exact"},
    {0x40000000, kInexact, "2: inexact"},
    {0x00000002, kNone, "2^-148: subnormal, exact"},
    {0x00000001, kInexact, "2^-149: subnormal, inexact"},
    {0x00000000, kNone, "+0"},
    {0x80000000, kNone, "-0"},
    {0x7F800000, kNone, "+inf"},
    {0xBF800000, kInvalid, "-1"},
    {0xFF800000, kInvalid, "-inf"},
    {0x80000001, kInvalid, "negative subnormal"},
    {quiet_nan_bits(), kNone, "quiet NaN"},
    {quiet_nan_bits() | 0x80000001U, kNone, "negative quiet NaN"},
    {signaling_nan_bits(), kInvalid, "signaling NaN"},
    {signaling_nan_bits() ^ 0x80100000U, kInvalid, "negative signaling NaN"},
};

// In each environment: exactly those flags, read through <cfenv>, and the
// ones raised before the call stay raised.
TEST(GlSqrt, RaisesThePlainFormsFlagsInEveryEnvironment) {
  if (!fp_flags_work()) {
    GTEST_SKIP() << "the flags do not read back as the arithmetic raises them on this platform";
  }
  for (const FpEnv& env : test_fp_envs()) {
    for (const FlagCase& c : kFlagCases) {
      set_fp_env(env);
      std::feclearexcept(FE_ALL_EXCEPT);
      volatile float first = gl_sqrt_of_bits(c.x);
      const unsigned raised = fe_flags();
      std::feraiseexcept(FE_ALL_EXCEPT);
      const unsigned all = fe_flags();
      volatile float second = gl_sqrt_of_bits(c.x);
      const unsigned kept = fe_flags();
      set_default_fp_env();
      (void)first;
      (void)second;
      EXPECT_EQ(raised, c.want) << c.what << " in " << env.name;
      EXPECT_EQ(kept, all) << c.what << " in " << env.name << ": a flag was cleared";
    }
  }
}

// x + 0 from the bits of x, which reach the addition unchanged (copied, not
// loaded as a float, which on i686 would quiet a signaling NaN).
[[gnu::noinline]] float plus_zero(std::uint32_t bits) {
  float x = 0;
  std::memcpy(&x, &bits, sizeof x);
  volatile float zero = 0.0F;
  return x + zero;
}

// Whether a NaN signals when quiet ones have the leading fraction bit set
// (leading_quiets) or clear.
bool signals(std::uint32_t nan, bool leading_quiets) {
  return ((nan & 0x00400000U) != 0) != leading_quiets;
}

// The NaN convention that the oracles take from the compiler is the
// hardware's: an addition raises invalid for exactly the NaNs it calls
// signaling. The other convention (legacy MIPS and PA-RISC quiet with the
// leading fraction bit clear, the others with it set) is wrong for each.
TEST(NaNConvention, IsTheHardwares) {
#if defined(__mips__) && defined(__mips_nan2008)
  EXPECT_TRUE(leading_bit_quiets()) << "the compiler says IEEE 754-2008 NaNs";
#elif defined(__mips__)
  EXPECT_FALSE(leading_bit_quiets()) << "the compiler says legacy MIPS NaNs";
#endif
  EXPECT_TRUE(is_signaling_nan(signaling_nan_bits()));
  EXPECT_FALSE(is_signaling_nan(quiet_nan_bits()));
  if (!fp_flags_work()) {
    GTEST_SKIP() << "the flags do not read back as the arithmetic raises them on this platform";
  }
  for (const std::uint32_t nan :
       {0x7FC00000U, 0x7FA00000U, 0xFFC00001U, 0xFF800001U, 0x7FFFFFFFU, 0x7FBFFFFFU}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float sum = plus_zero(nan);
    (void)sum;
    const bool invalid = (fe_flags() & fp_flag::kInvalid) != 0;
    EXPECT_EQ(invalid, is_signaling_nan(nan)) << std::hex << "x = 0x" << nan;
    EXPECT_EQ(invalid, signals(nan, leading_bit_quiets())) << std::hex << "x = 0x" << nan;
    EXPECT_NE(invalid, signals(nan, !leading_bit_quiets()))
        << std::hex << "x = 0x" << nan << ": the other convention holds too";
  }
}

#if defined(VORN_FP_ENV_CHILD)
// A host that unmasks every trap but those of the flags the plain form
// raises is not stopped: each call in a child process of its own.
TEST(GlSqrt, TrapsNowhereThePlainFormDoesNot) {
  if (!fp_flags_work() || !fp_traps_work()) {
    GTEST_SKIP() << "an unmasked trap does not fire on this platform";
  }
  for (const FpEnv& env : test_fp_envs()) {
    for (const FlagCase& c : kFlagCases) {
      const int status = in_child([&] {
        set_fp_env(env);
        unsigned allowed = c.want;
        // A subnormal argument sets x86's denormal flag, as in the plain form.
        if ((c.x & 0x7F800000U) == 0 && fp_denormal_flag_set_by_hardware()) {
          allowed |= fp_flag::kDenormal;
        }
        set_fp_traps(fp_flag::kAll & ~allowed);
        volatile float root = gl_sqrt_of_bits(c.x);
        volatile float next = root + 0.0F;  // x87 delivers a trap at the next operation
        (void)next;
        set_fp_traps(0);
      });
      EXPECT_EQ(status, 0) << c.what << " in " << env.name
                           << (status == 128 + SIGFPE ? ": trapped (SIGFPE)" : "");
    }
  }
}
#endif

}  // namespace
