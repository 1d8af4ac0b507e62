// SPDX-License-Identifier: MIT
// vorn_math_bench's reporter, which keeps each benchmark's best time, and
// its ratio lines.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "goals.h"

namespace vorn_bench {

// The best time per item of each benchmark over its repetitions: noise on a
// machine only ever adds time. The console shows the machine and the ratios;
// --benchmark_out=FILE keeps every run's statistics.
class Best : public benchmark::ConsoleReporter {
 public:
  Best() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.repetitions <= 1 && run.run_type == Run::RT_Iteration;
      if (single || run.aggregate_name == "max") {
        const auto items = run.counters.find("items_per_second");
        if (items != run.counters.end() && items->second.value > 0) {
          ns_per_item_[run.run_name.str()] = 1e9 / items->second.value;
        }
      }
    }
  }

  // Our time over the peer's: 1.00x is as fast, below 1 faster.
  [[nodiscard]] double ratio(const std::string& ours, const std::string& peer) const {
    const double a = ns(ours);
    const double b = ns(peer);
    return a > 0 && b > 0 ? a / b : 0;
  }

  [[nodiscard]] double ns(const std::string& name) const {
    const auto found = ns_per_item_.find(name);
    return found == ns_per_item_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> ns_per_item_;
};

// A ratio and whether it meets its goal (goals.h).
inline bool print_row(const char* what, double ratio, const char* peer, double goal) {
  if (goal == 0) {  // for information
    std::printf("  %-34s %5.2fx the time of %s\n", what, ratio, peer);
    return true;
  }
  const bool met = goals::met(ratio, goal);
  std::printf("  %-34s %5.2fx the time of %-26s goal %.2fx: %s\n", what, ratio, peer, goal,
              ratio == 0 ? "not run"
              : met      ? "met"
                         : "MISSED");
  return met;
}

}  // namespace vorn_bench
