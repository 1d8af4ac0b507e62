// SPDX-License-Identifier: MIT
// Single-precision square root over the host's double-precision _vorn_sqrt.
#include "vorn_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "bit_cast.h"
#include "ifunc.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <xmmintrin.h>
#endif
#if defined(__GNUC__) && defined(__i386__) && !defined(__SSE2_MATH__)
// x87: the host's double comes back in st(0), which may hold more than a
// double. The plain form narrows all of st(0) once, to a float: so does
// gl_sqrt, which reads _vorn_sqrt as the ABI returns it, a long double.
#define VORN_X87 1
#define VORN_STR_(name) #name
#define VORN_LABEL(prefix, name) VORN_STR_(prefix) name
extern "C" long double vorn_sqrt_st0(double x) __asm__(VORN_LABEL(__USER_LABEL_PREFIX__,
                                                                  "_vorn_sqrt"));
#endif

namespace {

// A float's or double's bits in an integer register. On x86-64 through the
// stack, a store and a load: movd and movq take the port of the divider on
// Intel's cores. Each function that holds such a slot is VORN_SLOTS: a
// scalar only an empty asm reads, nothing for -fstack-protector-strong's
// canary to guard, whose check would cost more than the test.
#if defined(__GNUC__) && defined(__x86_64__)
#define VORN_SLOTS VORN_NO_STACK_PROTECTOR
#else
#define VORN_SLOTS
#endif
template <typename To, typename From>
VORN_SLOTS To bits_of(From v) {
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("" : "+m"(v));
#endif
  return vorn::bit_cast<To>(v);
}

// The same, in a slot apart from the one that held EARLIER's bits: Clang
// would reuse that one, the 8 bytes its frame's pop then reads whole (a
// store of 4 bytes forwarded to a load of 8 stalls).
template <typename To, typename From, typename Earlier>
VORN_SLOTS To bits_of(From v, Earlier earlier) {
#if defined(__clang__) && defined(__x86_64__)
  __asm__("" : "+m"(v) : "m"(earlier));
  return vorn::bit_cast<To>(v);
#else
  static_cast<void>(earlier);
  return bits_of<To>(v);
#endif
}

// gl_sqrt is the plain form, (float)_vorn_sqrt((double)x), with both
// conversions done by the hardware: it raises the floating-point flags the
// plain form raises, and traps where it traps. In the default environment
// (to nearest, nothing flushed) the plain form is exact: where the target's
// control register says so, it runs alone. Otherwise its result is tested,
// and where the environment makes a conversion other than exact and to
// nearest (a directed rounding mode, flush-to-zero, denormals-are-zero)
// mended, in integer arithmetic, which raises nothing.

// Zero or subnormal x. The hardware's widening, for the flags it raises (on
// x86 a subnormal sets the denormal flag), and where denormals-are-zero (x86)
// or flush-to-zero (ARM, MIPS) reads a subnormal x as zero, x = mantissa * 2^-149.
[[gnu::noinline, gnu::cold]] double widen_tiny(float x) {
  const auto wide = static_cast<double>(x);
  const auto bits = vorn::bit_cast<std::uint32_t>(x);
#if defined(__mips__)
  // MIPS's FS may flush one operation's operand and not another's: the
  // widening's own bits are tested, not x compared with zero.
  const bool kept = (vorn::bit_cast<std::uint64_t>(wide) << 1) != 0;
#else
  const bool kept = wide != 0.0;
#endif
  if (kept || (bits & 0x007FFFFFU) == 0) {
    return wide;
  }
  const double magnitude = static_cast<double>(bits & 0x007FFFFFU) * 0x1p-149;
  return (bits >> 31) != 0 ? -magnitude : magnitude;
}

// The plain widening: exact, but for the subnormal x that some environments
// read as zero.
VORN_SLOTS double widen(float x) {
  if ((bits_of<std::uint32_t>(x) & 0x7F800000U) == 0) [[unlikely]] {
    return widen_tiny(x);  // zero or subnormal
  }
  return static_cast<double>(x);  // normal, infinite or NaN
}

#if defined(__GNUC__) && defined(__powerpc64__)
// Power's non-IEEE mode (FPSCR's NI) lets a core give its own results, and
// enabled exceptions give scaled or no results where they do not trap: the
// mended path trusts no conversion.
#define VORN_POWER_NON_IEEE 1
#endif

#if !defined(VORN_X87)
// 0 < |x| < 2^-126: a subnormal float or zero. |x| / 2^-149 rounded to an
// integer, ties to even, is the result's bit pattern (2^23 being 2^-126).
[[gnu::noinline, gnu::cold]] std::uint32_t narrow_tiny(std::uint64_t magnitude) {
  const auto exponent = static_cast<int>(magnitude >> 52);
  std::uint64_t mantissa = magnitude & 0x000FFFFFFFFFFFFFU;
  if (exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
  }
  // |x| = mantissa * 2^(max(exponent, 1) - 1075) = (mantissa >> shift) * 2^-149
  const int shift = 926 - (exponent != 0 ? exponent : 1);  // 30 or more
  if (shift > 53) {
    return 0;  // below half of 2^-149: mantissa < 2^53
  }
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t rest = mantissa & ((half << 1) - 1);
  auto pattern = static_cast<std::uint32_t>(mantissa >> shift);
  if (rest > half || (rest == half && (pattern & 1U) != 0)) {
    ++pattern;  // may carry into 2^-126, the smallest normal: still right
  }
  return pattern;
}

// Drops 29 of the 52 mantissa bits of a double's bits, to nearest, ties to
// even (a carry runs into the exponent), and rebiases the exponent from 1023
// to 127: the bits of the nearest float where that is a positive normal one.
constexpr std::uint64_t round_to_float_bits(std::uint64_t bits) {
  return ((bits + 0x0FFFFFFFU + ((bits >> 29) & 1U)) >> 29) - (std::uint64_t{1023 - 127} << 23);
}

constexpr std::uint64_t kFloatInfinity = 0x7F800000U;

// What the hardware's narrowing does not give to nearest here (a directed
// rounding mode, a tie), and everything but a positive normal result: the
// sign, zero, the subnormal range, overflow, infinity and NaN.
[[gnu::noinline, gnu::cold]] float narrow_other(double x) {
  const auto bits = vorn::bit_cast<std::uint64_t>(x);
  const auto sign = static_cast<std::uint32_t>(bits >> 32) & 0x80000000U;
  const std::uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFU;
#if defined(VORN_POWER_NON_IEEE)
  if (magnitude > 0x7FF0000000000000U) {  // a NaN, quieted, as frsp gives it
    return vorn::bit_cast<float>(sign | 0x7FC00000U |
                                 (static_cast<std::uint32_t>(magnitude >> 29) & 0x007FFFFFU));
  }  // zero and infinity in integers below: non-IEEE mode may convert them otherwise
#else
  if (magnitude >= 0x7FF0000000000000U || magnitude == 0) {
    const auto narrowed = static_cast<float>(x);  // infinite, NaN or zero: exact in any mode
    if (magnitude > 0x7FF0000000000000U &&
        (vorn::bit_cast<std::uint32_t>(narrowed) & 0x7FFFFFFFU) <= 0x7F800000U) [[unlikely]] {
      // A NaN whose payload lies in the 29 bits a float drops: PA-RISC's
      // hardware narrows it to infinity. It stays a NaN, the target's own.
      return vorn::bit_cast<float>(
          sign | vorn::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    }
    return narrowed;
  }
#endif
  if (magnitude < 0x3810000000000000U) {  // below 2^-126
    return vorn::bit_cast<float>(sign | narrow_tiny(magnitude));
  }
  const std::uint64_t pattern = round_to_float_bits(magnitude);
  return vorn::bit_cast<float>(
      sign | static_cast<std::uint32_t>(pattern < kFloatInfinity ? pattern : kFloatInfinity));
}

#else
// The x87's 80-bit format: a 64-bit mantissa whose top bit is the integer
// bit, then the sign and a 15-bit exponent biased by 16383.
struct Extended {
  std::uint64_t mantissa;
  std::uint32_t sign_exponent;
};

// x stored whole (fstpt, which raises nothing) and read in integers.
Extended extended_bits(long double x) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&x);
  Extended e{};
  std::uint16_t top = 0;
  std::memcpy(&e.mantissa, bytes, sizeof e.mantissa);
  std::memcpy(&top, bytes + sizeof e.mantissa, sizeof top);
  e.sign_exponent = top;
  return e;
}

// m / 2^shift rounded to an integer, to nearest, ties to even; 0 < shift.
constexpr std::uint64_t rounded_shift(std::uint64_t m, int shift) {
  if (shift > 64) {
    return 0;  // below 1/2
  }
  if (shift == 64) {
    return m > (std::uint64_t{1} << 63) ? 1 : 0;  // 1/2 itself goes to 0, the even one
  }
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t rest = m & ((half << 1) - 1);
  const std::uint64_t quotient = m >> shift;
  return quotient + (rest > half || (rest == half && (quotient & 1U) != 0) ? 1 : 0);
}

// The nearest float to all of st(0), ties to even, in integers. plain, the
// hardware's narrowing, is kept where it is exact in any mode (zero,
// infinity, NaN) and for the encodings the x87 rejects as invalid
// (unnormals, pseudo-NaNs, pseudo-infinities), for which it gives its NaN.
[[gnu::noinline, gnu::cold]] float narrow_other(long double wide, float plain) {
  const Extended x = extended_bits(wide);
  const auto exponent = static_cast<int>(x.sign_exponent & 0x7FFFU);
  const bool integer_bit = (x.mantissa >> 63) != 0;
  if (exponent == 0x7FFF || x.mantissa == 0 || (exponent != 0 && !integer_bit)) {
    return plain;
  }
  const std::uint32_t sign = (x.sign_exponent & 0x8000U) << 16;
  // |x| = mantissa * 2^(scale - 16446), a denormal's scale being 1
  const int scale = exponent != 0 ? exponent : 1;
  std::uint64_t pattern = 0x7F800000U;  // 2^128 or more: infinity
  if (scale < 16383 - 126) {            // below 2^-126: |x| / 2^-149, which may carry into 2^-126
    pattern = rounded_shift(x.mantissa, 16446 - 149 - scale);  // a shift of 41 or more
  } else if (scale < 16383 + 128) {  // 24 of the 64 bits kept; a carry runs into the exponent
    pattern =
        (std::uint64_t(scale - (16383 - 127)) << 23) + rounded_shift(x.mantissa, 40) - 0x00800000U;
    pattern = pattern < 0x7F800000U ? pattern : 0x7F800000U;
  }
  return vorn::bit_cast<float>(sign | static_cast<std::uint32_t>(pattern));
}
#endif

// The bits of the double equal to a positive normal float; any other float
// maps to bits far from those of any double near a normal float.
constexpr std::uint64_t widened_bits(std::uint32_t bits) {
  return (std::uint64_t{bits - 0x00800000U} << 29) + (std::uint64_t{1023 - 126} << 52);
}

// The plain narrowing where it is to nearest: always in the default
// environment, and wherever it is exact. It is, when x lies less than half
// the float's place from it: less than 2^28 places of a double, on either
// side of a power of two. Ties, subnormal and zero results are left to
// narrow_other. The test is integer arithmetic, off the result's own path.
// Wide is what the host returned: a double, or on x87 all of st(0), whose
// copy as a double is rounded in the mode in force. That copy lies on the
// same side of every tie as st(0) (ties are doubles), so the test holds.
template <typename Wide>
VORN_SLOTS float narrow(Wide x) {
  // The double's bits first: then plain may take x's register.
  const auto bits = bits_of<std::uint64_t>(static_cast<double>(x));
  const auto plain = static_cast<float>(x);
  const std::uint64_t places = bits - widened_bits(bits_of<std::uint32_t>(plain, bits));
  if (places + 0x0FFFFFFFU < 0x1FFFFFFFU) [[likely]] {  // -2^28 < places < 2^28
    return plain;
  }
#if defined(VORN_X87)
  return narrow_other(x, plain);
#else
  return narrow_other(vorn::bit_cast<double>(bits));  // x's register may hold plain now
#endif
}

// The hardware's conversions, checked and mended in integers: exact in any
// environment.
#if defined(VORN_X87)
float mended(float x) { return narrow(vorn_sqrt_st0(widen(x))); }
#else
[[maybe_unused]] VORN_SLOTS float mended(float x) { return narrow(_vorn_sqrt(widen(x))); }
#endif

// Whether the environment in force is the default one, read from the
// target's control register, which raises nothing and is off the result's
// path.
#if defined(__wasm__) || (defined(__arm__) && defined(__SOFTFP__))
bool default_environment() { return true; }  // one rounding mode, no flushing
#elif defined(__GNUC__) && defined(__x86_64__)
bool default_environment() {
  return (_mm_getcsr() & 0xE040U) == 0;  // rounding control, FTZ, DAZ
}
#elif defined(__GNUC__) && defined(__aarch64__)
bool default_environment() {
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr == 0;  // any rounding mode, flushing or trap enabled is nonzero
}
#elif defined(__GNUC__) && defined(__arm__) && defined(__ARM_FP)
bool default_environment() {
  std::uint32_t fpscr = 0;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  return (fpscr & 0x01C00000U) == 0;  // rounding mode, FZ
}
#elif defined(__GNUC__) && defined(__powerpc64__)
// mffsl reads the control bits without mffs's wait; before POWER9 it runs
// as mffs.
std::uint64_t fpscr_controls() {
  double fpscr = 0;
  __asm__ volatile(".machine push\n\t.machine \"power9\"\n\tmffsl %0\n\t.machine pop"
                   : "=d"(fpscr));
  return vorn::bit_cast<std::uint64_t>(fpscr);
}

bool default_environment() {
  // rounding mode, non-IEEE mode, and where the trap is off (MSR's FE0 and
  // FE1 clear), the results enabled invalid, overflow and underflow give
  return (fpscr_controls() & 0xE7U) == 0;
}
#elif defined(__GNUC__) && defined(__s390x__)
bool default_environment() {
  std::uint32_t fpc = 0;
  __asm__ volatile("efpc %0" : "=d"(fpc));
  return (fpc & 0x7U) == 0;  // the binary rounding mode; nothing flushes
}
#elif defined(__GNUC__) && defined(__riscv) && defined(__riscv_flen)
bool default_environment() {
  unsigned long frm = 0;  // a whole register: no sign extension to test
  __asm__ volatile("frrm %0" : "=r"(frm));
  return frm == 0;  // to nearest; nothing flushes
}
#elif defined(VORN_X87)
// Precision control rounds arithmetic alone: the plain form's loads and
// stores see only the rounding control. fnstcw waits for nothing.
bool default_environment() {
  std::uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return (cw & 0x0C00U) == 0;  // rounding control: to nearest
}
#elif defined(__GNUC__) && defined(__mips__) && defined(__mips_hard_float)
bool default_environment() {
  std::uint32_t fcsr = 0;
  __asm__ volatile("cfc1 %0, $31" : "=r"(fcsr));
  return (fcsr & 0x01000003U) == 0;  // rounding mode, FS
}
#else
#define VORN_NO_ENVIRONMENT_READ 1
#endif

#if !defined(VORN_NO_ENVIRONMENT_READ)
#if defined(VORN_POWER_NON_IEEE)
// An FPR holds x as its double: the plain form's one conversion, frsp, for
// its exception bits and trap, and its result narrowed in integers, which
// non-IEEE mode or an enabled exception changes nothing of.
[[gnu::noinline, gnu::cold]] float mended_cold(float x) {
  const double wide = _vorn_sqrt(static_cast<double>(x));
  const auto plain = static_cast<float>(wide);
  __asm__ volatile("" : : "d"(plain));
  return narrow_other(wide);
}
#else
[[gnu::noinline, gnu::cold]] VORN_SLOTS float mended_cold(float x) { return mended(x); }
#endif

// The plain form after a read of the control register.
#if defined(VORN_X87)
// x in integers up to the read: as a float it would be loaded before it,
// and stored again for the cold call (UE where x is subnormal).
float plain_where_default(float x) {
  auto bits = vorn::bit_cast<std::uint32_t>(x);
  __asm__("" : "+r"(bits));
  if (!default_environment()) [[unlikely]] {
    return mended_cold(vorn::bit_cast<float>(bits));
  }
  x = vorn::bit_cast<float>(bits);
  return static_cast<float>(vorn_sqrt_st0(static_cast<double>(x)));  // all of st(0): exact here
}
#else
[[maybe_unused]] float plain_where_default(float x) {
  if (!default_environment()) [[unlikely]] {
    return mended_cold(x);
  }
  return static_cast<float>(_vorn_sqrt(static_cast<double>(x)));  // exact here
}
#endif
#endif

}  // namespace

// x86-64 has both designs, of the same bits, flags and traps. Reading MXCSR
// goes through memory: free on Intel's cores, dear on AMD's, where the
// integer test is (docs/performance.md). A shared library
// on ELF with glibc binds the name once, at load time, to the one for the
// CPU (the call goes through the PLT anyway); elsewhere, and in a static
// program, where binding would add an indirect jump, the integer test runs.
// VORN_GL_SQRT_INTEGER or VORN_GL_SQRT_MXCSR builds one alone: to test it,
// or for a host that builds for one vendor.
#if defined(__GNUC__) && defined(__x86_64__)
#if defined(VORN_GL_SQRT_MXCSR)
#define VORN_GL_SQRT_READ 1
#elif defined(VORN_MATH_SHARED) && defined(__ELF__) && defined(__GLIBC__) && \
    !defined(VORN_GL_SQRT_INTEGER)
#define VORN_GL_SQRT_BOUND 1
#endif
#elif !defined(VORN_NO_ENVIRONMENT_READ)
#define VORN_GL_SQRT_READ 1
#endif

#if defined(VORN_GL_SQRT_BOUND)
namespace vorn::resolver {
[[gnu::used]] VORN_RESOLVER decltype(&gl_sqrt) gl_sqrt() {
  __builtin_cpu_init();  // resolvers run before the runtime reads the CPU
  return __builtin_cpu_is("intel") ? plain_where_default : mended;
}
}  // namespace vorn::resolver
// The resolver by its symbol: vorn::resolver::gl_sqrt().
float gl_sqrt(float x) __attribute__((ifunc("_ZN4vorn8resolver7gl_sqrtEv")));
#elif defined(VORN_GL_SQRT_READ)
float gl_sqrt(float x) { return plain_where_default(x); }
#else
VORN_SLOTS float gl_sqrt(float x) { return mended(x); }
#endif
