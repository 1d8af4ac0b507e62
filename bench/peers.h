// SPDX-License-Identifier: MIT
// Peers of vorn_math's functions, compiled apart so calls stay calls. The
// benchmark links them statically and loads them again from a shared
// library of their own, vorn_math_bench_peers.
#pragma once

#include <cstdint>

extern "C" {
int bit_loop(std::uint32_t n);                // the reference bit loop
int hardware_popcount(std::uint32_t n);       // the popcnt instruction
int hardware_popcount_copy(std::uint32_t n);  // the same again: the harness's control
int std_popcount(std::uint32_t n);            // std::popcount, default target
float std_sqrt(float x);                      // std::sqrt(float)
float plain_gl_sqrt(float x);                 // (float)_vorn_sqrt((double)x), as it stands
float plain_gl_sqrt_copy(float x);            // the same again: the harness's control
}
