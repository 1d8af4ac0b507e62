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

/* NAME: INSN on A in f0 (and B in f1), its result from f0. */
#define ONE(name, insn) MOVED(name, "mtvsrd 0,%1", insn, "mfvsrd %0,0", "fr0")
#define TWO(name, insn) MOVED(name, "mtvsrd 0,%1\n\tmtvsrd 1,%2", insn, "mfvsrd %0,0", "fr0", "fr1")

ONE(frsp, "frsp 0,0")
ONE(xscvdpsp, "xscvdpsp 0,0")
ONE(xscvdpspn, "xscvdpspn 0,0")
ONE(xscvspdpn, "xscvspdpn 0,0")
ONE(fcfid, "fcfid 0,0")
ONE(fneg, "fneg 0,0")
TWO(fmul, "fmul 0,0,1")
OP(fcmpu, __asm__ volatile("mtvsrd 0,%1\n\tmtvsrd 1,%2\n\tfcmpu 7,0,1\n\tmfcr %0"
                           : "=r"(r)
                           : "r"(a), "r"(b)
                           : "fr0", "fr1", "cr7");
   r &= 0xF)
OP(mffsl, __asm__ volatile("mffsl 0\n\tmfvsrd %0,0" : "=r"(r) : : "fr0"))
OP(mffs, __asm__ volatile("mffs 0\n\tmfvsrd %0,0" : "=r"(r) : : "fr0"))
OP(mfvsrwz, __asm__ volatile("mtvsrd 0,%1\n\tmfvsrwz %0,0" : "=r"(r) : "r"(a) : "fr0"))
OP(mtvsrwa, __asm__ volatile("mtvsrwa 0,%1\n\tmfvsrd %0,0" : "=r"(r) : "r"(a) : "fr0"))

static const struct op ops[] = {
    {"frsp", frsp},   {"xscvdpsp", xscvdpsp}, {"xscvdpspn", xscvdpspn}, {"xscvspdpn", xscvspdpn},
    {"fcfid", fcfid}, {"fneg", fneg},         {"fmul", fmul},           {"fcmpu", fcmpu},
    {"mffsl", mffsl}, {"mffs", mffs},         {"mfvsrwz", mfvsrwz},     {"mtvsrwa", mtvsrwa},
    {NULL, NULL}};

static void leave(void) { set_fpscr(0); }

int main(void) {
  catch_fpe(on_trap, 0);
  const struct probe target = {1, set_fpscr, ops, NULL, get_fpscr, leave};
  return run_cases(&target);
}
