// SPDX-License-Identifier: MIT
// The colour table's whole life, in one process: zero, set up, set up once.
#include "vorn_math.h"

#include "bit_cast.h"
#include "fp_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::uint32_t entry_bits(int i) {
  return vorn::bit_cast<std::uint32_t>(_vorn_ubyte_to_float_color_tab[i]);
}

// Independent of the module's single-precision division.
float double_quotient(int i) { return static_cast<float>(i / 255.0); }

struct Pinned {
  int entry;
  std::uint32_t bits;
};

constexpr Pinned kPinned[] = {
    {0, 0x00000000},    // +0.0
    {1, 0x3B808081},    // nearest 1/255
    {3, 0x3C40C0C1},    // the product by 1/255 would give ...C2
    {51, 0x3E4CCCCD},   // nearest 0.2
    {128, 0x3F008081},  // nearest 128/255
    {255, 0x3F800000},  // 1.0
};

// The set-up runs in the floating-point environment VORN_MATH_TEST_ENV names
// (as the verifier's --env), if any; the table is the same in every one.
TEST(ColorTable, ZeroThenQuotientsThenSetUpOnce) {
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(entry_bits(i), 0U) << "entry " << i << " before set-up";
  }

  FpEnv env;
  if (const char* name = std::getenv("VORN_MATH_TEST_ENV")) {
    std::string bad;
    const FpEnvParse parsed = parse_fp_env(name, env, bad);
    ASSERT_NE(parsed, FpEnvParse::kInvalid) << name << ": " << bad;
    if (parsed == FpEnvParse::kUnknown) {
      GTEST_SKIP() << "no environment " << name << " here";
    }
    const std::string problem = fp_env_not_in_effect(env);
    if (!problem.empty()) {
      GTEST_SKIP() << name << " does not take effect here: " << problem;
    }
    set_fp_env(env);
  }
  const std::uint64_t controls = fp_controls();
  _vorn_init_math();
  EXPECT_EQ(fp_controls(), controls) << "the set-up changed the environment";
  set_default_fp_env();

  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(entry_bits(i), vorn::bit_cast<std::uint32_t>(double_quotient(i))) << "entry " << i;
  }
  for (const Pinned& p : kPinned) {
    EXPECT_EQ(entry_bits(p.entry), p.bits) << "entry " << p.entry;
  }
  for (int i = 1; i < 256; ++i) {
    EXPECT_LT(_vorn_ubyte_to_float_color_tab[i - 1], _vorn_ubyte_to_float_color_tab[i])
        << "entry " << i;
  }

  // A caller's write survives a second set-up call: it writes nothing.
  _vorn_ubyte_to_float_color_tab[7] = -1.0F;
  _vorn_init_math();
  EXPECT_EQ(_vorn_ubyte_to_float_color_tab[7], -1.0F);
  EXPECT_EQ(entry_bits(8), vorn::bit_cast<std::uint32_t>(double_quotient(8)));
}

}  // namespace
