/* SPDX-License-Identifier: MIT */
/* Runs one z/Architecture BFP instruction a line, as the prover models it,
 * on operands given as the registers' bits (a short value in an FPR's left
 * half), with the FPC set to CONTROL. A trap (an exception whose mask is
 * set) is caught: the FPC is then the signal's.
 * In:  OP CONTROL A [B]              (hex)
 * Out: RESULT CC FPC TRAPPED         (hex; RESULT and CC 0 where it trapped) */
#include <ucontext.h>

#include "../probe.h"

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  const ucontext_t *uc = context;
  trap_back(uc->uc_mcontext.fpregs.fpc);
}

static void set_fpc(uint32_t word) { __asm__ volatile("sfpc %0" : : "d"(word)); }

CONTROL_READ(get_fpc, uint32_t, "efpc %0", "=d")

static uint64_t cc;

#define ONE(insn)                                                       \
  __asm__ volatile("ldgr %%f0,%2\n\t" insn "\n\tipm %1\n\tlgdr %0,%%f0" \
                   : "=d"(r), "=d"(cc)                                  \
                   : "d"(a)                                             \
                   : "f0", "cc")

OP(ledbr, ONE("ledbr %%f0,%%f0"))
/* ledbraM: M3 the rounding method */
OP(ledbra1, ONE("ledbra %%f0,1,%%f0,0"))
OP(ledbra3, ONE("ledbra %%f0,3,%%f0,0"))
OP(ledbra4, ONE("ledbra %%f0,4,%%f0,0"))
OP(ledbra5, ONE("ledbra %%f0,5,%%f0,0"))
OP(ledbra6, ONE("ledbra %%f0,6,%%f0,0"))
OP(ledbra7, ONE("ledbra %%f0,7,%%f0,0"))
OP(ldebr, ONE("ldebr %%f0,%%f0"))
OP(lcdbr, ONE("lcdbr %%f0,%%f0"))
OP(lzer, ONE("lzer %%f0"))
OP(ldeb, const uint32_t word = (uint32_t)(a >> 32);
   __asm__ volatile("ldgr %%f0,%2\n\tldeb %%f0,%3\n\tipm %1\n\tlgdr %0,%%f0"
                    : "=d"(r), "=d"(cc)
                    : "d"(b), "Q"(word)
                    : "f0", "cc"))
OP(ler, __asm__ volatile("ldgr %%f0,%2\n\tldgr %%f2,%3\n\tler %%f0,%%f2\n\tipm %1\n\tlgdr %0,%%f0"
                         : "=d"(r), "=d"(cc)
                         : "d"(a), "d"(b)
                         : "f0", "f2", "cc"))
OP(cebr, __asm__ volatile("ldgr %%f0,%2\n\tldgr %%f2,%3\n\tcebr %%f0,%%f2\n\tipm %1\n\tlgdr %0,%%f0"
                          : "=d"(r), "=d"(cc)
                          : "d"(a), "d"(b)
                          : "f0", "f2", "cc"))
OP(cdfbr, __asm__ volatile("cdfbr %%f0,%2\n\tipm %1\n\tlgdr %0,%%f0"
                           : "=d"(r), "=d"(cc)
                           : "d"(a)
                           : "f0", "cc"))
OP(mdb, __asm__ volatile("ldgr %%f0,%2\n\tmdb %%f0,%3\n\tipm %1\n\tlgdr %0,%%f0"
                         : "=d"(r), "=d"(cc)
                         : "d"(a), "Q"(b)
                         : "f0", "cc"))

static const struct op ops[] = {
    {"ledbr", ledbr},     {"ledbra1", ledbra1}, {"ledbra3", ledbra3}, {"ledbra4", ledbra4},
    {"ledbra5", ledbra5}, {"ledbra6", ledbra6}, {"ledbra7", ledbra7}, {"ldebr", ldebr},
    {"lcdbr", lcdbr},     {"lzer", lzer},       {"ldeb", ldeb},       {"ler", ler},
    {"cebr", cebr},       {"cdfbr", cdfbr},     {"mdb", mdb},         {NULL, NULL}};

static void enter(uint64_t control) {
  cc = 0;
  set_fpc((uint32_t)control);
}

static uint64_t status(void) { return get_fpc(); }

static uint64_t condition(void) { return cc >> 28 & 3; } /* from ipm */

static void leave(void) { set_fpc(0); }

int main(void) {
  catch_fpe(on_trap, 0);
  const struct probe target = {1, enter, ops, condition, status, leave};
  return run_cases(&target);
}
