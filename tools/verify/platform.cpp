// SPDX-License-Identifier: MIT
// The name of what this build runs on: architecture, byte order, system,
// compiler and C++ library, for the first line and the refusals; and the
// CPUs it may use.
#include <algorithm>
#include <bit>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "options.h"

namespace verify {

// On Linux this counts the CPUs in the calling thread's affinity mask, so a process pinned to 2
// CPUs of a 64-CPU machine gets 2, not 64. Elsewhere, or if the mask cannot be read, it falls back
// to the C++ library's count.
unsigned usable_cpus() {
#if defined(__linux__) && defined(CPU_COUNT)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  // hardware_concurrency() may return 0 when the count is unknown; the maximum keeps the result at
  // 1 or more.
  return std::max(1U, std::thread::hardware_concurrency());
}

// The preprocessor picks one architecture branch, which declares text; the later groups only
// append to it. Order matters within a group: a target that also defines a broader macro must be
// tested before it.
std::string platform() {
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__ILP32__)
  // x32 defines __x86_64__ as well, so its 32-bit pointers have to be tested first.
  std::string text = "x32";
#elif defined(__x86_64__) || defined(_M_X64)
  std::string text = "x86_64";
#elif defined(__i386__) && defined(__SSE2_MATH__)
  std::string text = "i686 (SSE2)";
#elif defined(__i386__)
  std::string text = "i686 (x87)";
#elif defined(__aarch64__)
  std::string text = "aarch64";
#elif defined(__arm__)
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of one sum.
  std::string text = "arm (ARMv";
  text += std::to_string(__ARM_ARCH);
#if defined(__SOFTFP__)
  text += ", soft-float ABI)";
#elif defined(__ARM_PCS_VFP)
  text += ", hard-float ABI)";
#else
  text += ", FPU, soft-float calls)";
#endif
#elif defined(__s390x__)
  std::string text = "s390x";
#elif defined(__s390__)
  std::string text = "s390";
#elif defined(__powerpc64__)
  std::string text = "ppc64";
#elif defined(__powerpc__)
  std::string text = "powerpc";
#elif defined(__mips64)
  std::string text = "mips64";
#elif defined(__mips__)
  std::string text = "mips";
#elif defined(__riscv) && __riscv_xlen == 64
  std::string text = "riscv64";
#elif defined(__riscv)
  std::string text = "riscv";
#elif defined(__loongarch64)
  std::string text = "loongarch64";
#elif defined(__alpha__)
  std::string text = "alpha";
#elif defined(__hppa__)
  std::string text = "hppa";
#elif defined(__m68k__)
  std::string text = "m68k";
#elif defined(__sparc__) && defined(__arch64__)
  std::string text = "sparc64";
#elif defined(__sparc__)
  std::string text = "sparc";
#elif defined(__sh__)
  std::string text = "sh4";
#elif defined(__ia64__)
  std::string text = "ia64";
#elif defined(__wasm32__)
  std::string text = "wasm32";
#elif defined(__wasm64__)
  std::string text = "wasm64";
#else
  std::string text = "unknown architecture";
#endif
#if defined(__powerpc64__) || defined(__mips__)
  // __mips__ covers the 64-bit targets too. These families run in either byte order, so both are
  // named; elsewhere only big-endian is, as in "s390x big-endian".
  text += std::endian::native == std::endian::big ? " big-endian" : " little-endian";
#else
  text += std::endian::native == std::endian::big ? " big-endian" : "";
#endif
#if defined(__EMSCRIPTEN__)
  text += " Emscripten";
#if defined(__EMSCRIPTEN_major__)
  text += " " + std::to_string(__EMSCRIPTEN_major__) + "." + std::to_string(__EMSCRIPTEN_minor__) +
          "." + std::to_string(__EMSCRIPTEN_tiny__);
#endif
#elif defined(_WIN32)
  text += " Windows";
#elif defined(__APPLE__)
  text += " macOS";
#elif defined(__ANDROID__)
  // Android defines __linux__ too, so it has to come before Linux.
  text += " Android";
#elif defined(__linux__)
  text += " Linux";
#endif
#if defined(__clang__)
  // Clang also defines __GNUC__; tested second, it would be reported as GCC.
  text += ", Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) +
          "." + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  // __VERSION__ is a string literal, joined to the text before it at compile time.
  text += ", GCC " __VERSION__;
#endif
#if defined(_LIBCPP_VERSION)
  text += ", libc++ " + std::to_string(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
  text += ", libstdc++ " + std::to_string(__GLIBCXX__);
#endif
  return text;
}

}  // namespace verify
