/* SPDX-License-Identifier: MIT */
/* Runs a mips64el counterexample: gl_sqrt(X) with the FCSR set to FCSR (run
 * under a CPU whose FCSR holds it), and a _vorn_sqrt that returns D. Prints
 * the result's bits and the argument:
 *   RESULT ARGUMENT   (hex) */
#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument;

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: replay_mips X D FCSR (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint32_t fcsr = (uint32_t)hex(argv[3]);
  const float x = float_of(xbits);
  __asm__ volatile("ctc1 %0,$31" : : "r"(fcsr));
  const float r = gl_sqrt(x);
  __asm__ volatile("ctc1 $0,$31");
  const uint32_t rbits = bits_of_float(r);
  printf("%lx %llx\n", (unsigned long)rbits, (unsigned long long)argument);
  return 0;
}
