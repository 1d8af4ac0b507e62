// SPDX-License-Identifier: MIT
// std::bit_cast where the standard library has it; a copy of the bytes where
// it does not (libc++ before 14, and the toolchains built on it).
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

namespace vorn {

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <typename To, typename From>
To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}
#endif

}  // namespace vorn
