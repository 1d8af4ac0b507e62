/* SPDX-License-Identifier: MIT */
/* A graphics module's use of vorn_math: colours, a length, a unit mask. */
#include "vorn_math.h"

#include <stdint.h>
#include <stdio.h>

struct rgba8 {
  uint8_t r, g, b, a;
};

int main(void) {
  /* Once, before the first read of the table. */
  _vorn_init_math();

  /* An RGBA8 pixel to four floats in [0, 1], by table look-up. */
  const struct rgba8 pixel = {255, 128, 0, 51};
  const float *to_float = _vorn_ubyte_to_float_color_tab;
  printf("rgba %f %f %f %f\n", to_float[pixel.r], to_float[pixel.g], to_float[pixel.b],
         to_float[pixel.a]);

  /* The length of a normal vector before normalising it. */
  const float n[3] = {1.0f, 2.0f, 2.0f};
  printf("length %f\n", gl_sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));

  /* How many texture units are enabled in a mask. */
  const uint32_t enabled_units = 0x0000002Du; /* units 0, 2, 3 and 5 */
  printf("enabled units %d\n", _vorn_bitcount(enabled_units));
  return 0;
}
