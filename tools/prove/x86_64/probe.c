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

/* The word must have no reserved bit set: ldmxcsr answers one with a general protection fault, not
   the SIGFPE handled here. */
static void set_mxcsr(uint32_t word) { __asm__ volatile("ldmxcsr %0" : : "m"(word)); }

CONTROL_READ(get_mxcsr, uint32_t, "stmxcsr %0", "=m")

OP(cvtss2sd, __asm__ volatile("movd %k1, %%xmm0\n\tcvtss2sd %%xmm0, %%xmm1\n\tmovq %%xmm1, %0"
                              : "=r"(r)
                              : "r"(a)
                              : "xmm0", "xmm1"))
OP(cvtsd2ss, __asm__ volatile("movq %1, %%xmm0\n\tcvtsd2ss %%xmm0, %%xmm1\n\tmovd %%xmm1, %k0"
                              : "=r"(r)
                              : "r"(a)
                              : "xmm0", "xmm1");
   r &= 0xFFFFFFFFU)
OP(cvtsi2sd32, __asm__ volatile("cvtsi2sd %k1, %%xmm1\n\tmovq %%xmm1, %0"
                                : "=r"(r)
                                : "r"(a)
                                : "xmm1"))
OP(cvtsi2sd64, __asm__ volatile("cvtsi2sd %1, %%xmm1\n\tmovq %%xmm1, %0"
                                : "=r"(r)
                                : "r"(a)
                                : "xmm1"))
OP(vcvtss2sd,
   __asm__ volatile("vmovd %k1, %%xmm0\n\tvcvtss2sd %%xmm0, %%xmm0, %%xmm1\n\tvmovq %%xmm1, %0"
                    : "=r"(r)
                    : "r"(a)
                    : "xmm0", "xmm1"))
OP(vcvtsd2ss,
   __asm__ volatile("vmovq %1, %%xmm0\n\tvcvtsd2ss %%xmm0, %%xmm0, %%xmm1\n\tvmovd %%xmm1, %k0"
                    : "=r"(r)
                    : "r"(a)
                    : "xmm0", "xmm1");
   r &= 0xFFFFFFFFU)
OP(vcvtsi2sd64, __asm__ volatile("vcvtsi2sd %1, %%xmm1, %%xmm1\n\tvmovq %%xmm1, %0"
                                 : "=r"(r)
                                 : "r"(a)
                                 : "xmm1"))
OP(vmulsd,
   __asm__ volatile(
       "vmovq %1, %%xmm0\n\tvmovq %2, %%xmm1\n\tvmulsd %%xmm1, %%xmm0, %%xmm0\n\tvmovq %%xmm0, %0"
       : "=r"(r)
       : "r"(a), "r"(b)
       : "xmm0", "xmm1"))
OP(mulsd,
   __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\tmulsd %%xmm1, %%xmm0\n\tmovq %%xmm0, %0"
                    : "=r"(r)
                    : "r"(a), "r"(b)
                    : "xmm0", "xmm1"))

/* NAME, a compare, after LOAD (A into xmm0, B into xmm1): ZF << 2 | PF << 1 | CF. */
#define COMPARE(name, load)                                                               \
  static uint64_t name(uint64_t a, uint64_t b) {                                          \
    uint8_t z, p, c;                                                                      \
    __asm__ volatile(load "\n\t" #name " %%xmm1, %%xmm0\n\tsetz %0\n\tsetp %1\n\tsetc %2" \
                     : "=r"(z), "=r"(p), "=r"(c)                                          \
                     : "r"(a), "r"(b)                                                     \
                     : "xmm0", "xmm1", "cc");                                             \
    return (uint64_t)(z << 2 | p << 1 | c);                                               \
  }

COMPARE(ucomiss, "movd %k3, %%xmm0\n\tmovd %k4, %%xmm1")
COMPARE(comiss, "movd %k3, %%xmm0\n\tmovd %k4, %%xmm1")
COMPARE(ucomisd, "movq %3, %%xmm0\n\tmovq %4, %%xmm1")

static const struct op ops[] = {{"cvtss2sd", cvtss2sd},
                                {"cvtsd2ss", cvtsd2ss},
                                {"cvtsi2sd32", cvtsi2sd32},
                                {"cvtsi2sd64", cvtsi2sd64},
                                {"vcvtss2sd", vcvtss2sd},
                                {"vcvtsd2ss", vcvtsd2ss},
                                {"vcvtsi2sd64", vcvtsi2sd64},
                                {"vmulsd", vmulsd},
                                {"mulsd", mulsd},
                                {"ucomiss", ucomiss},
                                {"comiss", comiss},
                                {"ucomisd", ucomisd},
                                {NULL, NULL}};

static uint32_t saved;

static void enter(uint64_t word) { set_mxcsr((uint32_t)word & ~0x3FU); }

static uint64_t status(void) { return get_mxcsr() & 0x3FU; }

static void leave(void) { set_mxcsr(saved); }

int main(void) {
  catch_fpe(on_fpe, SA_NODEFER);
  saved = (uint32_t)get_mxcsr();
  printf("%d\n", __builtin_cpu_supports("avx") ? 1 : 0); /* whether the v forms may run */
  fflush(stdout);
  const struct probe target = {1, enter, ops, NULL, status, leave};
  return run_cases(&target);
}
