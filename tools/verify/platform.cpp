// SPDX-License-Identifier: MIT
// The name of what this build runs on: architecture, byte order, system,
// compiler and C++ library, for the first line and the refusals.
#include <bit>
#include <string>

#include "options.h"

namespace verify {

std::string platform() {
#if defined(__x86_64__) || defined(_M_X64)
  std::string text = "x86_64";
#elif defined(__i386__) && defined(__SSE2_MATH__)
  std::string text = "i686 (SSE2)";
#elif defined(__i386__)
  std::string text = "i686 (x87)";
#elif defined(__aarch64__)
  std::string text = "aarch64";
#elif defined(__arm__)
  std::string text = "arm (ARMv" + std::to_string(__ARM_ARCH) +
#if defined(__SOFTFP__)
                     ", soft-float ABI)";
#elif defined(__ARM_PCS_VFP)
                     ", hard-float ABI)";
#else
                     ", FPU, soft-float calls)";
#endif
#elif defined(__s390x__)
  std::string text = "s390x";
#elif defined(__powerpc64__)
  std::string text = "ppc64";
#elif defined(__mips64)
  std::string text = "mips64";
#elif defined(__riscv) && __riscv_xlen == 64
  std::string text = "riscv64";
#elif defined(__riscv)
  std::string text = "riscv";
#elif defined(__wasm32__)
  std::string text = "wasm32";
#else
  std::string text = "unknown architecture";
#endif
#if defined(__powerpc64__) || defined(__mips64)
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
  text += " Android";
#elif defined(__linux__)
  text += " Linux";
#endif
#if defined(__clang__)
  text += ", Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) +
          "." + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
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
