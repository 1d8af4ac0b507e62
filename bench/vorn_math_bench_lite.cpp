// SPDX-License-Identifier: MIT
// vorn_math_bench_lite: the benchmark's ratios where Google Benchmark is not
// there (WebAssembly under node, for one), with the standard library's
// clock alone.
//
// gl_sqrt and the plain form are called directly, as a host calls them, in
// each shape a host takes the module in (host.h); _vorn_bitcount and a
// popcount call through a pointer the compiler cannot see through. Each
// runs over the same 4096 inputs, "independent" storing each result and
// "chain" making each input from the previous result. Every round times
// every row once, in an order that changes from round to round; a row's
// figure is its best round, since noise only ever adds time.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "goals.h"
#include "host.h"
#include "inputs.h"
#include "peers.h"
#include "vorn_math.h"

namespace {

using vorn_bench::kInputs;
using vorn_bench::link;

using Count = int (*)(std::uint32_t);

const std::vector<std::uint32_t> kUints = vorn_bench::uniform_uints();
const std::vector<float> kFloats = vorn_bench::uniform_floats();

volatile float float_sink = 0;
volatile int int_sink = 0;

template <typename In, typename Out>
void independent(const std::vector<In>& inputs, Out (*const volatile& f)(In),
                 std::vector<Out>& out) {
  Out (*call)(In) = f;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    out[i] = call(inputs[i]);
  }
}

template <typename In, typename Out>
Out chain(const std::vector<In>& inputs, Out (*const volatile& f)(In)) {
  Out (*call)(In) = f;
  const std::uint32_t zero = vorn_bench::opaque_zero();
  Out result{};
  for (const In input : inputs) {
    result = call(link(input, result, zero));
  }
  return result;
}

// A row: a shape's loop over a root (shape >= 0), or a count through a
// pointer (shape -1).
struct Row {
  const char* name;
  bool is_chain;
  int shape;
  vorn_bench::IndependentLoop independent_loop;
  vorn_bench::ChainLoop chain_loop;
  Count count;
  double best_ns = std::numeric_limits<double>::infinity();
};

// One timing of a row: the loop over the inputs, repeated for about a
// millisecond; nanoseconds a call.
double time_row(const Row& row, int repeats) {
  static std::vector<float> float_out(kInputs);
  static std::vector<int> int_out(kInputs);
  static Count volatile count;
  count = row.count;
  const std::uint32_t zero = vorn_bench::opaque_zero();
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) {
    if (row.shape >= 0) {
      if (row.is_chain) {
        float_sink = row.chain_loop(kFloats.data(), kInputs, zero);
      } else {
        row.independent_loop(kFloats.data(), float_out.data(), kInputs);
        float_sink = float_out[static_cast<std::size_t>(r) % kInputs];
      }
    } else if (row.is_chain) {
      int_sink = chain(kUints, count);
    } else {
      independent(kUints, count, int_out);
      int_sink = int_out[static_cast<std::size_t>(r) % kInputs];
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (static_cast<double>(repeats) * kInputs);
}

int usage_error(const std::string& problem) {
  std::fprintf(stderr,
               "usage: vorn_math_bench_lite [--rounds=N] [--version] [--help]\n"
               "vorn_math_bench_lite: %s\n",
               problem.c_str());
  return 2;
}

struct Ratio {
  const char* what;
  const char* ours;
  const char* peer;
  const char* peer_name;
  double goal;
};

// A group's rows and its ratios, each with its goal; whether every goal is
// met.
bool print_group(const std::vector<Row>& rows, const char* group, int shape, bool is_chain,
                 const Ratio (&ratios)[2]) {
  auto ns = [&](const char* name) {
    for (const Row& row : rows) {
      if (row.shape == shape && row.is_chain == is_chain && std::string_view(row.name) == name) {
        return row.best_ns;
      }
    }
    return 0.0;
  };
  std::printf("%s, %s:\n", group, is_chain ? "chain" : "independent");
  for (const Row& row : rows) {
    if (row.shape == shape && row.is_chain == is_chain) {
      std::printf("  %-24s %7.3f ns a call\n", row.name, row.best_ns);
    }
  }
  bool met = true;
  for (const Ratio& r : ratios) {
    const double ratio = ns(r.ours) / ns(r.peer);
    const bool ok = goals::met(ratio, r.goal);
    met = met && ok;
    std::printf("  %-32s %5.2fx the time of %-16s goal %.2fx: %s\n", r.what, ratio, r.peer_name,
                r.goal, ok ? "met" : "MISSED");
  }
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  bool rounds_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("vorn_math_bench_lite %d.%d.%d\n", VORN_MATH_VERSION_MAJOR,
                  VORN_MATH_VERSION_MINOR, VORN_MATH_VERSION_PATCH);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: vorn_math_bench_lite [--rounds=N] [--version] [--help]\n\n"
          "Times gl_sqrt beside the plain form, called directly in each shape a host\n"
          "takes the module in, and _vorn_bitcount beside a popcount call, with the\n"
          "standard library's clock, the best of N rounds (1 to 1000, default 21),\n"
          "and prints the ratios and their goals.\n");
      return 0;
    }
    if (arg == "--rounds") {
      return usage_error("--rounds needs a value: --rounds=N");
    }
    if (arg.substr(0, 9) != "--rounds=") {
      return usage_error("unknown option " + std::string(arg));
    }
    if (rounds_given) {
      return usage_error("--rounds given twice: each option is taken once");
    }
    rounds_given = true;
    const std::string_view digits = arg.substr(9);
    const char* end = digits.data() + digits.size();
    const auto parsed = std::from_chars(digits.data(), end, rounds);
    if (parsed.ec != std::errc{} || parsed.ptr != end || rounds < 1 || rounds > 1000) {
      return usage_error("--rounds takes a number from 1 to 1000, not '" + std::string(digits) +
                         "'");
    }
  }
  const std::vector<vorn_bench::HostShape> shapes = vorn_bench::host_shapes();
  std::vector<Row> rows;
  for (const bool is_chain : {false, true}) {
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      for (int f = 0; f < 3; ++f) {
        rows.push_back({vorn_bench::kHostRows[f], is_chain, static_cast<int>(s),
                        shapes[s].independent[f], shapes[s].chain[f], nullptr});
      }
    }
    rows.push_back({"bitcount", is_chain, -1, nullptr, nullptr, _vorn_bitcount});
    rows.push_back({"hardware_popcount", is_chain, -1, nullptr, nullptr, hardware_popcount});
    rows.push_back(
        {"hardware_popcount_copy", is_chain, -1, nullptr, nullptr, hardware_popcount_copy});
  }
  // A warming run of every row, then repeats for about a millisecond a timing.
  for (const Row& row : rows) {
    time_row(row, 8);
  }
  const int repeats = std::max(1, static_cast<int>(1e6 / (time_row(rows[0], 8) * kInputs)));
  std::mt19937 shuffle(20261223);
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const std::size_t i : order) {
      rows[i].best_ns = std::min(rows[i].best_ns, time_row(rows[i], repeats));
    }
  }
  std::printf("vorn_math_bench_lite: best of %d rounds, %d x %zu calls a timing\n", rounds, repeats,
              kInputs);
  const Ratio roots[2] = {
      {"control: a second plain form", "plain_gl_sqrt_copy", "plain_gl_sqrt", "the plain form",
       goals::kControl},
      {"gl_sqrt", "gl_sqrt", "plain_gl_sqrt", "the plain form", goals::kGlSqrt},
  };
  const Ratio counts[2] = {
      {"control: a second popcount call", "hardware_popcount_copy", "hardware_popcount",
       "a popcount call", goals::kControl},
      {"_vorn_bitcount", "bitcount", "hardware_popcount", "a popcount call", goals::kBitcount},
  };
  bool met = true;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    for (const bool is_chain : {false, true}) {
      met = print_group(rows, shapes[s].name, static_cast<int>(s), is_chain, roots) && met;
    }
  }
  for (const bool is_chain : {false, true}) {
    met = print_group(rows, "through a pointer", -1, is_chain, counts) && met;
  }
  std::printf("\n%s\n", met ? "every goal met" : "a goal MISSED");
  return 0;
}
