/* SPDX-License-Identifier: MIT */
/* Runs a mips64el counterexample: gl_sqrt(X) with the FCSR set to FCSR (run
 * under a CPU whose FCSR holds it), and a _vorn_sqrt that returns D and
 * sets the FCSR to HOST. A trap is caught, the FCSR read where it came
 * (qemu leaves it as the trap found it). Prints the result's bits (0
 * after a trap), the argument, the FCSR at the call and at the return or
 * the trap, and where it trapped (0: nowhere, 1: before the call, 2: after):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex)
 * With the one argument "mask", prints the FCSR bits the target holds. */
#include "../probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument;
static uint32_t host, at_call;
static volatile uint32_t trap_fcsr;
static volatile int called;
static sigjmp_buf back;

static uint32_t get_fcsr(void) {
  uint32_t word;
  __asm__ volatile("cfc1 %0,$31" : "=r"(word));
  return word;
}

static void set_fcsr(uint32_t word) { __asm__ volatile("ctc1 %0,$31" : : "r"(word)); }

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  (void)context;
  trap_fcsr = get_fcsr();
  set_fcsr(0);
  siglongjmp(back, 1);
}

double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  at_call = get_fcsr();
  called = 1;
  set_fcsr(host);
  return double_of(returned);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "mask") == 0) {
    set_fcsr(0x01000F83U); /* the controls, Cause clear */
    uint32_t held = get_fcsr();
    set_fcsr(0x0001F07CU); /* Cause but E, and Flags, nothing enabled */
    held |= get_fcsr();
    set_fcsr(0);
    printf("%lx\n", (unsigned long)held);
    return 0;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: replay_mips X D FCSR HOST (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  returned = hex(argv[2]);
  const uint32_t fcsr = (uint32_t)hex(argv[3]);
  host = (uint32_t)hex(argv[4]);
  const float x = float_of(xbits);
  catch_fpe(on_trap, 0);
  uint32_t rbits = 0, at_end = 0, trap = 0;
  if (sigsetjmp(back, 1) == 0) {
    set_fcsr(fcsr);
    const float r = gl_sqrt(x);
    at_end = get_fcsr();
    set_fcsr(0);
    rbits = bits_of_float(r);
  } else {
    trap = called ? 2 : 1;
    at_end = trap_fcsr;
  }
  printf("%lx %llx %lx %lx %lx\n", (unsigned long)rbits, (unsigned long long)argument,
         (unsigned long)at_call, (unsigned long)at_end, (unsigned long)trap);
  return 0;
}
