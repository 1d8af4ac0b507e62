// SPDX-License-Identifier: MIT
// The reference definition of the bit count, which the verifier checks
// _vorn_bitcount against and the benchmark sets beside it.
#pragma once

#include <cstdint>

// Adds the lowest bit and shifts right as unsigned, until n is zero.
inline int bit_loop_count(std::uint32_t n) {
  if (n == 0) {
    return 0;
  }
  int count = 0;
  do {
    count += static_cast<int>(n & 1U);
    n >>= 1;
  } while (n != 0);
  return count;
}
