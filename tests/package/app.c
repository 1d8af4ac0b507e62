/* SPDX-License-Identifier: MIT */
/* A host program built against an installed or embedded vorn_math. */
#include <vorn_math.h>

#include <stdio.h>

int main(void) {
  _vorn_init_math();
  int ok = _vorn_ubyte_to_float_color_tab[255] == 1.0f && gl_sqrt(2.25f) == 1.5f &&
           _vorn_bitcount(0x80000001u) == 2;
  puts(ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
