/* SPDX-License-Identifier: MIT */
/* Runs libgcc's soft-float conversions, which armel's gl_sqrt calls, a line each.
 * In:  OP CONTROL A [B]  (hex; soft float has no control register: CONTROL is 0)
 * Out: RESULT 0          (hex; soft float raises no flags) */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

double __aeabi_f2d(float x);
float __aeabi_d2f(double d);

int main(void) {
  char op[16];
  unsigned long long word, a, b;
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    if (sscanf(line, "%15s %llx %llx %llx", op, &word, &a, &b) < 3) {
      continue;
    }
    unsigned long long r = ~0ULL;
    if (strcmp(op, "f2d") == 0) {
      const uint32_t bits = (uint32_t)a;
      float x;
      memcpy(&x, &bits, sizeof x);
      const double d = __aeabi_f2d(x);
      uint64_t out;
      memcpy(&out, &d, sizeof out);
      r = out;
    } else if (strcmp(op, "d2f") == 0) {
      const uint64_t bits = a;
      double d;
      memcpy(&d, &bits, sizeof d);
      const float f = __aeabi_d2f(d);
      uint32_t out;
      memcpy(&out, &f, sizeof out);
      r = out;
    }
    printf("%llx 0\n", r);
  }
  return 0;
}
