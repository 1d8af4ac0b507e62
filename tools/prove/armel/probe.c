/* SPDX-License-Identifier: MIT */
/* Runs libgcc's soft-float conversions, which armel's gl_sqrt calls, a line each.
 * In:  OP CONTROL A [B]  (hex; soft float has no control register: CONTROL is 0)
 * Out: RESULT 0          (hex; soft float raises no flags) */
#include "../probe.h"

double __aeabi_f2d(float x);
float __aeabi_d2f(double d);

OP(f2d, r = bits_of_double(__aeabi_f2d(float_of((uint32_t)a))))
OP(d2f, r = bits_of_float(__aeabi_d2f(double_of(a))))

static const struct op ops[] = {{"f2d", f2d}, {"d2f", d2f}, {NULL, NULL}};

int main(void) {
  const struct probe target = {0, NULL, ops, NULL, NULL, NULL};
  return run_cases(&target);
}
