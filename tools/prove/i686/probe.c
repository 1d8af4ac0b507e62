/* SPDX-License-Identifier: MIT */
/* Runs one x87 instruction a line, as the prover models it, with the
 * control word CW, and reads the status word without waiting (so an
 * unmasked exception never traps here).
 * In:  OP CW A_HIGH A_LOW [B_HIGH B_LOW]  (hex; an 80-bit value as its top
 *      16 bits and low 64; a load's or fimul's operand in A_LOW, B_LOW)
 * Out: RESULT_HIGH RESULT_LOW SW EFLAGS   (hex) */
#include "../probe.h"

struct ext {
  uint64_t low;
  uint16_t high;
} __attribute__((packed));

static void run(const char *op, uint16_t cw, struct ext a, struct ext b, struct ext *r,
                uint16_t *sw, uint32_t *eflags) {
  uint64_t low = a.low;
  uint32_t word = (uint32_t)a.low;
  int32_t n = (int32_t)b.low;
  memset(r, 0, sizeof *r);
  *eflags = 0;
  /* fninit first and last: an empty stack and the default control word,
   * whatever an unmasked exception left (a store that did not pop). */
  if (strcmp(op, "fld32") == 0) {
    __asm__ volatile("fninit\n\tfldcw %3\n\tflds %2\n\tfnstsw %1\n\tfnclex\n\tfstpt %0\n\tfninit"
                     : "=m"(*r), "=m"(*sw)
                     : "m"(word), "m"(cw));
  } else if (strcmp(op, "fld64") == 0) {
    __asm__ volatile("fninit\n\tfldcw %3\n\tfldl %2\n\tfnstsw %1\n\tfnclex\n\tfstpt %0\n\tfninit"
                     : "=m"(*r), "=m"(*sw)
                     : "m"(low), "m"(cw));
  } else if (strcmp(op, "fst32") == 0) {
    uint32_t out = 0;
    __asm__ volatile("fninit\n\tfldt %2\n\tfldcw %3\n\tfstps %0\n\tfnstsw %1\n\tfninit"
                     : "=m"(out), "=m"(*sw)
                     : "m"(a), "m"(cw));
    r->low = out;
  } else if (strcmp(op, "fst64") == 0) {
    uint64_t out = 0;
    __asm__ volatile("fninit\n\tfldt %2\n\tfldcw %3\n\tfstpl %0\n\tfnstsw %1\n\tfninit"
                     : "=m"(out), "=m"(*sw)
                     : "m"(a), "m"(cw));
    r->low = out;
  } else if (strcmp(op, "fucomi") == 0) {
    __asm__ volatile(
        "fninit\n\tfldt %3\n\tfldt %2\n\tfldcw %4\n\tfucomip %%st(1), %%st\n\tfnstsw %1\n\t"
        "pushfl\n\tpopl %0\n\tfninit"
        : "=&r"(*eflags), "=m"(*sw)
        : "m"(a), "m"(b), "m"(cw)
        : "cc");
    *eflags &= 0x45; /* CF, PF, ZF */
  } else if (strcmp(op, "fimul") == 0) {
    __asm__ volatile(
        "fninit\n\tfldt %2\n\tfldcw %3\n\tfimull %4\n\tfnstsw %1\n\tfnclex\n\tfstpt %0\n\tfninit"
        : "=m"(*r), "=m"(*sw)
        : "m"(a), "m"(cw), "m"(n));
  } else {
    fprintf(stderr, "i686 probe: unknown op %s\n", op);
  }
}

int main(void) {
  char op[16];
  unsigned long long w[5]; /* CW A_HIGH A_LOW B_HIGH B_LOW */
  while (next_words(op, w, 3)) {
    struct ext a = {w[2], (uint16_t)w[1]}, b = {w[4], (uint16_t)w[3]}, r;
    uint16_t sw = 0;
    uint32_t eflags = 0;
    run(op, (uint16_t)w[0], a, b, &r, &sw, &eflags);
    const uint64_t out[4] = {r.high, r.low, sw & 0x3FU, eflags};
    print_words(out, 4);
  }
  return 0;
}
