/* SPDX-License-Identifier: MIT */
/* What every target's probe.c and replay.c share: a case line read, a
 * trap caught, a value's bits. Each folder's files keep their own
 * instructions and control registers. */
#ifndef VORN_PROVE_PROBE_H
#define VORN_PROVE_PROBE_H

#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The next case, OP CONTROL A [B] in hex (B 0 where it is left out); a
 * line that is no case is passed over. 0 at the end of the input. */
static inline int next_case(char op[16], unsigned long long *control, unsigned long long *a,
                            unsigned long long *b) {
  char line[160];
  while (fgets(line, sizeof line, stdin)) {
    *b = 0;
    if (sscanf(line, "%15s %llx %llx %llx", op, control, a, b) >= 3) {
      return 1;
    }
  }
  return 0;
}

/* HANDLER called on SIGFPE, with its siginfo and context. */
static inline void catch_fpe(void (*handler)(int, siginfo_t *, void *), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigaction(SIGFPE, &action, NULL);
}

static inline uint64_t hex(const char *text) { return strtoull(text, NULL, 16); }

static inline float float_of(uint32_t bits) {
  float x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

static inline uint32_t bits_of_float(float x) {
  uint32_t bits;
  memcpy(&bits, &x, sizeof bits);
  return bits;
}

static inline double double_of(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

static inline uint64_t bits_of_double(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

#endif
