// SPDX-License-Identifier: MIT
// The words of the floating-point layer: an environment to call vorn_math
// in, the rounding modes this platform names, and the exception flags as
// one set of bits on every platform.
#pragma once

#include <cfenv>
#include <string>

struct FpEnv {
  int rounding = FE_TONEAREST;
  bool ftz_daz = false;   // x86: flush-to-zero and denormals-are-zero
  bool arm_fz = false;    // ARM: flush-to-zero, for operands and results
  int x87_precision = 0;  // i686: 24, 53 or 64 significant bits; 0 leaves it
  std::string name = "as started";

  // True when a directed mode meets x87 24-bit precision: a double-precision
  // _vorn_sqrt then itself rounds to 24 bits in that direction.
  [[nodiscard]] bool rounds_host_sqrt() const {
    return x87_precision == 24 && rounding != FE_TONEAREST;
  }
};

// The rounding modes this platform can set, by name.
struct RoundingMode {
  const char* name;
  int mode;
};
inline constexpr RoundingMode kRoundingModes[] = {
    {"nearest", FE_TONEAREST},
#if defined(FE_UPWARD)
    {"upward", FE_UPWARD},
#endif
#if defined(FE_DOWNWARD)
    {"downward", FE_DOWNWARD},
#endif
#if defined(FE_TOWARDZERO)
    {"toward-zero", FE_TOWARDZERO},
#endif
};

// The flags as one set of bits, the same on every platform: x86's own
// positions (MXCSR and the x87 status word agree), denormal-operand included,
// which <cfenv> leaves out.
namespace fp_flag {
constexpr unsigned kInvalid = 0x01;
constexpr unsigned kDenormal = 0x02;  // x86 only: an operand was subnormal
constexpr unsigned kDivideByZero = 0x04;
constexpr unsigned kOverflow = 0x08;
constexpr unsigned kUnderflow = 0x10;
constexpr unsigned kInexact = 0x20;
constexpr unsigned kAll = 0x3F;
}  // namespace fp_flag

// <cfenv>'s flags that this platform has, and theirs in that set.
struct FeFlag {
  int fe;
  unsigned flag;
};
inline constexpr FeFlag kFeFlags[] = {
#if defined(FE_INVALID)
    {FE_INVALID, fp_flag::kInvalid},
#endif
#if defined(FE_DIVBYZERO)
    {FE_DIVBYZERO, fp_flag::kDivideByZero},
#endif
#if defined(FE_OVERFLOW)
    {FE_OVERFLOW, fp_flag::kOverflow},
#endif
#if defined(FE_UNDERFLOW)
    {FE_UNDERFLOW, fp_flag::kUnderflow},
#endif
#if defined(FE_INEXACT)
    {FE_INEXACT, fp_flag::kInexact},
#endif
    {0, 0},  // never matches: the list is not empty where there are none
};

// This thread's flags, as fp_flag bits, through <cfenv>.
inline unsigned fe_flags() {
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  unsigned flags = 0;
  for (const auto& m : kFeFlags) {
    if ((raised & m.fe) != 0) {
      flags |= m.flag;
    }
  }
  return flags;
}

// The fp_flag bits as <cfenv>'s.
inline int fe_of_flags(unsigned flags) {
  int fe = 0;
  for (const auto& m : kFeFlags) {
    if ((flags & m.flag) != 0) {
      fe |= m.fe;
    }
  }
  return fe;
}
