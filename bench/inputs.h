// SPDX-License-Identifier: MIT
// The inputs both benchmarks call over, and the link that makes a chain of
// calls: the same in vorn_math_bench and vorn_math_bench_lite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "bit_cast.h"

namespace vorn_bench {

constexpr std::size_t kInputs = 4096;

// kInputs values from make(random), one seed for every set.
template <typename T, typename Make>
std::vector<T> make_inputs(Make make) {
  std::mt19937 random(20261222);
  std::vector<T> inputs(kInputs);
  for (T& x : inputs) {
    x = make(random);
  }
  return inputs;
}

inline std::vector<std::uint32_t> uniform_uints() {
  return make_inputs<std::uint32_t>(
      [](std::mt19937& r) { return static_cast<std::uint32_t>(r()); });
}

// Lengths a host takes the root of.
inline std::vector<float> uniform_floats() {
  return make_inputs<float>(
      [](std::mt19937& r) { return std::uniform_real_distribution<float>(0.0F, 1e6F)(r); });
}

// Zero, though the compiler cannot know it: the chain's link from a result
// to the next input costs the same on every row and changes no input.
inline std::uint32_t opaque_zero() {
  static volatile std::uint32_t zero = 0;
  return zero;
}
inline std::uint32_t link(std::uint32_t input, int result, std::uint32_t zero) {
  return input | (static_cast<std::uint32_t>(result) & zero);
}
inline float link(float input, float result, std::uint32_t zero) {
  return vorn::bit_cast<float>(vorn::bit_cast<std::uint32_t>(input) |
                               (vorn::bit_cast<std::uint32_t>(result) & zero));
}

}  // namespace vorn_bench
