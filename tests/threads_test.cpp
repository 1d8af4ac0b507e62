// SPDX-License-Identifier: MIT
// After set-up, many threads read the table and call gl_sqrt and
// _vorn_bitcount at once, and all see what one thread saw.
#include "vorn_math.h"

#include "bit_cast.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// One thread records the table and the results of both functions as a baseline, then eight threads
// repeat the same reads at once, each into its own record. _vorn_init_math() runs once, before the
// baseline and before any thread starts. The records are compared only after every thread has been
// joined.
constexpr int kThreads = 8;
using TableBits = std::array<std::uint32_t, 256>;
constexpr std::uint32_t kInputs = 1U << 14;

std::uint32_t input(std::uint32_t i) { return i * 0x9E3779B9U; }  // spread over all bits

struct Seen {
  std::array<float, 256> table{};
  std::vector<float> roots = std::vector<float>(kInputs);
  std::vector<int> counts = std::vector<int>(kInputs);
};

void observe(Seen& seen) {
  for (int i = 0; i < 256; ++i) {
    seen.table[i] = _vorn_ubyte_to_float_color_tab[i];
  }
  for (std::uint32_t i = 0; i < kInputs; ++i) {
    // Clearing the top bit keeps the argument from being negative: 0x9E3779B9 becomes 0x1E3779B9.
    seen.roots[i] = gl_sqrt(vorn::bit_cast<float>(input(i) & 0x7FFFFFFFU));
    seen.counts[i] = _vorn_bitcount(input(i));
  }
}

TEST(Threads, ReadersAfterSetUpAgree) {
  _vorn_init_math();
  Seen alone;
  observe(alone);

  // Sized up front, so the references handed to the threads stay valid.
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (Seen& s : seen) {
    threads.emplace_back(observe, std::ref(s));
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const Seen& s : seen) {
    // Compared as bits, so identical NaNs match and 0 differs from -0.
    EXPECT_EQ(vorn::bit_cast<TableBits>(s.table), vorn::bit_cast<TableBits>(alone.table));
    EXPECT_EQ(s.counts, alone.counts);
    for (std::uint32_t i = 0; i < kInputs; ++i) {
      ASSERT_EQ(vorn::bit_cast<std::uint32_t>(s.roots[i]),
                vorn::bit_cast<std::uint32_t>(alone.roots[i]))
          << "input " << i;
    }
  }
}

}  // namespace
