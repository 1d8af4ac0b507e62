// SPDX-License-Identifier: MIT
// The runner over every input: chunks of 2^20 taken in turn by the
// threads, results merged under a lock, progress on a terminal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "checks.h"

namespace verify {

namespace {

void show_progress(const char* name, std::uint64_t done, std::uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
  std::fprintf(stderr, "\r%-9s %5.1f%%  %7.1f M/s  %4.0f s left ", name,
               100.0 * static_cast<double>(done) / static_cast<double>(total), rate / 1e6, left);
}

}  // namespace

Report run_all(const char* name, const Options& options, const ChunkCheck& check) {
  constexpr std::uint64_t kChunks = kPatterns / kChunk;
  // 32-bit counters: ARMv5 has no 64-bit atomics without libatomic.
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint32_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  Report report;

  auto work = [&] {
    for (std::uint64_t c = next++; c < kChunks && !stop; c = next++) {
      Report local;
      check(c * kChunk, (c + 1) * kChunk, local);
      const std::lock_guard<std::mutex> lock(mutex);
      report.merge(local);
      if (report.failed + report.flags_failed >= options.max_failures) {
        stop = true;
      }
      ++done;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < options.threads; ++t) {
    threads.emplace_back(work);
  }

#if defined(__EMSCRIPTEN__)
  const bool terminal = false;  // its isatty() says yes for every standard stream
#else
  const bool terminal = isatty(STDERR_FILENO) != 0;
#endif
  const auto start = std::chrono::steady_clock::now();
  while (terminal && done < kChunks && !stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    show_progress(name, done * kChunk, kPatterns, elapsed.count());
  }
  for (std::thread& t : threads) {
    t.join();
  }
  if (terminal) {
    std::fprintf(stderr, "\r\033[K");
  }
  return report;
}

}  // namespace verify
