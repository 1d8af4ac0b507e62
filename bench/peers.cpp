// SPDX-License-Identifier: MIT
// The peers the benchmark sets beside vorn_math, each in a function of its
// own in a file of its own, so that the compiler cannot inline them.
#include "peers.h"

#include "bit_loop.h"
#include "vorn_math.h"

#include <bit>
#include <cmath>

int bit_loop(std::uint32_t n) { return bit_loop_count(n); }

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("popcnt")]]
#endif
int hardware_popcount(std::uint32_t n) {
  return std::popcount(n);
}

int std_popcount(std::uint32_t n) { return std::popcount(n); }

float std_sqrt(float x) { return std::sqrt(x); }

float plain_gl_sqrt(float x) { return static_cast<float>(_vorn_sqrt(static_cast<double>(x))); }
