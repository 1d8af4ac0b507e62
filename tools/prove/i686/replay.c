/* SPDX-License-Identifier: MIT */
/* Runs an i686 counterexample: gl_sqrt(X) with the x87 control word CW and
 * a _vorn_sqrt that leaves the 80-bit value D_HIGH:D_LOW in st(0). Prints
 * the result's bits, the status flags raised before the call and after it,
 * where a trap fired (SIGFPE) with the flags the status word holds there,
 * and the argument:
 *   RESULT BEFORE AFTER none|before|after TRAPFLAGS ARGUMENT   (hex) */
#define _GNU_SOURCE
#include <ucontext.h>

#define VORN_REPLAY_OWN_HOST
#include "../replay.h"

/* gl_sqrt by its bits: a float argument copied through the x87 would be
 * quieted, and raise IE, before gl_sqrt is called. */
float gl_sqrt_of_bits(uint32_t x) __asm__("gl_sqrt");

static unsigned char value[10];

CONTROL_READ(status_word, uint16_t, "fnstsw %0", "=m")

/* st(0) as the host leaves it: the value loaded whole, never rounded. */
long double vorn_host(double x) __asm__("_vorn_sqrt");
long double vorn_host(double x) {
  argument = bits_of_double(x);
  at_call = status_word() & 0x3FU;
  __asm__ volatile("fnclex");
  called = 1;
  long double d;
  memcpy(&d, value, sizeof value);
  return d;
}

static void on_fpe(int sig, siginfo_t *info, void *context) {
  (void)sig;
  (void)info;
  trap_back(((ucontext_t *)context)->uc_mcontext.fpregs->sw & 0x3FU);
}

/* X D_HIGH D_LOW CW */
static void enter(const uint64_t words[]) {
  const uint16_t high = (uint16_t)words[1], cw = (uint16_t)words[3];
  memcpy(value, &words[2], 8);
  memcpy(value + 8, &high, 2);
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

/* r is a float in st(0): stored exactly */
static uint64_t call(uint64_t x) { return bits_of_float(gl_sqrt_of_bits((uint32_t)x)); }

static uint64_t flags(void) { return status_word() & 0x3FU; }

static void leave(void) { __asm__ volatile("fninit"); }

static const struct replay target = {
    "replay X D_HIGH D_LOW CW (hex)", on_fpe, NULL, flags, NULL, call, enter, leave, print_where};
