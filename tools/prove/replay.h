/* SPDX-License-Identifier: MIT */
/* What every target's replay.c shares: its words read from the command
 * line, a _vorn_sqrt that returns D, gl_sqrt called between the target's
 * controls set and read back, a trap caught, the words printed. Each
 * folder's replay.c keeps its own control registers and ABI. */
#ifndef VORN_PROVE_REPLAY_H
#define VORN_PROVE_REPLAY_H

#include "probe.h"

float gl_sqrt(float x);

static uint64_t returned, argument; /* what _vorn_sqrt returns; what it was called with */
static uint64_t host;               /* what it leaves in the target's control word */
static uint64_t at_call;            /* the target's status there */
static volatile int called;

/* A target's replay, its parts in this order (those left out NULL): the usage line that names
 * its words (X D, then its own) and ends in "(hex)"; its trap handler (no TRAP printed without one)
 * and its "mask"; its status word read (at the call into at_call, and at the end) and written (HOST
 * at the call; where enter is NULL, the word before HOST at the start, and where leave is NULL, 0
 * at the end); gl_sqrt called (NULL: as a float, its result's bits); its controls set from the
 * words and put back after; the line printed where it is not RESULT ARGUMENT [AT_CALL AT_END]
 * [TRAP]; the host's part where it is more than get and set. */
struct replay {
  const char *usage;
  void (*on_trap)(int, siginfo_t *, void *);
  uint64_t (*mask)(void);
  uint64_t (*get)(void);
  void (*set)(uint64_t word);
  uint64_t (*call)(uint64_t x);
  void (*enter)(const uint64_t words[]);
  void (*leave)(void);
  /* TRAP 0 where nothing trapped, 1 before the call, 2 after it */
  void (*print)(uint64_t result, uint64_t at_end, int trap);
  void (*at_host)(void);
};

/* Each replay.c's own, after its parts. */
static const struct replay target;

#ifndef VORN_REPLAY_OWN_HOST
double _vorn_sqrt(double x) {
  argument = bits_of_double(x);
  called = 1;
  if (target.at_host) {
    target.at_host();
  } else if (target.set) {
    at_call = target.get();
    target.set(host);
  }
  return double_of(returned);
}
#endif

/* The target's replay of the case on the command line. Prints
 *   RESULT ARGUMENT [AT_CALL AT_END] [TRAP]   (hex; RESULT 0 and AT_END
 *   the handler's after a trap)
 * or, with the one argument "mask", the control bits the target holds. */
int main(int argc, char **argv) {
  static int count; /* the words the usage line names */
  for (const char *word = strchr(target.usage, ' '); word && word[1] != '(';
       word = strchr(word + 1, ' ')) {
    count++;
  }
  if (target.mask && argc == 2 && strcmp(argv[1], "mask") == 0) {
    printf("%llx\n", (unsigned long long)target.mask());
    return 0;
  }
  if (argc != count + 1) {
    fprintf(stderr, "usage: %s\n", target.usage);
    return 2;
  }
  uint64_t words[8];
  for (int i = 0; i < count; i++) {
    words[i] = hex(argv[i + 1]);
  }
  returned = words[1];
  host = words[count - 1];
  if (target.on_trap) {
    catch_fpe(target.on_trap, 0);
  }
  volatile uint64_t result = 0, at_end = 0;
  volatile int trap = 0;
  if (!target.on_trap || sigsetjmp(trap_point, 1) == 0) {
    if (target.enter) {
      target.enter(words);
    } else if (target.set) {
      target.set(words[count - 2]);
    }
    result =
        target.call ? target.call(words[0]) : bits_of_float(gl_sqrt(float_of((uint32_t)words[0])));
    at_end = target.get ? target.get() : 0;
  } else {
    trap = called ? 2 : 1;
    at_end = trap_word;
  }
  if (target.leave) {
    target.leave();
  } else if (target.set) {
    target.set(0);
  }
  if (target.print) {
    target.print(result, at_end, trap);
    return 0;
  }
  uint64_t out[5] = {result, argument, at_call, at_end, (uint64_t)trap};
  print_words(out, target.get ? (target.on_trap ? 5 : 4) : 2);
  return 0;
}

/* An x86 replay's line: RESULT BEFORE AFTER none|before|after TRAPFLAGS
 * ARGUMENT (hex), BEFORE and AFTER the flags raised before the call and
 * after it, at_call those at the call. */
static inline void print_where(uint64_t result, uint64_t at_end, int trap) {
  static const char *const where[] = {"none", "before", "after"};
  const uint64_t before = called ? at_call : trap ? 0 : at_end;
  const uint64_t after = trap ? 0 : called ? at_end : 0;
  printf("%llx %llx %llx %s %llx %llx\n", (unsigned long long)result, (unsigned long long)before,
         (unsigned long long)after, where[trap], (unsigned long long)(trap ? at_end : 0),
         (unsigned long long)argument);
}

#endif
