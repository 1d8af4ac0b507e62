// SPDX-License-Identifier: MIT
// The shapes a host takes the module in, each with a host's loops over
// gl_sqrt and the plain form, called directly (host.cpp): the static archive
// in a static program (this one), the static archive inside a host's shared
// object, its names exported or hidden, and the shared library. Both
// benchmarks time each shape's loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(VORN_BENCH_HOSTS)
#include <dlfcn.h>
#endif

extern "C" {
// Each result stored, over n inputs: the calls overlap.
void host_independent_gl_sqrt(const float* in, float* out, std::size_t n);
void host_independent_plain(const float* in, float* out, std::size_t n);
void host_independent_plain_copy(const float* in, float* out, std::size_t n);
// Each input made from the previous result (zero, which the compiler
// cannot see, changes no input).
float host_chain_gl_sqrt(const float* in, std::size_t n, std::uint32_t zero);
float host_chain_plain(const float* in, std::size_t n, std::uint32_t zero);
float host_chain_plain_copy(const float* in, std::size_t n, std::uint32_t zero);
}

namespace vorn_bench {

using IndependentLoop = void (*)(const float*, float*, std::size_t);
using ChainLoop = float (*)(const float*, std::size_t, std::uint32_t);

// Each shape's rows, in this order.
inline constexpr const char* kHostRows[3] = {"gl_sqrt", "plain_gl_sqrt", "plain_gl_sqrt_copy"};

struct HostShape {
  const char* key;   // its benchmarks' prefix
  const char* name;  // as the benchmarks print it
  IndependentLoop independent[3];
  ChainLoop chain[3];
};

// Every shape this build has: this program's own loops, then each host
// shared object's, loaded apart (RTLD_LOCAL), so that each binds its own
// names as a host's does.
inline std::vector<HostShape> host_shapes() {
  std::vector<HostShape> shapes = {
      {"program",
       "static archive, static program",
       {host_independent_gl_sqrt, host_independent_plain, host_independent_plain_copy},
       {host_chain_gl_sqrt, host_chain_plain, host_chain_plain_copy}}};
#if defined(VORN_BENCH_HOSTS)
  const struct {
    const char* key;
    const char* name;
    const char* file;
  } objects[] = {
      {"host_so", "static archive in a host's shared object", VORN_BENCH_HOST_ARCHIVE},
      {"host_so_hidden", "the same, its names hidden (--exclude-libs)", VORN_BENCH_HOST_HIDDEN},
      {"shared_library", "shared library", VORN_BENCH_HOST_SHARED},
  };
  const char* const independent[3] = {"host_independent_gl_sqrt", "host_independent_plain",
                                      "host_independent_plain_copy"};
  const char* const chain[3] = {"host_chain_gl_sqrt", "host_chain_plain", "host_chain_plain_copy"};
  for (const auto& object : objects) {
    HostShape shape = {object.key, object.name, {}, {}};
    void* library = dlopen(object.file, RTLD_NOW | RTLD_LOCAL);
    bool found = library != nullptr;
    for (int i = 0; found && i < 3; ++i) {
      void* a = dlsym(library, independent[i]);
      void* b = dlsym(library, chain[i]);
      std::memcpy(&shape.independent[i], &a, sizeof a);  // POSIX: the pointers convert
      std::memcpy(&shape.chain[i], &b, sizeof b);
      found = a != nullptr && b != nullptr;
    }
    if (found) {
      shapes.push_back(shape);
    } else {
      const char* why = dlerror();
      std::fprintf(stderr, "no shape \"%s\": %s\n", object.name,
                   why != nullptr ? why : "a loop is missing");
    }
  }
#endif
  return shapes;
}

}  // namespace vorn_bench
