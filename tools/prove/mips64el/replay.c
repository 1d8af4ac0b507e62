/* SPDX-License-Identifier: MIT */
/* Runs a mips64el counterexample: gl_sqrt(X) with the FCSR set to FCSR (run
 * under a CPU whose FCSR holds it), and a _vorn_sqrt that returns D. Prints
 * the result's bits and the argument:
 *   RESULT ARGUMENT   (hex) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

float gl_sqrt(float x);

static uint64_t returned, argument;

double _vorn_sqrt(double x) {
  memcpy(&argument, &x, sizeof argument);
  double d;
  memcpy(&d, &returned, sizeof d);
  return d;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: replay_mips X D FCSR (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)strtoul(argv[1], NULL, 16);
  returned = strtoull(argv[2], NULL, 16);
  const uint32_t fcsr = (uint32_t)strtoul(argv[3], NULL, 16);
  float x;
  memcpy(&x, &xbits, sizeof x);
  __asm__ volatile("ctc1 %0,$31" : : "r"(fcsr));
  const float r = gl_sqrt(x);
  __asm__ volatile("ctc1 $0,$31");
  uint32_t rbits;
  memcpy(&rbits, &r, sizeof rbits);
  printf("%lx %llx\n", (unsigned long)rbits, (unsigned long long)argument);
  return 0;
}
