/* SPDX-License-Identifier: MIT */
/* Runs libgcc's soft-float conversions, which armel's gl_sqrt calls, a line each.
 * In:  OP CONTROL A [B]  (hex; soft float has no control register: CONTROL is 0)
 * Out: RESULT 0          (hex; soft float raises no flags) */
#include "../probe.h"

double __aeabi_f2d(float x);
float __aeabi_d2f(double d);

int main(void) {
  char op[16];
  unsigned long long word, a, b;
  while (next_case(op, &word, &a, &b)) {
    unsigned long long r = ~0ULL;
    if (strcmp(op, "f2d") == 0) {
      r = bits_of_double(__aeabi_f2d(float_of((uint32_t)a)));
    } else if (strcmp(op, "d2f") == 0) {
      r = bits_of_float(__aeabi_d2f(double_of(a)));
    }
    printf("%llx 0\n", r);
  }
  return 0;
}
