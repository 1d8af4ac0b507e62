// SPDX-License-Identifier: MIT
// 32-bit PowerPC Linux: the C library's fesetenv() and fe{en,dis}ableexcept()
// read the FPSCR with mffsl, which PowerPC before POWER9 runs as mffs and
// qemu-ppc rejects as an illegal instruction; here the FPSCR is read with
// mffs and written with mtfsf, which every PowerPC runs.
#pragma once

#include <sys/prctl.h>

#include <cstdint>

#include "bit_cast.h"
#include "fp_target.h"

namespace ppc32 {

inline std::uint32_t fpscr() {
  double value = 0;
  __asm__ volatile("mffs %0" : "=f"(value));
  return static_cast<std::uint32_t>(vorn::bit_cast<std::uint64_t>(value));
}

inline void set_fpscr(std::uint32_t bits) {
  const double value = vorn::bit_cast<double>(std::uint64_t{bits});
  __asm__ volatile("mtfsf 0xff, %0" : : "f"(value));
}

// The FPSCR's trap enable bits for fp_flag bits: VE, OE, UE, ZE, XE.
constexpr std::uint32_t enables(unsigned flags) {
  return ((flags & fp_flag::kInvalid) != 0 ? 0x80U : 0U) |
         ((flags & fp_flag::kOverflow) != 0 ? 0x40U : 0U) |
         ((flags & fp_flag::kUnderflow) != 0 ? 0x20U : 0U) |
         ((flags & fp_flag::kDivideByZero) != 0 ? 0x10U : 0U) |
         ((flags & fp_flag::kInexact) != 0 ? 0x08U : 0U);
}

}  // namespace ppc32

struct FpTarget : PortableTarget {
  // To nearest, IEEE mode, no flag raised, every trap masked.
  static void set_default() { ppc32::set_fpscr(0); }
  // As feenableexcept(): the enable bits, and the kernel's precise mode,
  // without which an enabled trap never fires.
  static bool set_traps(unsigned flags) {
    ppc32::set_fpscr(ppc32::fpscr() & 0x7U);  // keeps the rounding mode and NI
    if (flags == 0) {
      return prctl(PR_SET_FPEXC, PR_FP_EXC_DISABLED) == 0;
    }
    if (prctl(PR_SET_FPEXC, PR_FP_EXC_PRECISE) != 0) {
      return false;
    }
    ppc32::set_fpscr((ppc32::fpscr() & 0x7U) | ppc32::enables(flags));
    return true;
  }
};
