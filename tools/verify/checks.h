// SPDX-License-Identifier: MIT
// The checks, each over every input (or the sample) on every thread, and
// the runner they share.
#pragma once

#include <cstdint>
#include <functional>

#include "options.h"
#include "report.h"

namespace verify {

using ChunkCheck = std::function<void(std::uint64_t first, std::uint64_t last, Report&)>;

// Runs check over all 2^32 inputs in chunks: threads take chunks in turn,
// the main thread draws progress on a terminal. Stops at max_failures.
Report run_all(const char* name, const Options& options, const ChunkCheck& check);

// The table's life: +0.0 before set-up, i/255 after it, kept by a second call.
Report check_table(const Options& options);
// _vorn_bitcount against the bit loop.
Report check_bitcount(const Options& options);
// gl_sqrt's results and flags against the exact squares.
Report check_sqrt(const Options& options);
// No call traps where the plain form does not, in a child process.
Report check_traps(const Options& options);

}  // namespace verify
