/* SPDX-License-Identifier: MIT */
/* Calls gl_sqrt(4.0f) with a _vorn_sqrt that records the stack pointer at
 * its entry, and prints it mod 16: 8 where the call was aligned as the
 * x86-64 ABI says. */
#include <stdio.h>

float gl_sqrt(float x);
extern unsigned long vorn_probe_rsp;
unsigned long vorn_probe_rsp;

/* The host's routine: records rsp, returns its argument. */
__asm__(
    ".text\n"
    ".globl _vorn_sqrt\n"
    "_vorn_sqrt:\n"
    "  movq %rsp, vorn_probe_rsp(%rip)\n"
    "  ret\n");

int main(void) {
  volatile float root = gl_sqrt(4.0f);
  (void)root;
  printf("%lu\n", vorn_probe_rsp % 16);
  return 0;
}
