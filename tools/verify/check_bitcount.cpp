// SPDX-License-Identifier: MIT
// The bit count against the bit loop, over every argument.
#include <array>
#include <cstdint>

#include "bit_loop.h"
#include "checks.h"
#include "vorn_math.h"

namespace verify {

// The bit loop on n takes the 16 low bits first, then runs on n >> 16 from
// the count so far: so its count is the loop's count of the high half plus
// the loop's count of the low half, taken from a table the loop fills.
Report check_bitcount(const Options& options) {
  static std::array<std::uint8_t, 1U << 16> low_counts;
  for (std::uint32_t low = 0; low < low_counts.size(); ++low) {
    low_counts[low] = static_cast<std::uint8_t>(bit_loop_count(low));
  }
  const std::uint32_t step = options.sample;
  const bool calls_only = options.calls_only;
  return run_all("bitcount", options, [=](std::uint64_t first, std::uint64_t last, Report& r) {
    for (std::uint64_t high = first >> 16; high < last >> 16; ++high) {
      const int high_count = bit_loop_count(static_cast<std::uint32_t>(high));
      for (auto low = static_cast<std::uint32_t>(high % step); low < low_counts.size();
           low += step) {
        ++r.checked;
        const auto n = static_cast<std::uint32_t>(high << 16 | low);
        const int got = _vorn_bitcount(n);
        if (calls_only) {
          r.correct += static_cast<std::uint64_t>(got);  // kept, not checked
          continue;
        }
        const int want = high_count + low_counts[low];
        if (got != want) {
          r.fail({n, static_cast<std::uint32_t>(got), static_cast<std::uint32_t>(want)});
        }
      }
    }
  });
}

}  // namespace verify
