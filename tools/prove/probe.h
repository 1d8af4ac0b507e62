/* SPDX-License-Identifier: MIT */
/* What every target's probe.c and replay.c share: a case line read, a
 * trap caught, a value's bits, the words printed, the loop over the cases.
 * Each folder's files keep their own instructions and control registers. */
#ifndef VORN_PROVE_PROBE_H
#define VORN_PROVE_PROBE_H

#include <setjmp.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The next case line, OP and then up to five hex words (0 for those left
 * out), at least LEAST of them; a line that is no case is passed over. 0
 * at the end of the input. */
static inline int next_words(char op[16], unsigned long long words[5], int least) {
  char line[160];
  while (fgets(line, sizeof line, stdin)) {
    memset(words, 0, 5 * sizeof words[0]);
    if (sscanf(line, "%15s %llx %llx %llx %llx %llx", op, &words[0], &words[1], &words[2],
               &words[3], &words[4]) >= least + 1) {
      return 1;
    }
  }
  return 0;
}

/* The next case, OP CONTROL A [B] in hex (B 0 where it is left out). */
static inline int next_case(char op[16], unsigned long long *control, unsigned long long *a,
                            unsigned long long *b) {
  unsigned long long words[5];
  if (!next_words(op, words, 2)) {
    return 0;
  }
  *control = words[0];
  *a = words[1];
  *b = words[2];
  return 1;
}

/* HANDLER called on SIGFPE, with its siginfo and context. */
static inline void catch_fpe(void (*handler)(int, siginfo_t *, void *), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigaction(SIGFPE, &action, NULL);
}

/* Where a caught trap comes back to (sigsetjmp's 1), with the status word
 * its handler read. */
static sigjmp_buf trap_point;
static volatile uint64_t trap_word;

static inline void trap_back(uint64_t word) {
  trap_word = word;
  siglongjmp(trap_point, 1);
}

/* COUNT words on a line, in hex, a space between. */
static inline void print_words(const uint64_t *words, size_t count) {
  for (size_t i = 0; i < count; i++) {
    printf(i ? " %llx" : "%llx", (unsigned long long)words[i]);
  }
  putchar('\n');
}

/* NAME(), a control register of TYPE's width read by INSN ("%0" the value,
 * PLACE its constraint: "=r", "=m" ...). */
#define CONTROL_READ(name, type, insn, place) \
  static uint64_t name(void) {                \
    type word;                                \
    __asm__ volatile(insn : place(word));     \
    return word;                              \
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

/* An instruction a probe runs, by the name a case line gives it. */
struct op {
  const char *name;
  uint64_t (*run)(uint64_t a, uint64_t b);
};

/* NAME(A, B), an op run by its own STATEMENT (R its result, 0 before). */
#define OP(name, ...)                            \
  static uint64_t name(uint64_t a, uint64_t b) { \
    uint64_t r = 0;                              \
    (void)a;                                     \
    (void)b;                                     \
    __VA_ARGS__;                                 \
    return r;                                    \
  }

/* NAME: INSN on registers IN loads with A and B (%1, %2) and OUT reads the
 * result from (%0), the registers it uses clobbered. */
#define MOVED(name, in, insn, out, ...) \
  OP(name, __asm__ volatile(in "\n\t" insn "\n\t" out : "=r"(r) : "r"(a), "r"(b) : __VA_ARGS__))

/* OP's result on A and B by OPS (which end in a NULL name); all ones, and
 * a line on stderr, where OPS has no OP. */
static inline uint64_t run_op(const struct op *ops, const char *op, uint64_t a, uint64_t b) {
  for (; ops->name; ops++) {
    if (strcmp(ops->name, op) == 0) {
      return ops->run(a, b);
    }
  }
  fprintf(stderr, "probe: unknown op %s\n", op);
  return ~(uint64_t)0;
}

/* A target's probe: its control register set to a case's CONTROL, the
 * instruction run, the status read after it, the register put back. */
struct probe {
  int traps; /* a trap caught (the target's handler calls trap_back): TRAPPED */
  void (*enter)(uint64_t control);
  const struct op *ops;
  uint64_t (*condition)(void); /* NULL, or a word printed after RESULT (0 after a trap) */
  uint64_t (*status)(void);    /* NULL: 0 */
  void (*leave)(void);
};

/* Each case of the input run by TARGET, a line printed for it:
 *   RESULT [CONDITION] STATUS [TRAPPED]   (hex; RESULT 0 and STATUS the
 *   handler's where it trapped) */
static inline int run_cases(const struct probe *target) {
  char op[16];
  unsigned long long control, a, b;
  while (next_case(op, &control, &a, &b)) {
    volatile uint64_t result = 0, condition = 0, status = 0, trapped = 0;
    if (!target->traps || sigsetjmp(trap_point, 1) == 0) {
      if (target->enter) {
        target->enter(control);
      }
      result = run_op(target->ops, op, a, b);
      status = target->status ? target->status() : 0;
      condition = target->condition ? target->condition() : 0;
    } else {
      trapped = 1;
      status = trap_word;
    }
    if (target->leave) {
      target->leave();
    }
    uint64_t out[4];
    size_t n = 0;
    out[n++] = result;
    if (target->condition) {
      out[n++] = condition;
    }
    out[n++] = status;
    if (target->traps) {
      out[n++] = trapped;
    }
    print_words(out, n);
  }
  return 0;
}

#endif
