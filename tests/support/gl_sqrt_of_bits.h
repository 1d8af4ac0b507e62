// SPDX-License-Identifier: MIT
// The module's gl_sqrt called with a float's bits, for the tests and the
// verifier, which go through every bit pattern.
#pragma once

#include <cstdint>

#include "bit_cast.h"
#include "vorn_math.h"

// gl_sqrt of the float with these bits, which reach it unchanged. On i686 a
// float that the caller copies through an x87 register arrives quiet if it
// was a signaling NaN, and the copy raises invalid: there the bits are passed
// as an integer, which that ABI passes alike (4 bytes on the stack).
inline float gl_sqrt_of_bits(std::uint32_t bits) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  using Bits = float (*)(std::uint32_t);
  return reinterpret_cast<Bits>(reinterpret_cast<void (*)()>(gl_sqrt))(bits);
#else
  return gl_sqrt(vorn::bit_cast<float>(bits));
#endif
}
