/* SPDX-License-Identifier: MIT */
/* Runs one SSE instruction a line, as the prover models it, on this CPU.
 * In:  OP MXCSR A [B]        (hex; OP one of the names below)
 * Out: first 1 if the CPU runs AVX (the v forms), 0 if not; then a line a line
 *      RESULT FLAGS TRAPPED  (hex; FLAGS are MXCSR's six flags after the
 *      instruction, or at the trap when TRAPPED is 1; a compare's RESULT is
 *      ZF << 2 | PF << 1 | CF). */
#define _GNU_SOURCE
#include <ucontext.h>

#include "../probe.h"

static void on_fpe(int sig, siginfo_t *info, void *context) {
  (void)sig;
  (void)info;
  trap_back(((ucontext_t *)context)->uc_mcontext.fpregs->mxcsr & 0x3FU);
}

static void set_mxcsr(uint32_t word) { __asm__ volatile("ldmxcsr %0" : : "m"(word)); }

static uint32_t get_mxcsr(void) {
  uint32_t word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
}

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (strcmp(op, "cvtss2sd") == 0) {
    __asm__ volatile("movd %k1, %%xmm0\n\tcvtss2sd %%xmm0, %%xmm1\n\tmovq %%xmm1, %0"
                     : "=r"(r)
                     : "r"(a)
                     : "xmm0", "xmm1");
  } else if (strcmp(op, "cvtsd2ss") == 0) {
    __asm__ volatile("movq %1, %%xmm0\n\tcvtsd2ss %%xmm0, %%xmm1\n\tmovd %%xmm1, %k0"
                     : "=r"(r)
                     : "r"(a)
                     : "xmm0", "xmm1");
    r &= 0xFFFFFFFFU;
  } else if (strcmp(op, "cvtsi2sd32") == 0) {
    __asm__ volatile("cvtsi2sd %k1, %%xmm1\n\tmovq %%xmm1, %0" : "=r"(r) : "r"(a) : "xmm1");
  } else if (strcmp(op, "cvtsi2sd64") == 0) {
    __asm__ volatile("cvtsi2sd %1, %%xmm1\n\tmovq %%xmm1, %0" : "=r"(r) : "r"(a) : "xmm1");
  } else if (strcmp(op, "vcvtss2sd") == 0) {
    __asm__ volatile("vmovd %k1, %%xmm0\n\tvcvtss2sd %%xmm0, %%xmm0, %%xmm1\n\tvmovq %%xmm1, %0"
                     : "=r"(r)
                     : "r"(a)
                     : "xmm0", "xmm1");
  } else if (strcmp(op, "vcvtsd2ss") == 0) {
    __asm__ volatile("vmovq %1, %%xmm0\n\tvcvtsd2ss %%xmm0, %%xmm0, %%xmm1\n\tvmovd %%xmm1, %k0"
                     : "=r"(r)
                     : "r"(a)
                     : "xmm0", "xmm1");
    r &= 0xFFFFFFFFU;
  } else if (strcmp(op, "vcvtsi2sd64") == 0) {
    __asm__ volatile("vcvtsi2sd %1, %%xmm1, %%xmm1\n\tvmovq %%xmm1, %0"
                     : "=r"(r)
                     : "r"(a)
                     : "xmm1");
  } else if (strcmp(op, "vmulsd") == 0) {
    __asm__ volatile(
        "vmovq %1, %%xmm0\n\tvmovq %2, %%xmm1\n\tvmulsd %%xmm1, %%xmm0, %%xmm0\n\tvmovq %%xmm0, %0"
        : "=r"(r)
        : "r"(a), "r"(b)
        : "xmm0", "xmm1");
  } else if (strcmp(op, "mulsd") == 0) {
    __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\tmulsd %%xmm1, %%xmm0\n\tmovq %%xmm0, %0"
                     : "=r"(r)
                     : "r"(a), "r"(b)
                     : "xmm0", "xmm1");
  } else if (strncmp(op, "ucomis", 6) == 0 || strncmp(op, "comis", 5) == 0) {
    uint8_t z, p, c;
    if (strcmp(op, "ucomiss") == 0) {
      __asm__ volatile(
          "movd %k3, %%xmm0\n\tmovd %k4, %%xmm1\n\tucomiss %%xmm1, %%xmm0\n\t"
          "setz %0\n\tsetp %1\n\tsetc %2"
          : "=r"(z), "=r"(p), "=r"(c)
          : "r"(a), "r"(b)
          : "xmm0", "xmm1", "cc");
    } else if (strcmp(op, "comiss") == 0) {
      __asm__ volatile(
          "movd %k3, %%xmm0\n\tmovd %k4, %%xmm1\n\tcomiss %%xmm1, %%xmm0\n\t"
          "setz %0\n\tsetp %1\n\tsetc %2"
          : "=r"(z), "=r"(p), "=r"(c)
          : "r"(a), "r"(b)
          : "xmm0", "xmm1", "cc");
    } else {
      __asm__ volatile(
          "movq %3, %%xmm0\n\tmovq %4, %%xmm1\n\tucomisd %%xmm1, %%xmm0\n\t"
          "setz %0\n\tsetp %1\n\tsetc %2"
          : "=r"(z), "=r"(p), "=r"(c)
          : "r"(a), "r"(b)
          : "xmm0", "xmm1", "cc");
    }
    r = (uint64_t)(z << 2 | p << 1 | c);
  } else {
    fprintf(stderr, "sse_probe: unknown op %s\n", op);
    r = ~(uint64_t)0;
  }
  return r;
}

static uint32_t saved;

static void enter(uint64_t word) { set_mxcsr((uint32_t)word & ~0x3FU); }

static uint64_t status(void) { return get_mxcsr() & 0x3FU; }

static void leave(void) { set_mxcsr(saved); }

int main(void) {
  catch_fpe(on_fpe, SA_NODEFER);
  saved = get_mxcsr();
  printf("%d\n", __builtin_cpu_supports("avx") ? 1 : 0); /* whether the v forms may run */
  fflush(stdout);
  const struct probe target = {1, enter, run, NULL, status, leave};
  return run_cases(&target);
}
