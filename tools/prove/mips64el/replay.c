/* SPDX-License-Identifier: MIT */
/* Runs a mips64el counterexample: gl_sqrt(X) with the FCSR set to FCSR (run
 * under a CPU whose FCSR holds it), and a _vorn_sqrt that returns D and
 * sets the FCSR to HOST. A trap is caught, the FCSR read where it came
 * (qemu leaves it as the trap found it). Prints the result's bits (0
 * after a trap), the argument, the FCSR at the call and at the return or
 * the trap, and where it trapped (0: nowhere, 1: before the call, 2: after):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex)
 * With the one argument "mask", prints the FCSR bits the target holds. */
#include "../replay.h"

CONTROL_READ(get_fcsr, uint32_t, "cfc1 %0,$31", "=r")

static void set_fcsr(uint64_t word) {
  const uint32_t fcsr = (uint32_t)word;
  __asm__ volatile("ctc1 %0,$31" : : "r"(fcsr));
}

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  (void)context;
  const uint64_t fcsr = get_fcsr();
  set_fcsr(0);
  trap_back(fcsr);
}

static uint64_t mask(void) {
  set_fcsr(0x01000F83U); /* the controls, Cause clear */
  uint64_t held = get_fcsr();
  set_fcsr(0x0001F07CU); /* Cause but E, and Flags, nothing enabled */
  held |= get_fcsr();
  set_fcsr(0);
  return held;
}

static const struct replay target = {"replay_mips X D FCSR HOST (hex)", on_trap, mask, get_fcsr,
                                     set_fcsr};
