// SPDX-License-Identifier: MIT
// One-time set-up: fills the byte-to-float colour table.
#include "vorn_math.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "bit_cast.h"

float _vorn_ubyte_to_float_color_tab[256];

namespace {

// The bits of the float nearest i / 255, the single-precision quotient, by
// integer division: no rounding mode, precision control or flush-to-zero in
// force at set-up can change it. 255 is odd, so no quotient is a tie.
constexpr std::uint32_t quotient_bits(std::uint32_t i) {
  if (i == 0) {
    return 0;  // +0.0
  }
  int shift = 23;  // i / 255 = q * 2^-shift, with a 24-bit q
  while ((std::uint64_t{i} << shift) < (std::uint64_t{255} << 23)) {
    ++shift;
  }
  const std::uint64_t scaled = std::uint64_t{i} << shift;
  std::uint64_t q = scaled / 255;
  if (2 * (scaled % 255) > 255) {
    ++q;
  }
  if (q == std::uint64_t{1} << 24) {  // rounded up to the next power of two
    q >>= 1;
    --shift;
  }
  return static_cast<std::uint32_t>(127 + 23 - shift) << 23 |
         (static_cast<std::uint32_t>(q) & 0x007FFFFFU);
}

constexpr std::array<std::uint32_t, 256> quotients = [] {
  std::array<std::uint32_t, 256> bits{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    bits[i] = quotient_bits(i);
  }
  return bits;
}();

static_assert(quotients[0] == 0x00000000U);    // +0.0
static_assert(quotients[1] == 0x3B808081U);    // nearest 1/255
static_assert(quotients[3] == 0x3C40C0C1U);    // a product by 1/255 gives ...C2
static_assert(quotients[51] == 0x3E4CCCCDU);   // nearest 0.2
static_assert(quotients[128] == 0x3F008081U);  // nearest 128/255
static_assert(quotients[255] == 0x3F800000U);  // 1.0

// The square root needs no set-up; kept as the place for one.
void init_sqrt() {}

std::atomic_flag initialized;  // set once the table is full
std::atomic_flag claimed;      // set by the caller that fills it

// The first caller to claim the set-up fills the table; one that races it
// waits for the flag. Both are atomic_flags: lock-free on every target, no
// libatomic, no lock, and no library call at any optimisation: a C host
// links nothing more. The wait is a few hundred stores, once a process.
// Out of line: a later call is the flag's load and a return.
[[gnu::noinline]] void set_up() {
  if (!claimed.test_and_set(std::memory_order_acquire)) {
    for (std::size_t i = 0; i < 256; ++i) {
      _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(quotients[i]);
    }
    init_sqrt();
    initialized.test_and_set(std::memory_order_release);
    return;
  }
  while (!initialized.test(std::memory_order_acquire)) {
  }
}

}  // namespace

void _vorn_init_math(void) {
  if (!initialized.test(std::memory_order_acquire)) {
    set_up();
  }
}
