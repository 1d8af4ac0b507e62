/* SPDX-License-Identifier: MIT */
/* Runs a riscv64 counterexample: gl_sqrt with fa0 holding FA0 (the whole
 * register: a float NaN-boxed or not), frm set to FRM and fflags to ENTRY,
 * and a _vorn_sqrt that returns D and leaves the flags HOST. Prints fa0 at
 * the return, the argument, and fflags at the call and at the return:
 *   RESULT ARGUMENT AT_CALL AT_RETURN   (hex)
 * With the one argument "mask", prints the frm bits the target holds. */
#include "../probe.h"

static uint64_t returned, argument, host, at_call;

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  __asm__ volatile("frflags %0\n\tfsflags %1" : "=&r"(at_call) : "r"(host));
  return double_of(returned);
}

/* gl_sqrt called with fa0's every bit as given; its fa0 after. */
static uint64_t call_raw(uint64_t fa0) {
  uint64_t out;
  __asm__ volatile("fmv.d.x fa0, %1\n\tcall gl_sqrt\n\tfmv.x.d %0, fa0"
                   : "=r"(out)
                   : "r"(fa0)
                   : "ra", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "a0", "a1", "a2", "a3", "a4",
                     "a5", "a6", "a7", "ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7",
                     "ft8", "ft9", "ft10", "ft11", "fa0", "fa1", "fa2", "fa3", "fa4", "fa5", "fa6",
                     "fa7", "memory");
  return out;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "mask") == 0) {
    printf("7\n");
    return 0;
  }
  if (argc != 6) {
    fprintf(stderr, "usage: replay_rv FA0 D FRM ENTRY HOST (hex)\n");
    return 2;
  }
  const uint64_t fa0 = hex(argv[1]);
  returned = hex(argv[2]);
  const uint64_t frm = hex(argv[3]);
  const uint64_t entry = hex(argv[4]);
  host = hex(argv[5]);
  uint64_t at_return;
  __asm__ volatile("fsrm %0\n\tfsflags %1" : : "r"(frm), "r"(entry));
  const uint64_t r = call_raw(fa0);
  __asm__ volatile("frflags %0\n\tfsrmi 0" : "=r"(at_return));
  printf("%llx %llx %llx %llx\n", (unsigned long long)r, (unsigned long long)argument,
         (unsigned long long)at_call, (unsigned long long)at_return);
  return 0;
}
