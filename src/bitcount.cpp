// Number of set bits of a 32-bit value.
#include "vorn_math.h"

#include <cstdint>

int _vorn_bitcount(std::uint32_t n) {
  if (n == 0) {
    return 0;
  }
  int count = 0;
  do {
    count += static_cast<int>(n & 1U);
    n >>= 1;  // unsigned: a zero enters at the top, so the loop ends
  } while (n != 0);
  return count;
}
