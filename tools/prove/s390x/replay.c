/* SPDX-License-Identifier: MIT */
/* Runs an s390x counterexample: gl_sqrt(X) with the FPC set to ENTRY, and a
 * _vorn_sqrt that returns D and sets the FPC to HOST. A trap is caught.
 * Prints the result's bits (0 after a trap), the argument, the FPC at the
 * call and at the return or the trap, and where it trapped (0: nowhere,
 * 1: before the call, 2: after it):
 *   RESULT ARGUMENT AT_CALL AT_END TRAP   (hex) */
#include <ucontext.h>

#include "../replay.h"

static void set_fpc(uint64_t word) {
  const uint32_t fpc = (uint32_t)word;
  __asm__ volatile("sfpc %0" : : "d"(fpc));
}

CONTROL_READ(get_fpc, uint32_t, "efpc %0", "=d")

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  const ucontext_t *uc = context;
  trap_back(uc->uc_mcontext.fpregs.fpc);
}

static const struct replay target = {"replay_s390 X D ENTRY HOST (hex)", on_trap, NULL, get_fpc,
                                     set_fpc};
