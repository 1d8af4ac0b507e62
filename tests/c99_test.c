/* SPDX-License-Identifier: MIT */
/* The header from a C99 translation unit: every function and the table. */
#include "vorn_math.h"

#include <stdio.h>

int main(void) {
  int failures = 0;
  float before = _vorn_ubyte_to_float_color_tab[255];
  _vorn_init_math();
  _vorn_init_math();
  failures += before != 0.0f;
  failures += _vorn_ubyte_to_float_color_tab[0] != 0.0f;
  failures += _vorn_ubyte_to_float_color_tab[255] != 1.0f;
  failures += gl_sqrt(4.0f) != 2.0f;
  failures += _vorn_bitcount(0xFFFFFFFFu) != 32;
  failures += _vorn_sqrt(9.0) != 3.0;
  printf("%d failures\n", failures);
  return failures != 0;
}
