// SPDX-License-Identifier: MIT
// Floating-point environments that the tests and the verifier run vorn_math
// in: a rounding mode, and where the hardware has them, x86 flush-to-zero
// with denormals-are-zero, ARM flush-to-zero and x87 precision control. The
// environment is per thread: each thread sets its own. A control that a
// platform accepts but ignores (soft-float arithmetic, an emulator) is found
// by probing it, not by trusting a return code.
#pragma once

#include <cfenv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bit_cast.h"
#include "vorn_math.h"
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define VORN_FP_ENV_SSE 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define VORN_FP_ENV_X87 1
#endif
// ARM's flush-to-zero bit, FZ (bit 24) of FPCR on aarch64 and of FPSCR on
// 32-bit ARM with a floating-point unit (not with the soft-float ABI).
#if defined(__GNUC__) && \
    (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)))
#define VORN_FP_ENV_ARM_FZ 1
#endif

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

#if defined(VORN_FP_ENV_ARM_FZ)
constexpr unsigned kArmFz = 1U << 24;
inline unsigned arm_fp_control() {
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
inline void set_arm_fp_control(unsigned value) {
#if defined(__aarch64__)
  const std::uint64_t fpcr = value;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#else
  __asm__ volatile("vmsr fpscr, %0" : : "r"(value));
#endif
}
#endif

// Parses NAME[+NAME...]: a rounding mode, ftz-daz, arm-fz, x87-24, x87-53,
// x87-64.
// Returns false, with the word it did not take, for what this platform lacks.
inline bool parse_fp_env(std::string_view text, FpEnv& env, std::string& bad) {
  env = FpEnv{};
  env.name = std::string(text);
  while (!text.empty()) {
    const std::size_t plus = text.find('+');
    const std::string_view word = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    bool known = false;
    for (const RoundingMode& m : kRoundingModes) {
      if (word == m.name) {
        env.rounding = m.mode;
        known = true;
      }
    }
#if defined(VORN_FP_ENV_SSE)
    if (word == "ftz-daz") {
      env.ftz_daz = known = true;
    }
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
    if (word == "arm-fz") {
      env.arm_fz = known = true;
    }
#endif
#if defined(VORN_FP_ENV_X87)
    for (const int bits : {24, 53, 64}) {
      if (word == "x87-" + std::to_string(bits)) {
        env.x87_precision = bits;
        known = true;
      }
    }
#endif
    if (!known) {
      bad = std::string(word);
      return false;
    }
  }
  return true;
}

// Sets the default environment in this thread: to nearest, no flush-to-zero,
// the C library's x87 precision. Not every C library's FE_DFL_ENV resets the
// rounding mode (mingw-w64's does not), so that is set on its own too.
inline void set_default_fp_env() {
  std::fesetenv(FE_DFL_ENV);
  std::fesetround(FE_TONEAREST);
#if defined(VORN_FP_ENV_SSE)
  _mm_setcsr(_mm_getcsr() & ~0x8040U);
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  set_arm_fp_control(arm_fp_control() & ~kArmFz);
#endif
}

// Sets env in this thread, over the default environment. False if the
// platform refuses the rounding mode (WebAssembly has only one).
inline bool set_fp_env(const FpEnv& env) {
  set_default_fp_env();
#if defined(VORN_FP_ENV_SSE)
  if (env.ftz_daz) {
    _mm_setcsr(_mm_getcsr() | 0x8040U);
  }
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  if (env.arm_fz) {
    set_arm_fp_control(arm_fp_control() | kArmFz);
  }
#endif
#if defined(VORN_FP_ENV_X87)
  if (env.x87_precision != 0) {
    std::uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    const std::uint16_t field = env.x87_precision == 24   ? 0x000
                                : env.x87_precision == 53 ? 0x200
                                                          : 0x300;
    control = static_cast<std::uint16_t>((control & ~0x300U) | field);
    __asm__ volatile("fldcw %0" : : "m"(control));
  }
#endif
  return std::fesetround(env.rounding) == 0;
}

// The control state of this thread's environment, without its status flags:
// the rounding mode, and the MXCSR, x87 or ARM control words where there are.
inline std::uint64_t fp_controls() {
  auto controls = static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::fegetround()));
#if defined(VORN_FP_ENV_SSE)
  controls |= std::uint64_t{_mm_getcsr() & ~0x3FU} << 32;
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  // FPSCR's controls, without its flags (bits 0-7 and 27-31); FPCR has none.
  controls |= std::uint64_t{arm_fp_control() & 0x07FFFF00U} << 32;
#endif
#if defined(VORN_FP_ENV_X87)
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  controls |= std::uint64_t{control} << 48;
#endif
  return controls;
}

// Whether env takes effect where arithmetic is done, in this thread: sets it,
// reads the controls back and computes what each control changes. Returns
// what did not take effect, or an empty string; leaves the default
// environment. Soft-float arithmetic rounds to nearest whatever fesetround()
// accepted, and an emulator may ignore a mode it was given.
inline std::string fp_env_not_in_effect(const FpEnv& env) {
  // 1/3 and -1/3 in float: the four rounding modes give four pairs of bits.
  // Float, so that x87 precision control cannot change them.
  struct Quotients {
    std::uint32_t positive, negative;
  };
  auto quotients_in = [](int mode) {
    const bool up = mode == FE_TONEAREST || mode == FE_UPWARD;  // 1/3 above the float below
    const bool down = mode == FE_TONEAREST || mode == FE_DOWNWARD;
    return Quotients{up ? 0x3EAAAAABU : 0x3EAAAAAAU, down ? 0xBEAAAAABU : 0xBEAAAAAAU};
  };
  volatile float one = 1.0F;
  volatile float three = 3.0F;
  volatile float tiny = 0x1p-126F;  // the smallest normal float
  volatile float half = 0.5F;
  std::string problem;
  auto note = [&problem](const std::string& text) {
    problem += (problem.empty() ? "" : "; ") + text;
  };
  auto bits = [](float f) { return vorn::bit_cast<std::uint32_t>(f); };

  if (!set_fp_env(env)) {
    note("fesetround() refuses the rounding mode");
  }
  const int mode_read = std::fegetround();
  // Stored to volatile, so that no step moves past the return to default.
  volatile float positive = one / three;
  volatile float negative = -one / three;
  volatile float product = tiny * half;  // a subnormal, or 0 where results flush
#if defined(VORN_FP_ENV_SSE)
  const unsigned csr = _mm_getcsr();
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  const unsigned arm = arm_fp_control();
#endif
#if defined(VORN_FP_ENV_X87)
  std::uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  volatile double wide_one = 1.0;
  volatile double wide_three = 3.0;
  volatile double wide = wide_one / wide_three;
#endif
  set_default_fp_env();

  const Quotients want = quotients_in(env.rounding);
  if (mode_read != env.rounding) {
    note("the rounding mode reads back as another");
  }
  if (bits(positive) != want.positive || bits(negative) != want.negative) {
    note("1/3 and -1/3 do not round in that mode");
  }
  const bool flushes = env.ftz_daz || env.arm_fz;
  if ((bits(product) == 0) != flushes) {
    note(flushes ? "a subnormal result is not flushed to zero" : "a subnormal result flushes");
  }
#if defined(VORN_FP_ENV_SSE)
  if (((csr & 0x8040U) == 0x8040U) != env.ftz_daz) {
    note("MXCSR's FTZ and DAZ read back otherwise");
  }
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  if (((arm & kArmFz) != 0) != env.arm_fz) {
    note("the FZ bit reads back otherwise");
  }
#endif
#if defined(VORN_FP_ENV_X87)
  if (env.x87_precision != 0) {
    const unsigned field = env.x87_precision == 24   ? 0x000
                           : env.x87_precision == 53 ? 0x200
                                                     : 0x300;
    if ((x87 & 0x300U) != field) {
      note("the x87 precision control reads back otherwise");
    }
    // 1/3 to 24 bits leaves the low 29 of a double's 52 fraction bits 0.
    const auto wide_bits = vorn::bit_cast<std::uint64_t>(static_cast<double>(wide));
    if (((wide_bits & 0x1FFFFFFFU) == 0) != (env.x87_precision == 24)) {
      note("1/3 is not rounded to that precision");
    }
  }
#endif
  return problem;
}

// The environments of the tests: those of these that take effect here.
inline std::vector<FpEnv> test_fp_envs() {
  std::vector<FpEnv> envs;
  for (const char* name :
       {"nearest", "upward", "downward", "toward-zero", "ftz-daz", "downward+ftz-daz", "arm-fz",
        "upward+arm-fz", "x87-24", "x87-53", "upward+x87-24"}) {
    FpEnv env;
    std::string bad;
    if (parse_fp_env(name, env, bad) && fp_env_not_in_effect(env).empty()) {
      envs.push_back(env);
    }
  }
  return envs;
}

// --- Exception flags and traps ----------------------------------------------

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

// Which NaNs signal on this target, as its compiler encodes them: IEEE
// 754-2008 quiets with the leading fraction bit set; legacy MIPS (without
// __mips_nan2008) and PA-RISC quiet with it clear. The tests probe the
// hardware against it.
inline std::uint32_t quiet_nan_bits() {
  return vorn::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
}
inline std::uint32_t signaling_nan_bits() {
  return vorn::bit_cast<std::uint32_t>(std::numeric_limits<float>::signaling_NaN());
}
inline bool leading_bit_quiets() { return (quiet_nan_bits() & 0x00400000U) != 0; }
// Whether the float with these bits is a signaling NaN here.
inline bool is_signaling_nan(std::uint32_t bits) {
  return (bits & 0x7FFFFFFFU) > 0x7F800000U && ((bits & 0x00400000U) != 0) != leading_bit_quiets();
}

// Names of the flags in a set, for failure lines: "invalid, inexact".
inline std::string fp_flag_names(unsigned flags) {
  static constexpr const char* kNames[] = {"invalid",  "denormal",  "divide-by-zero",
                                           "overflow", "underflow", "inexact"};
  std::string text;
  for (unsigned bit = 0; bit < 6; ++bit) {
    if ((flags & (1U << bit)) != 0) {
      text += (text.empty() ? "" : ", ") + std::string(kNames[bit]);
    }
  }
  return text.empty() ? "none" : text;
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define VORN_FP_ENV_X87_STATUS 1
inline unsigned x87_status() {
  std::uint16_t status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return status & fp_flag::kAll;
}
#endif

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

// Reads the flags of one call at a time, in the environment it was made in,
// cheaply enough for every input. On x86, where <cfenv>'s functions cost 25
// times a call of gl_sqrt, the registers are read and written directly:
// MXCSR where doubles are computed in SSE (x86-64), the x87 status word where
// they are computed in x87 (i686); the other one is read once a block of
// calls, and a flag in it counts for each call of the block.
class FpFlagReader {
 public:
#if defined(VORN_FP_ENV_SSE)
  FpFlagReader() : clean_(_mm_getcsr() & ~fp_flag::kAll) {}
#endif
  // Clears the flags, before a call.
  void clear() const {
#if defined(__SSE2_MATH__)
    _mm_setcsr(clean_);
#elif defined(VORN_FP_ENV_X87_STATUS)
    __asm__ volatile("fnclex");
#else
    std::feclearexcept(FE_ALL_EXCEPT);
#endif
  }
  // The flags raised since clear(), with x86's denormal flag.
  [[nodiscard]] unsigned read() const {
#if defined(__SSE2_MATH__)
    return _mm_getcsr() & fp_flag::kAll;
#elif defined(VORN_FP_ENV_X87_STATUS)
    return x87_status();
#else
    return fe_flags();
#endif
  }
  // After a block of calls: the flags any of them raised in the register
  // that read() does not read; then cleared.
  [[nodiscard]] unsigned block() const {
    unsigned flags = 0;
#if defined(__SSE2_MATH__) && defined(VORN_FP_ENV_X87_STATUS)
    flags = x87_status();
    __asm__ volatile("fnclex");
#elif defined(VORN_FP_ENV_SSE)
    flags = _mm_getcsr() & fp_flag::kAll;
    _mm_setcsr(clean_);
#endif
    return flags;
  }

 private:
#if defined(VORN_FP_ENV_SSE)
  unsigned clean_;  // MXCSR with its controls and no flag
#endif
};

// Whether the flags read here include x86's denormal-operand flag.
#if defined(VORN_FP_ENV_X87_STATUS)
inline constexpr bool kHasDenormalFlag = true;
#else
inline constexpr bool kHasDenormalFlag = false;
#endif

// Whether this thread reads the denormal-operand flag where the hardware sets
// it: x86 without denormals-are-zero (which reads such operands as zero, and
// sets nothing).
inline bool fp_denormal_flag_set_by_hardware() {
#if defined(VORN_FP_ENV_SSE) && defined(__x86_64__)
  return (_mm_getcsr() & 0x0040U) == 0;
#elif defined(VORN_FP_ENV_X87_STATUS)
  return true;  // i686 computes in x87 registers, which have no such mode
#else
  return false;
#endif
}

// gl_sqrt of the float with these bits, which reach it unchanged. On i686 a
// float that the caller copies through an x87 register arrives quiet if it
// was a signaling NaN, and the copy raises invalid: there the bits are passed
// as an integer, which that ABI passes alike (4 bytes on the stack).
inline float gl_sqrt_of_bits(std::uint32_t bits) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  using Bits = float (*)(std::uint32_t);
  return reinterpret_cast<Bits>(reinterpret_cast<void (*)()>(gl_sqrt))(bits);
#else
  return gl_sqrt(vorn::bit_cast<float>(bits));
#endif
}

// Whether arithmetic raises flags here, probed: each of a few operations
// must read back as raising exactly IEEE's flags, cleared between them. Soft
// float and WebAssembly raise none; qemu's MIPS reads inexact after any of
// them.
inline bool fp_flags_work() {
  // a / b, a * b: 1/3, 1*1, 0/0, 1/0, largest * largest. Read from volatile
  // after the flags are cleared, so that no operation moves before it.
  static volatile float a[] = {1.0F, 1.0F, 0.0F, 1.0F, 0x1.fffffep127F};
  static volatile float b[] = {3.0F, 1.0F, 0.0F, 0.0F, 0x1.fffffep127F};
  constexpr bool kDivide[] = {true, false, true, true, false};
  constexpr unsigned kWant[] = {fp_flag::kInexact, 0, fp_flag::kInvalid, fp_flag::kDivideByZero,
                                fp_flag::kOverflow | fp_flag::kInexact};
  const FpFlagReader flags;
  bool work = true;
  for (std::size_t i = 0; i < std::size(kWant); ++i) {
    (void)flags.block();
    flags.clear();
    volatile float result = kDivide[i] ? a[i] / b[i] : a[i] * b[i];
    (void)result;
    work = work && (flags.read() | flags.block()) == kWant[i];
  }
  flags.clear();
  return work;
}

// Unmasks the traps of these fp_flag bits in this thread, and masks all
// others; false where the platform has no way to. Where the hardware
// ignores it (most ARM cores, emulators), the call succeeds and nothing
// traps: fp_traps_work() in tests/ and the verifier probes that in a child.
inline bool set_fp_traps(unsigned flags) {
  flags &= fp_flag::kAll;
#if defined(VORN_FP_ENV_SSE) || defined(VORN_FP_ENV_X87_STATUS)
#if defined(VORN_FP_ENV_SSE)
  // MXCSR's masks are bits 7 to 12, in the order of the flags.
  _mm_setcsr(((_mm_getcsr() & ~fp_flag::kAll) | 0x1F80U) & ~(flags << 7));
#endif
#if defined(VORN_FP_ENV_X87_STATUS)
  // The x87 control word's masks are bits 0 to 5, in the same order.
  std::uint16_t control = 0;
  __asm__ volatile("fnclex\n\tfnstcw %0" : "=m"(control));
  control = static_cast<std::uint16_t>((control | fp_flag::kAll) & ~flags);
  __asm__ volatile("fldcw %0" : : "m"(control));
#endif
  return true;
#elif defined(__GLIBC__)
  int enable = 0;
  for (const auto& m : kFeFlags) {
    if ((flags & m.flag) != 0) {
      enable |= m.fe;
    }
  }
  fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  return enable == 0 || feenableexcept(enable) != -1;
#else
  return flags == 0;  // no way to unmask a trap
#endif
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) && __has_include(<sys/wait.h>)
#define VORN_FP_ENV_CHILD 1
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

// Runs f in a child process: its exit status, or 128 + the signal that ended
// it. A trap is then a result to report, not a crash, and leaves no core
// file.
template <typename F>
int in_child(F f) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    f();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Whether an unmasked trap fires here, probed: 1/3 with the inexact trap
// unmasked must raise SIGFPE in a child, which its handler reports. Most ARM
// cores and emulators accept the mask and never trap.
constexpr int kTrapped = 99;
inline bool fp_traps_work() {
  return in_child([] {
           struct sigaction action = {};
           action.sa_handler = +[](int /*signal*/) { _exit(kTrapped); };
           sigaction(SIGFPE, &action, nullptr);
           if (!set_fp_traps(fp_flag::kInexact)) {
             _exit(1);
           }
           volatile float one = 1.0F;
           volatile float three = 3.0F;
           volatile float third = one / three;
           volatile float next = third + one;  // x87 delivers a trap at the next operation
           (void)next;
         }) == kTrapped;
}
#endif
