/* SPDX-License-Identifier: MIT */
/* Runs libgcc's soft-float conversions, which armel's gl_sqrt calls, a line each.
 * In:  OP CONTROL A [B]  (hex; soft float has no control register: CONTROL is 0)
 * Out: RESULT 0          (hex; soft float raises no flags) */
#include "../probe.h"

double __aeabi_f2d(float x);
float __aeabi_d2f(double d);

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  (void)b;
  if (strcmp(op, "f2d") == 0) {
    return bits_of_double(__aeabi_f2d(float_of((uint32_t)a)));
  }
  if (strcmp(op, "d2f") == 0) {
    return bits_of_float(__aeabi_d2f(double_of(a)));
  }
  return ~0ULL;
}

int main(void) {
  const struct probe target = {0, NULL, run, NULL, NULL, NULL};
  return run_cases(&target);
}
