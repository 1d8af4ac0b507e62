// SPDX-License-Identifier: MIT
// The peers the benchmark sets beside vorn_math, each in a function of its
// own in a file of its own, so that the compiler cannot inline them.
#include "peers.h"

#include "bit_loop.h"
#include "vorn_math.h"

#include <bit>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#define POPCNT [[gnu::target("popcnt")]]
#else
#define POPCNT
#endif

// GCC folds identical functions into one: the controls must stay copies.
#if defined(__GNUC__) && !defined(__clang__)
#define COPY [[gnu::noipa]]
#else
#define COPY
#endif

// C linkage, from peers.h: the benchmark finds them by name in the shared
// library too.

int bit_loop(std::uint32_t n) { return bit_loop_count(n); }

POPCNT int hardware_popcount(std::uint32_t n) { return std::popcount(n); }

COPY POPCNT int hardware_popcount_copy(std::uint32_t n) { return std::popcount(n); }

int std_popcount(std::uint32_t n) { return std::popcount(n); }

float std_sqrt(float x) { return std::sqrt(x); }

float plain_gl_sqrt(float x) { return static_cast<float>(_vorn_sqrt(static_cast<double>(x))); }

COPY float plain_gl_sqrt_copy(float x) {
  return static_cast<float>(_vorn_sqrt(static_cast<double>(x)));
}
