// SPDX-License-Identifier: MIT
// The benchmarks' goals, ours over the peer's time: the one table that
// vorn_math_bench, vorn_math_bench_lite and bench/mca.sh read (mca.sh by
// these names). A ratio meets its goal where, as printed to two places, it
// is at most the goal times kTolerance, what a quiet core reads between two
// copies of one function.
#pragma once

#include <cmath>

namespace goals {

inline constexpr double kTolerance = 1.03;
inline constexpr double kControl = 1.00;            // a second copy of a peer
inline constexpr double kGlSqrt = 1.00;             // gl_sqrt, over the plain form
inline constexpr double kBitcount = 1.00;           // _vorn_bitcount, over a popcount call
inline constexpr double kBitcountOverLoop = 0.20;   // _vorn_bitcount, over the bit loop
inline constexpr double kGlSqrtOverStdSqrt = 2.00;  // gl_sqrt, over a std::sqrt(float) call

// Whether a ratio, as printed, meets a goal.
inline bool met(double ratio, double goal) {
  return ratio > 0 && std::round(ratio * 100) / 100 <= goal * kTolerance;
}

}  // namespace goals
