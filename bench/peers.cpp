// The peers the benchmark sets beside vorn_math, each in a function of its
// own in a file of its own, so that the compiler cannot inline them.
#include "peers.h"

#include <bit>
#include <cmath>

int bit_loop_count(std::uint32_t n) {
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

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("popcnt")]]
#endif
int hardware_popcount(std::uint32_t n) {
  return std::popcount(n);
}

int std_popcount(std::uint32_t n) { return std::popcount(n); }

float std_sqrt(float x) { return std::sqrt(x); }
