/* SPDX-License-Identifier: MIT */
/* Runs an AArch64 counterexample: gl_sqrt(X) with FPCR set to WORD and
 * FPSR's flags to ENTRY, and a _vorn_sqrt that returns D and leaves the
 * flags HOST. Prints the result's bits, the argument, and FPSR's flags at
 * the call and at the return:
 *   RESULT ARGUMENT AT_CALL AT_RETURN   (hex)
 * With the one argument "mask", prints the FPCR bits the target holds. */
#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument, host, at_call;

static uint64_t get_fpsr(void) {
  uint64_t word;
  __asm__ volatile("mrs %0, fpsr" : "=r"(word));
  return word;
}

static void set_fpsr(uint64_t word) { __asm__ volatile("msr fpsr, %0" : : "r"(word)); }

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  at_call = get_fpsr() & 0x9FU;
  set_fpsr(host);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "mask") == 0) {
    uint64_t saved, held;
    __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
    __asm__ volatile("msr fpcr, %1\n\tmrs %0, fpcr\n\tmsr fpcr, %2"
                     : "=&r"(held)
                     : "r"(~(uint64_t)0), "r"(saved));
    printf("%llx\n", (unsigned long long)held);
    return 0;
  }
  if (argc != 6) {
    fprintf(stderr, "usage: replay_a64 X D FPCR ENTRY HOST (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint64_t word = hex(argv[3]);
  const uint64_t entry = hex(argv[4]);
  host = hex(argv[5]);
  const float x = float_of(xbits);
  uint64_t saved;
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
  __asm__ volatile("msr fpcr, %0" : : "r"(word));
  set_fpsr(entry);
  const float r = gl_sqrt(x);
  const uint64_t at_return = get_fpsr() & 0x9FU;
  __asm__ volatile("msr fpcr, %0" : : "r"(saved));
  const uint32_t rbits = bits_of_float(r);
  printf("%x %llx %llx %llx\n", rbits, (unsigned long long)argument, (unsigned long long)at_call,
         (unsigned long long)at_return);
  return 0;
}
