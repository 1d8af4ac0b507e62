/* SPDX-License-Identifier: MIT */
/* Runs an armel counterexample: gl_sqrt(X) with a _vorn_sqrt that returns
 * D. Prints the result's bits and the argument:
 *   RESULT ARGUMENT   (hex) */
#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument;

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: replay_armel X D (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const float x = float_of(xbits);
  const float r = gl_sqrt(x);
  const uint32_t rbits = bits_of_float(r);
  printf("%lx %llx\n", (unsigned long)rbits, (unsigned long long)argument);
  return 0;
}
