// SPDX-License-Identifier: MIT
// Many threads make the first set-up call at once, and each sees the table
// filled; after set-up, many threads read the table and call gl_sqrt and
// _vorn_bitcount at once, and all see what one thread saw.
#include "vorn_math.h"

#include "bit_cast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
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

TableBits table_bits() { return vorn::bit_cast<TableBits>(_vorn_ubyte_to_float_color_tab); }

// First in this file, so that its process has not set up: ctest runs each
// test in a process of its own, a whole run runs this one first.
TEST(Threads, FirstCallsAtOnceEachSeeTheTable) {
  const TableBits before = table_bits();
  if (std::any_of(before.begin(), before.end(), [](std::uint32_t bits) { return bits != 0; })) {
    GTEST_SKIP() << "set up already: run it in a process of its own";
  }
  TableBits want{};
  for (int i = 0; i < 256; ++i) {
    want[i] = vorn::bit_cast<std::uint32_t>(static_cast<float>(i / 255.0));
  }

  std::vector<TableBits> seen(kThreads);
  std::atomic<int> starting{kThreads};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (TableBits& s : seen) {
    threads.emplace_back([&starting, &s] {
      starting.fetch_sub(1);
      while (starting.load() != 0) {
        std::this_thread::yield();
      }
      _vorn_init_math();
      s = table_bits();
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], want) << "thread " << t;
  }
}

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
