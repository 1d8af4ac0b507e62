// SPDX-License-Identifier: MIT
// The colour table's life: +0.0 before set-up, the nearest i/255 after it,
// and nothing written by a second call.
#include <array>
#include <cstdint>

#include "bit_cast.h"
#include "checks.h"
#include "oracles.h"
#include "vorn_math.h"

namespace verify {

Report check_table(const Options& options) {
  Report r;
  auto entry = [](std::uint32_t i) {
    return vorn::bit_cast<std::uint32_t>(_vorn_ubyte_to_float_color_tab[i]);
  };
  auto set_up = [&] {
    const std::uint64_t controls = enter(options);
    _vorn_init_math();
    if (!leave(options, controls)) {
      ++r.env_changed;
    }
  };
  for (std::uint32_t i = 0; i < 256; ++i) {
    if (entry(i) != 0) {
      r.fail({i, entry(i), 0, " before set-up"});
    }
  }
  set_up();
  std::array<std::uint32_t, 256> first{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    first[i] = entry(i);
    if (!is_nearest_quotient(i, entry(i))) {
      r.fail({i, entry(i), quotient_bits(i)});
    }
  }
  // A second call writes nothing: every entry keeps what a caller wrote.
  for (std::uint32_t i = 0; i < 256; ++i) {
    _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(~first[i]);
  }
  set_up();
  for (std::uint32_t i = 0; i < 256; ++i) {
    if (entry(i) != ~first[i]) {
      r.fail({i, entry(i), ~first[i], " after a second set-up"});
    }
    _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(first[i]);
  }
  r.checked = 256;
  return r;
}

}  // namespace verify
