/* SPDX-License-Identifier: MIT */
/* Runs one Power floating-point instruction a line, as the prover models
 * it, on operands given as the registers' bits, with the FPSCR's low byte
 * (VE OE UE ZE XE NI RN) set to CONTROL and its exceptions clear. A trap
 * (an enabled exception) is caught: the FPSCR is then the signal's.
 * In:  OP CONTROL A [B]            (hex)
 * Out: RESULT FPSCR TRAPPED        (hex; RESULT 0 where it trapped) */
#include <ucontext.h>

#include "../probe.h"

static void on_trap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  const ucontext_t *uc = context;
  uint64_t fpscr;
  memcpy(&fpscr, &uc->uc_mcontext.fp_regs[32], sizeof fpscr);
  trap_back(fpscr & 0xFFFFFFFFU);
}

static void set_fpscr(uint64_t word) {
  double d;
  memcpy(&d, &word, sizeof d);
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(d));
}

static uint64_t get_fpscr(void) {
  double d;
  uint64_t word;
  __asm__ volatile("mffs %0" : "=d"(d));
  memcpy(&word, &d, sizeof word);
  return word & 0xFFFFFFFFU;
}

#define ONE(insn) \
  __asm__ volatile("mtvsrd 0,%1\n\t" insn "\n\tmfvsrd %0,0" : "=r"(r) : "r"(a) : "fr0")
#define TWO(insn)                                                          \
  __asm__ volatile("mtvsrd 0,%1\n\tmtvsrd 1,%2\n\t" insn "\n\tmfvsrd %0,0" \
                   : "=r"(r)                                               \
                   : "r"(a), "r"(b)                                        \
                   : "fr0", "fr1")

static uint64_t run(const char *op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (strcmp(op, "frsp") == 0) {
    ONE("frsp 0,0");
  } else if (strcmp(op, "xscvdpsp") == 0) {
    ONE("xscvdpsp 0,0");
  } else if (strcmp(op, "xscvdpspn") == 0) {
    ONE("xscvdpspn 0,0");
  } else if (strcmp(op, "xscvspdpn") == 0) {
    ONE("xscvspdpn 0,0");
  } else if (strcmp(op, "fcfid") == 0) {
    ONE("fcfid 0,0");
  } else if (strcmp(op, "fneg") == 0) {
    ONE("fneg 0,0");
  } else if (strcmp(op, "fmul") == 0) {
    TWO("fmul 0,0,1");
  } else if (strcmp(op, "fcmpu") == 0) {
    __asm__ volatile("mtvsrd 0,%1\n\tmtvsrd 1,%2\n\tfcmpu 7,0,1\n\tmfcr %0"
                     : "=r"(r)
                     : "r"(a), "r"(b)
                     : "fr0", "fr1", "cr7");
    r &= 0xF;
  } else if (strcmp(op, "mffsl") == 0) {
    __asm__ volatile("mffsl 0\n\tmfvsrd %0,0" : "=r"(r) : : "fr0");
  } else if (strcmp(op, "mffs") == 0) {
    __asm__ volatile("mffs 0\n\tmfvsrd %0,0" : "=r"(r) : : "fr0");
  } else if (strcmp(op, "mfvsrwz") == 0) {
    __asm__ volatile("mtvsrd 0,%1\n\tmfvsrwz %0,0" : "=r"(r) : "r"(a) : "fr0");
  } else if (strcmp(op, "mtvsrwa") == 0) {
    __asm__ volatile("mtvsrwa 0,%1\n\tmfvsrd %0,0" : "=r"(r) : "r"(a) : "fr0");
  } else {
    fprintf(stderr, "ppc_probe: unknown op %s\n", op);
    r = ~(uint64_t)0;
  }
  return r;
}

static void leave(void) { set_fpscr(0); }

int main(void) {
  catch_fpe(on_trap, 0);
  const struct probe target = {1, set_fpscr, run, NULL, get_fpscr, leave};
  return run_cases(&target);
}
