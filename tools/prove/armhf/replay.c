/* SPDX-License-Identifier: MIT */
/* Runs a 32-bit Arm counterexample: gl_sqrt(X) with FPSCR's controls set to
 * WORD and its flags to ENTRY, and a _vorn_sqrt that returns D and leaves
 * the flags HOST. Prints the result's bits, the argument, and FPSCR's flags
 * at the call and at the return:
 *   RESULT ARGUMENT AT_CALL AT_RETURN   (hex)
 * With the one argument "mask", prints the FPSCR bits the target holds. */
#include "../probe.h"

#define FLAGS 0x9FU /* IOC DZC OFC UFC IXC, IDC */

float gl_sqrt(float x);

static uint64_t returned, argument;
static uint32_t host, at_call;

static uint32_t get_fpscr(void) {
  uint32_t word;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(word));
  return word;
}

static void set_fpscr(uint32_t word) { __asm__ volatile("vmsr fpscr, %0" : : "r"(word)); }

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  const uint32_t word = get_fpscr();
  at_call = word & FLAGS;
  set_fpscr((word & ~FLAGS) | host);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "mask") == 0) {
    const uint32_t saved = get_fpscr();
    set_fpscr(~0U);
    const uint32_t held = get_fpscr();
    set_fpscr(saved);
    printf("%lx\n", (unsigned long)held);
    return 0;
  }
  if (argc != 6) {
    fprintf(stderr, "usage: replay_arm X D FPSCR ENTRY HOST (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint32_t word = (uint32_t)hex(argv[3]);
  const uint32_t entry = (uint32_t)hex(argv[4]);
  host = (uint32_t)hex(argv[5]);
  const float x = float_of(xbits);
  const uint32_t saved = get_fpscr();
  set_fpscr((word & ~FLAGS) | entry);
  const float r = gl_sqrt(x);
  const uint32_t at_return = get_fpscr() & FLAGS;
  set_fpscr(saved);
  const uint32_t rbits = bits_of_float(r);
  printf("%lx %llx %lx %lx\n", (unsigned long)rbits, (unsigned long long)argument,
         (unsigned long)at_call, (unsigned long)at_return);
  return 0;
}
