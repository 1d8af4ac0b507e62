/* SPDX-License-Identifier: MIT */
/* Runs an i686 counterexample: gl_sqrt(X) with the x87 control word CW and
 * a _vorn_sqrt that leaves the 80-bit value D_HIGH:D_LOW in st(0). Prints
 * the result's bits, the status flags raised before the call and after it,
 * where a trap fired (SIGFPE) with the flags the status word holds there,
 * and the argument:
 *   RESULT BEFORE AFTER none|before|after TRAPFLAGS ARGUMENT   (hex) */
#define _GNU_SOURCE
#include <ucontext.h>

#include "../probe.h"

/* gl_sqrt by its bits: a float argument copied through the x87 would be
 * quieted, and raise IE, before gl_sqrt is called. */
float gl_sqrt_of_bits(uint32_t x) __asm__("gl_sqrt");

static unsigned char returned[10];
static uint64_t argument;
static volatile int called;
static volatile uint32_t before, trap_flags;
static sigjmp_buf trapped;

static uint16_t status(void) {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}

/* st(0) as the host leaves it: the value loaded whole, never rounded. */
long double vorn_host(double x) __asm__("_vorn_sqrt");
long double vorn_host(double x) {
  argument = bits_of_double(x);
  before = status() & 0x3FU;
  __asm__ volatile("fnclex");
  called = 1;
  long double d;
  memcpy(&d, returned, sizeof returned);
  return d;
}

static void on_fpe(int sig, siginfo_t *info, void *context) {
  (void)sig;
  (void)info;
  trap_flags = ((ucontext_t *)context)->uc_mcontext.fpregs->sw & 0x3FU;
  siglongjmp(trapped, 1);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: replay X D_HIGH D_LOW CW (hex)\n");
    return 2;
  }
  const uint32_t xbits = (uint32_t)hex(argv[1]);
  const uint16_t high = (uint16_t)hex(argv[2]);
  const uint64_t low = hex(argv[3]);
  const uint16_t cw = (uint16_t)hex(argv[4]);
  memcpy(returned, &low, 8);
  memcpy(returned + 8, &high, 2);
  catch_fpe(on_fpe, 0);
  if (sigsetjmp(trapped, 1) == 0) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
    const float r = gl_sqrt_of_bits(xbits);
    uint32_t rbits;
    memcpy(&rbits, &r, sizeof rbits); /* r is a float in st(0): stored exactly */
    const uint32_t after = status() & 0x3FU;
    __asm__ volatile("fninit");
    printf("%x %x %x none 0 %llx\n", rbits, called ? before : after, called ? after : 0,
           (unsigned long long)argument);
  } else {
    __asm__ volatile("fninit");
    printf("0 %x 0 %s %x %llx\n", called ? before : 0, called ? "after" : "before", trap_flags,
           (unsigned long long)argument);
  }
  return 0;
}
