// SPDX-License-Identifier: MIT
// ARM with a floating-point unit: its flush-to-zero bit, FZ (bit 24) of FPCR
// on aarch64 and of FPSCR on 32-bit ARM (not with the soft-float ABI).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fp_target.h"

#define VORN_FP_ENV_ARM_FZ 1

namespace arm {

constexpr unsigned kFz = 1U << 24;

inline unsigned fp_control() {
#if defined(__aarch64__)
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return static_cast<unsigned>(fpcr);
#else
  unsigned fpscr = 0;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  return fpscr;
#endif
}

inline void set_fp_control(unsigned value) {
#if defined(__aarch64__)
  const std::uint64_t fpcr = value;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#else
  __asm__ volatile("vmsr fpscr, %0" : : "r"(value));
#endif
}

}  // namespace arm

struct FpTarget : PortableTarget {
  static const char* parse_word(std::string_view word, FpEnv& env) {
    if (word == "arm-fz") {
      env.arm_fz = true;
      return "flush-to-zero controls";
    }
    return nullptr;
  }
  static void clear_controls() { arm::set_fp_control(arm::fp_control() & ~arm::kFz); }
  static void apply(const FpEnv& env) {
    if (env.arm_fz) {
      arm::set_fp_control(arm::fp_control() | arm::kFz);
    }
  }
  // FPSCR's controls, without its flags (bits 0-7 and 27-31); FPCR has none.
  static std::uint64_t controls() { return std::uint64_t{arm::fp_control() & 0x07FFFF00U} << 32; }

  struct Reading {
    unsigned control = 0;
  };
  static Reading read() { return {arm::fp_control()}; }
  static void check(const FpEnv& env, const Reading& reading, std::string& problem) {
    if (((reading.control & arm::kFz) != 0) != env.arm_fz) {
      fp_note(problem, "the FZ bit reads back otherwise");
    }
  }
  static std::string flushing() {
    return (arm::fp_control() & arm::kFz) != 0 ? ", flush-to-zero on" : "";  // a -ffast-math link
  }
};
