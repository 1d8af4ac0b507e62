// SPDX-License-Identifier: MIT
// vorn_math_bench: vorn_math beside its peers, in one run, and the ratios
// between them.
//
// gl_sqrt's goals are read where a host calls it: directly, from a host's
// loop, in each shape a host takes the module in (host.h), beside the plain
// form built and linked the same way. "independent" stores each result, as
// a host's loop over many inputs does, and calls overlap; "chain" makes each
// input from the previous result, as a host that uses a result at once
// does, through an integer operation. Beside them every function is called
// through a pointer the compiler cannot see through, from one loop body per
// shape, so that two rows differ only in the function called ("float-chain"
// links the roots through a floating-point operation): the static side
// calls the libraries linked into this program; the shared side, the
// module, the stand-in and the peers loaded from shared libraries of their
// own. A control row, a second copy of a peer, shows what the harness reads
// where there is no difference.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "flags.h"
#include "goals.h"
#include "host.h"
#include "inputs.h"
#include "peers.h"
#include "report.h"
#include "vorn_math.h"

namespace {

using vorn_bench::link;
using vorn_bench::make_inputs;
using vorn_bench::opaque_zero;
using vorn_bench::print_row;

using Count = int (*)(std::uint32_t);
using Root = float (*)(float);

const std::vector<std::uint32_t> kUniform = vorn_bench::uniform_uints();
const std::vector<std::uint32_t> kSmall = make_inputs<std::uint32_t>(
    [](std::mt19937& r) { return static_cast<std::uint32_t>(r() & 0xFF); });
const std::vector<std::uint32_t> kTopBit = make_inputs<std::uint32_t>(
    [](std::mt19937& r) { return static_cast<std::uint32_t>(r() | 0x80000000U); });
const std::vector<float> kFloats = vorn_bench::uniform_floats();
const std::vector<std::uint8_t> kBytes =
    make_inputs<std::uint8_t>([](std::mt19937& r) { return static_cast<std::uint8_t>(r()); });

template <typename F>
F opaque(F f) {
  benchmark::DoNotOptimize(f);  // the call stays a call through a pointer
  return f;
}

template <typename In, typename Out>
void independent(benchmark::State& state, const std::vector<In>* inputs, Out (*f)(In)) {
  std::vector<Out> out(inputs->size());
  for (auto _ : state) {
    const auto call = opaque(f);
    for (std::size_t i = 0; i < inputs->size(); ++i) {
      out[i] = call((*inputs)[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs->size()));
}

template <typename In, typename Out>
void chain(benchmark::State& state, const std::vector<In>* inputs, Out (*f)(In)) {
  const std::uint32_t zero = opaque_zero();
  Out result{};
  for (auto _ : state) {
    const auto call = opaque(f);
    for (const In input : *inputs) {
      result = call(link(input, result, zero));
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs->size()));
}

// Each root's input made from the previous root by a floating-point use of
// it: adding it times zero, which changes no input.
void float_chain(benchmark::State& state, const std::vector<float>* inputs, Root f) {
  const auto zero = vorn::bit_cast<float>(opaque_zero());
  float result = 0;
  for (auto _ : state) {
    const auto call = opaque(f);
    for (const float input : *inputs) {
      result = call(input + result * zero);
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs->size()));
}

// A host's loop of one shape over the inputs.
void host_independent(benchmark::State& state, vorn_bench::IndependentLoop loop) {
  std::vector<float> out(kFloats.size());
  for (auto _ : state) {
    loop(kFloats.data(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFloats.size()));
}

void host_chain(benchmark::State& state, vorn_bench::ChainLoop loop) {
  const std::uint32_t zero = opaque_zero();
  for (auto _ : state) {
    const float result = loop(kFloats.data(), kFloats.size(), zero);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFloats.size()));
}

void table_read(benchmark::State& state) {
  _vorn_init_math();
  std::vector<float> out(kBytes.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBytes.size(); ++i) {
      out[i] = _vorn_ubyte_to_float_color_tab[kBytes[i]];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBytes.size()));
}

void divide_on_the_fly(benchmark::State& state) {
  std::vector<float> out(kBytes.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBytes.size(); ++i) {
      out[i] = static_cast<float>(kBytes[i]) / 255.0F;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBytes.size()));
}

void init_again(benchmark::State& state) {
  _vorn_init_math();
  for (auto _ : state) {
    _vorn_init_math();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// The functions of one side: linked in, or loaded from shared libraries.
struct Side {
  const char* name;
  Count bitcount;
  Count popcount;
  Count popcount_copy;
  Root gl_sqrt;
  Root plain;
  Root plain_copy;
};

// The shared side, or nothing where a library or a name is missing.
bool load_shared(Side& side) {
  void* module = dlopen(VORN_BENCH_MODULE, RTLD_NOW | RTLD_LOCAL);
  void* peers = dlopen(VORN_BENCH_PEERS, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr || peers == nullptr) {
    std::fprintf(stderr, "vorn_math_bench: no shared side: %s\n", dlerror());
    return false;
  }
  auto find = [](void* library, const char* name, auto& f) {
    void* symbol = dlsym(library, name);
    std::memcpy(&f, &symbol, sizeof f);  // POSIX: object and function pointers convert
    return symbol != nullptr;
  };
  return find(module, "_vorn_bitcount", side.bitcount) &&
         find(peers, "hardware_popcount", side.popcount) &&
         find(peers, "hardware_popcount_copy", side.popcount_copy) &&
         find(module, "gl_sqrt", side.gl_sqrt) && find(peers, "plain_gl_sqrt", side.plain) &&
         find(peers, "plain_gl_sqrt_copy", side.plain_copy);
}

Side sides[2] = {{"static", _vorn_bitcount, hardware_popcount, hardware_popcount_copy, gl_sqrt,
                  plain_gl_sqrt, plain_gl_sqrt_copy},
                 {"shared", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
int side_count = 1;
std::vector<vorn_bench::HostShape> shapes;

// "float-chain" links the roots through a floating-point use of the result.
constexpr const char* kShapes[] = {"independent", "chain", "float-chain"};
bool is_float_chain(const char* shape) { return std::string_view(shape) == "float-chain"; }

// The repetitions' best: the highest rate of items, "max" of each counter.
benchmark::internal::Benchmark* best_of_repetitions(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics(
      "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

template <typename In, typename Out>
void add(const std::string& name, const char* shape, const std::vector<In>* inputs, Out (*f)(In)) {
  auto* body = std::string_view(shape) == "chain" ? chain<In, Out> : independent<In, Out>;
  if constexpr (std::is_same_v<In, float>) {
    if (is_float_chain(shape)) {
      body = float_chain;
    }
  }
  best_of_repetitions(benchmark::RegisterBenchmark((name + "/" + shape).c_str(), body, inputs, f));
}

void register_all() {
  for (const vorn_bench::HostShape& shape : shapes) {
    for (int f = 0; f < 3; ++f) {
      const std::string at = std::string("host/") + shape.key + "/" + vorn_bench::kHostRows[f];
      best_of_repetitions(benchmark::RegisterBenchmark((at + "/independent").c_str(),
                                                       host_independent, shape.independent[f]));
      best_of_repetitions(
          benchmark::RegisterBenchmark((at + "/chain").c_str(), host_chain, shape.chain[f]));
    }
  }
  for (int s = 0; s < side_count; ++s) {
    const Side& side = sides[s];
    const std::string at = side.name;
    for (const char* shape : kShapes) {
      if (!is_float_chain(shape)) {
        add(at + "/bitcount", shape, &kUniform, side.bitcount);
        add(at + "/hardware_popcount", shape, &kUniform, side.popcount);
        add(at + "/hardware_popcount_copy", shape, &kUniform, side.popcount_copy);
      }
      add(at + "/gl_sqrt", shape, &kFloats, side.gl_sqrt);
      add(at + "/plain_gl_sqrt", shape, &kFloats, side.plain);
      add(at + "/plain_gl_sqrt_copy", shape, &kFloats, side.plain_copy);
    }
  }
  const struct {
    const char* name;
    const std::vector<std::uint32_t>* inputs;
  } sets[] = {{"uniform", &kUniform}, {"small", &kSmall}, {"top_bit", &kTopBit}};
  for (const auto& set : sets) {
    const std::string s = std::string("static/") + set.name;
    add(s + "/bitcount", "independent", set.inputs, static_cast<Count>(_vorn_bitcount));
    add(s + "/bit_loop", "independent", set.inputs, static_cast<Count>(bit_loop));
    add(s + "/std_popcount", "independent", set.inputs, static_cast<Count>(std_popcount));
  }
  add("static/std_sqrt", "independent", &kFloats, static_cast<Root>(std_sqrt));
  best_of_repetitions(benchmark::RegisterBenchmark("static/table_read", table_read));
  best_of_repetitions(benchmark::RegisterBenchmark("static/divide_on_the_fly", divide_on_the_fly));
  best_of_repetitions(benchmark::RegisterBenchmark("static/init_again", init_again));
}

bool print_ratios(const vorn_bench::Best& b) {
  std::printf("\ntime ratios, ours over the peer's, from the best of the repetitions:\n");
  bool met = true;
  auto row = [&](const char* what, const std::string& ours, const std::string& peer,
                 const char* peer_name, double goal) {
    met = print_row(what, b.ratio(ours, peer), peer_name, goal) && met;
  };
  for (const vorn_bench::HostShape& shape : shapes) {
    for (const char* kind : {"independent", "chain"}) {
      auto name = [&](const char* function) {
        return std::string("host/") + shape.key + "/" + function + "/" + kind;
      };
      std::printf("%s, %s:\n", shape.name, kind);
      const std::string plain = name("plain_gl_sqrt");
      row("control: a second plain form", name("plain_gl_sqrt_copy"), plain, "the plain form",
          goals::kControl);
      row("gl_sqrt", name("gl_sqrt"), plain, "the plain form", goals::kGlSqrt);
    }
  }
  for (int s = 0; s < side_count; ++s) {
    for (const char* shape : kShapes) {
      auto name = [&](const char* function) {
        std::string full = sides[s].name;
        full.append("/").append(function).append("/").append(shape);
        return full;
      };
      std::printf("through a pointer, %s, %s:\n", sides[s].name, shape);
      const std::string popcount = name("hardware_popcount");
      const std::string plain = name("plain_gl_sqrt");
      if (!is_float_chain(shape)) {
        row("control: a second popcount call", name("hardware_popcount_copy"), popcount,
            "a popcount call", goals::kControl);
        row("_vorn_bitcount", name("bitcount"), popcount, "a popcount call", goals::kBitcount);
      }
      // For information: a host calls directly (above).
      row("control: a second plain form", name("plain_gl_sqrt_copy"), plain, "the plain form", 0);
      row("gl_sqrt", name("gl_sqrt"), plain, "the plain form", 0);
    }
  }
  std::printf("through a pointer, static, independent, beside other peers:\n");
  for (const char* set : {"uniform", "small", "top_bit"}) {
    const std::string at = std::string("static/") + set;
    const std::string what = std::string("_vorn_bitcount, ") + set + " inputs";
    const std::string ours = at + "/bitcount/independent";
    const bool uniform = std::string_view(set) == "uniform";
    row(what.c_str(), ours, at + "/bit_loop/independent", "the bit loop",
        uniform ? goals::kBitcountOverLoop : 0);
    row(what.c_str(), ours, at + "/std_popcount/independent", "std::popcount (no popcnt)", 0);
  }
  row("gl_sqrt", "static/gl_sqrt/independent", "static/std_sqrt/independent",
      "a std::sqrt(float) call", goals::kGlSqrtOverStdSqrt);
  row("table read", "static/table_read", "static/divide_on_the_fly", "b / 255.0f", 0);
  std::printf("  %-34s %5.2f ns a call\n", "_vorn_init_math after set-up",
              b.ns("static/init_again"));
  std::printf("\n%s\n", met ? "every goal met" : "a goal MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string problem = bench_flags::check(argc, argv);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\nvorn_math_bench: %s\n", bench_flags::kUsage, problem.c_str());
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("vorn_math_bench %d.%d.%d\n", VORN_MATH_VERSION_MAJOR, VORN_MATH_VERSION_MINOR,
                  VORN_MATH_VERSION_PATCH);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      bench_flags::print_help();
      return 0;
    }
  }
  // Defaults that the command line may override.
  std::string repetitions = "--benchmark_repetitions=21";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string min_time = "--benchmark_min_time=0.02";
  std::string interleave = "--benchmark_enable_random_interleaving=true";  // spreads drift
  std::vector<char*> args = {argv[0], repetitions.data(), aggregates.data(), min_time.data(),
                             interleave.data()};
  for (int i = 1; i < argc; ++i) {  // one by one: GCC 11 warns falsely on a range insert
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  try {
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
      return 2;
    }
    if (load_shared(sides[1])) {
      side_count = 2;
    }
    shapes = vorn_bench::host_shapes();
    register_all();
    vorn_bench::Best best;
    // None run where the filter matches none (the library says so).
    if (benchmark::RunSpecifiedBenchmarks(&best) == 0) {
      std::fprintf(stderr, "vorn_math_bench: no benchmark run: --benchmark_filter matches none\n");
      return 2;
    }
    if (!bench_flags::is_set(argc, argv, "benchmark_list_tests")) {
      print_ratios(best);
    }
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_math_bench: stopped: %s\n", e.what());
    return 2;
  }
  return 0;
}
