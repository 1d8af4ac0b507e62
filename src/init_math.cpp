// One-time set-up: fills the byte-to-float colour table.
#include "vorn_math.h"

#include <cstdint>

// Every entry is a true single-precision quotient. -ffast-math would turn
// the division into a product by 1/255, another value in 126 entries; the
// build adds -fno-fast-math, and a build without it stops here.
#if defined(__FAST_MATH__)
#error "vorn_math must be compiled without -ffast-math (add -fno-fast-math)"
#endif

float _vorn_ubyte_to_float_color_tab[256];

namespace {

// The square root needs no set-up; kept as the place for one.
void init_sqrt() {}

}  // namespace

void _vorn_init_math(void) {
  static std::uint8_t initialized = 0;
  if (initialized != 0) {
    return;
  }
  for (int i = 0; i < 256; ++i) {
    _vorn_ubyte_to_float_color_tab[i] = static_cast<float>(i) / 255.0F;
  }
  init_sqrt();
  initialized = 1;
}
