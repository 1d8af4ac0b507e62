// SPDX-License-Identifier: MIT
// _vorn_bitcount on the values where a bit loop goes wrong.
#include "vorn_math.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Case {
  std::uint32_t n;
  int count;
};

constexpr Case kCases[] = {
    {0x00000000, 0},  {0x00000001, 1},  {0x80000000, 1},   // bit 31: ends as unsigned
    {0xFFFFFFFF, 32}, {0x55555555, 16}, {0xAAAAAAAA, 16},  // every other bit
    {0x000000FF, 8},  {0x80000001, 2},  {0x7FFFFFFF, 31},
    {0xF0F0F0F0, 16}, {0x12345678, 13}, {0xDEADBEEF, 24},
};

TEST(Bitcount, Cases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(_vorn_bitcount(c.n), c.count) << std::hex << "n = 0x" << c.n;
  }
}

// Each single bit, and each value with all but one bit set.
TEST(Bitcount, EverySingleBitAndItsComplement) {
  for (int k = 0; k < 32; ++k) {
    const std::uint32_t bit = std::uint32_t{1} << k;
    EXPECT_EQ(_vorn_bitcount(bit), 1) << "bit " << k;
    EXPECT_EQ(_vorn_bitcount(~bit), 31) << "all but bit " << k;
  }
}

}  // namespace
