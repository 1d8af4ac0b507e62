// SPDX-License-Identifier: MIT
// vorn_math_bench: vorn_math beside its peers, in one run, and the ratios
// between them from the medians of several repetitions.
//
// Every loop writes each result to memory, as a host's loop does, so that
// calls overlap; it does not fold them into one running sum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "peers.h"
#include "vorn_math.h"

namespace {

constexpr std::size_t kInputs = 4096;

template <typename T, typename Make>
std::vector<T> make_inputs(Make make) {
  std::mt19937 random(20261222);
  std::vector<T> inputs(kInputs);
  for (T& x : inputs) {
    x = make(random);
  }
  return inputs;
}

const std::vector<std::uint32_t> kUniform =
    make_inputs<std::uint32_t>([](std::mt19937& r) { return static_cast<std::uint32_t>(r()); });
const std::vector<std::uint32_t> kSmall = make_inputs<std::uint32_t>(
    [](std::mt19937& r) { return static_cast<std::uint32_t>(r() & 0xFF); });
const std::vector<std::uint32_t> kTopBit = make_inputs<std::uint32_t>(
    [](std::mt19937& r) { return static_cast<std::uint32_t>(r() | 0x80000000U); });
const std::vector<float> kFloats = make_inputs<float>(
    [](std::mt19937& r) { return std::uniform_real_distribution<float>(0.0F, 1e6F)(r); });
const std::vector<std::uint8_t> kBytes =
    make_inputs<std::uint8_t>([](std::mt19937& r) { return static_cast<std::uint8_t>(r()); });

template <typename In, typename Out, typename F>
void run(benchmark::State& state, const std::vector<In>& inputs, F f) {
  std::vector<Out> out(inputs.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      out[i] = f(inputs[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}

void count(benchmark::State& state, int (*f)(std::uint32_t), const std::vector<std::uint32_t>* in) {
  run<std::uint32_t, int>(state, *in, f);
}

void root(benchmark::State& state, float (*f)(float)) { run<float, float>(state, kFloats, f); }

void table_read(benchmark::State& state) {
  _vorn_init_math();
  run<std::uint8_t, float>(state, kBytes,
                           [](std::uint8_t b) { return _vorn_ubyte_to_float_color_tab[b]; });
}

void divide_on_the_fly(benchmark::State& state) {
  run<std::uint8_t, float>(state, kBytes,
                           [](std::uint8_t b) { return static_cast<float>(b) / 255.0F; });
}

void init_again(benchmark::State& state) {
  _vorn_init_math();
  for (auto _ : state) {
    _vorn_init_math();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

const struct {
  const char* name;
  const std::vector<std::uint32_t>* inputs;
} kSets[] = {{"uniform", &kUniform}, {"small", &kSmall}, {"top_bit", &kTopBit}};

void register_all() {
  for (const auto& set : kSets) {
    const std::string s = set.name;
    benchmark::RegisterBenchmark(("bitcount/" + s).c_str(), count, _vorn_bitcount, set.inputs);
    benchmark::RegisterBenchmark(("bit_loop/" + s).c_str(), count, bit_loop, set.inputs);
    benchmark::RegisterBenchmark(("hardware_popcount/" + s).c_str(), count, hardware_popcount,
                                 set.inputs);
    benchmark::RegisterBenchmark(("std_popcount/" + s).c_str(), count, std_popcount, set.inputs);
  }
  benchmark::RegisterBenchmark("gl_sqrt", root, gl_sqrt);
  benchmark::RegisterBenchmark("std_sqrt", root, std_sqrt);
  benchmark::RegisterBenchmark("plain_gl_sqrt", root, plain_gl_sqrt);
  benchmark::RegisterBenchmark("table_read", table_read);
  benchmark::RegisterBenchmark("divide_on_the_fly", divide_on_the_fly);
  benchmark::RegisterBenchmark("init_again", init_again);
}

// Keeps the median time per item of each benchmark, to print ratios.
class Medians : public benchmark::ConsoleReporter {
 public:
  Medians() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.repetitions <= 1 && run.run_type == Run::RT_Iteration;
      if (single || run.aggregate_name == "median") {
        const auto items = run.counters.find("items_per_second");
        if (items != run.counters.end() && items->second.value > 0) {
          ns_per_item_[run.run_name.str()] = 1e9 / items->second.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // How many times faster `name` is than `peer`: the peer's time over ours.
  [[nodiscard]] double speedup(const std::string& name, const std::string& peer) const {
    const auto ours = ns_per_item_.find(name);
    const auto theirs = ns_per_item_.find(peer);
    if (ours == ns_per_item_.end() || theirs == ns_per_item_.end()) {
      return 0;
    }
    return theirs->second / ours->second;
  }

  [[nodiscard]] double ns(const std::string& name) const {
    const auto found = ns_per_item_.find(name);
    return found == ns_per_item_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> ns_per_item_;
};

void print_ratios(const Medians& m) {
  std::printf("\nratios, from the medians of this run (peer's time / ours):\n");
  for (const auto& set : kSets) {
    const std::string s = set.name;
    const std::string ours = "bitcount/" + s;
    std::printf(
        "bitcount, %-8s %5.1fx faster than the bit loop, %4.2fx a hardware popcount call,"
        " %4.2fx std::popcount\n",
        (s + ":").c_str(), m.speedup(ours, "bit_loop/" + s),
        m.speedup(ours, "hardware_popcount/" + s), m.speedup(ours, "std_popcount/" + s));
  }
  std::printf("gl_sqrt:            %4.2fx a std::sqrt(float) call, %4.2fx the plain form\n",
              m.speedup("gl_sqrt", "std_sqrt"), m.speedup("gl_sqrt", "plain_gl_sqrt"));
  std::printf("table read:         %4.2fx converting on the fly (b / 255.0f)\n",
              m.speedup("table_read", "divide_on_the_fly"));
  std::printf("init after set-up:  %.2f ns a call\n", m.ns("init_again"));

  const double loop = m.speedup("bitcount/uniform", "bit_loop/uniform");
  const double hardware = m.speedup("bitcount/uniform", "hardware_popcount/uniform");
  const double root = m.speedup("gl_sqrt", "std_sqrt");
  const double plain = m.speedup("gl_sqrt", "plain_gl_sqrt");
  std::printf(
      "\ntargets: bit loop >= 5x: %s; hardware popcount within 1.2x: %s; "
      "std::sqrt within 2x: %s; the plain form or faster: %s\n",
      loop >= 5 ? "met" : "MISSED", hardware >= 1 / 1.2 ? "met" : "MISSED",
      root >= 0.5 ? "met" : "MISSED", plain >= 0.98 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("vorn_math_bench %d.%d.%d\n", VORN_MATH_VERSION_MAJOR, VORN_MATH_VERSION_MINOR,
                VORN_MATH_VERSION_PATCH);
    return 0;
  }
  // Defaults that the command line may override.
  std::string repetitions = "--benchmark_repetitions=9";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string min_time = "--benchmark_min_time=0.1";
  std::string interleave = "--benchmark_enable_random_interleaving=true";  // spreads drift
  std::vector<char*> args = {argv[0], repetitions.data(), aggregates.data(), min_time.data(),
                             interleave.data()};
  for (int i = 1; i < argc; ++i) {  // one by one: GCC 11 warns falsely on a range insert
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 2;
  }
  register_all();
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  print_ratios(medians);
  benchmark::Shutdown();
  return 0;
}
