// SPDX-License-Identifier: MIT
// A host's loops over gl_sqrt and the plain form, each call a direct one, as
// a host's code makes it: the same source in every shape the benchmarks
// build (host.h). The peers are in a library of their own, so calls stay
// calls.
#include "host.h"

#include "inputs.h"
#include "peers.h"
#include "vorn_math.h"

namespace {

template <float (*F)(float)>
void independent(const float* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = F(in[i]);
  }
}

template <float (*F)(float)>
float chain(const float* in, std::size_t n, std::uint32_t zero) {
  float result = 0;
  for (std::size_t i = 0; i < n; ++i) {
    result = F(vorn_bench::link(in[i], result, zero));
  }
  return result;
}

}  // namespace

void host_independent_gl_sqrt(const float* in, float* out, std::size_t n) {
  independent<gl_sqrt>(in, out, n);
}
void host_independent_plain(const float* in, float* out, std::size_t n) {
  independent<plain_gl_sqrt>(in, out, n);
}
void host_independent_plain_copy(const float* in, float* out, std::size_t n) {
  independent<plain_gl_sqrt_copy>(in, out, n);
}
float host_chain_gl_sqrt(const float* in, std::size_t n, std::uint32_t zero) {
  return chain<gl_sqrt>(in, n, zero);
}
float host_chain_plain(const float* in, std::size_t n, std::uint32_t zero) {
  return chain<plain_gl_sqrt>(in, n, zero);
}
float host_chain_plain_copy(const float* in, std::size_t n, std::uint32_t zero) {
  return chain<plain_gl_sqrt_copy>(in, n, zero);
}
