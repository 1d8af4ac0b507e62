// SPDX-License-Identifier: MIT
// Number of set bits of a 32-bit value, in constant time.
//
// The result is that of the bit loop (add the lowest bit, shift right as
// unsigned, until zero); vorn_math_verify checks all 2^32 arguments.
#include "vorn_math.h"

#include <bit>
#include <cstdint>

#include "ifunc.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__POPCNT__)

// Built for any x86-64, which need not have the popcnt instruction: use it
// where the CPU has it.
namespace {

[[gnu::target("popcnt")]] int popcnt(std::uint32_t n) { return std::popcount(n); }
int portable(std::uint32_t n) { return std::popcount(n); }

}  // namespace

#if defined(__ELF__) && defined(__GLIBC__)

// Chosen once, when the dynamic loader (or a static program's start-up)
// binds the name: a call costs what a call of either function costs.
namespace vorn::resolver {

[[gnu::used]] VORN_RESOLVER decltype(&_vorn_bitcount) _vorn_bitcount() {
  __builtin_cpu_init();  // resolvers run before the runtime reads the CPU
  return __builtin_cpu_supports("popcnt") ? popcnt : portable;
}

}  // namespace vorn::resolver

// The resolver by its symbol: vorn::resolver::_vorn_bitcount().
int _vorn_bitcount(std::uint32_t n) __attribute__((ifunc("_ZN4vorn8resolver14_vorn_bitcountEv")));

#else

// No indirect functions (Windows, other C libraries): test on every call.
// Before the runtime has read the CPU's features, early in start-up, the
// test is false and the portable count runs.
int _vorn_bitcount(std::uint32_t n) {
  if (__builtin_cpu_supports("popcnt")) {
    return popcnt(n);
  }
  return portable(n);
}

#endif

#else

int _vorn_bitcount(std::uint32_t n) { return std::popcount(n); }

#endif
