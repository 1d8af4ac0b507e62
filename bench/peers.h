// SPDX-License-Identifier: MIT
// Peers of vorn_math's functions, compiled apart so calls stay calls.
#pragma once

#include <cstdint>

[[gnu::noinline]] int bit_loop(std::uint32_t n);           // the reference bit loop
[[gnu::noinline]] int hardware_popcount(std::uint32_t n);  // the popcnt instruction
[[gnu::noinline]] int std_popcount(std::uint32_t n);       // std::popcount, default target
[[gnu::noinline]] float std_sqrt(float x);                 // std::sqrt(float)
[[gnu::noinline]] float plain_gl_sqrt(float x);  // (float)_vorn_sqrt((double)x), as it stands
