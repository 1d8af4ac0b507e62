// SPDX-License-Identifier: MIT
// vorn_math_verify: proves this build of vorn_math, with the _vorn_sqrt it
// is linked with, over every input. Its oracles share no code or hardware
// path with what they check: the bit count against the bit loop, the square
// root by exact squares (no root taken), the table by integer division.
#include "vorn_math.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bit_cast.h"
#include "bit_loop.h"
#include "fp_env.h"

namespace {

constexpr char kUsage[] =
    R"(usage: vorn_math_verify [--threads N] [--only CHECK[,CHECK...]] [--ieee]
                        [--env ENV] [--sample N] [--max-failures N] [--calls-only]

Checks this build of vorn_math, with the _vorn_sqrt it is linked with, over
every input, and prints PASSED or FAILED last.

  table     The 256 entries read +0.0 before _vorn_init_math(); after it, entry
            i is the float nearest i/255 (found by integer division); a second
            call writes nothing.
  bitcount  _vorn_bitcount(n) for all 2^32 n equals the count of the bit loop:
            add the lowest bit, shift right, until n is zero (its steps on
            the low 16 bits taken from a table of the loop's counts).
  sqrt      gl_sqrt(x) for all 2^32 float bit patterns. Every finite x >= 0
            must give the correctly rounded square root, proved without taking
            a square root: the midpoints between the result and its two
            neighbours, squared exactly in integers, must bracket x. For -0.0,
            +inf, NaN and negative x the result is the host's _vorn_sqrt's
            choice: they are counted on their own, and --ieee requires the
            IEEE results (-0.0, +inf, NaN, NaN).
  flags     The flags of each of those calls, read alone: those IEEE requires
            of (float)_vorn_sqrt((double)x) over a correctly rounded root,
            found in integers (invalid for x < 0 and a signaling NaN, inexact
            unless root * root == x, on x86 denormal for a subnormal x where
            denormals-are-zero is off) and no other. Not checked where the
            flags do not read back as the arithmetic raises them (probed:
            soft float, WebAssembly, MIPS under qemu).
  traps     In a child process, every call again with the trap of each flag
            the plain form does not raise for that kind of x unmasked, and
            the exact squares with all of them: no call may trap. Not checked
            where an unmasked trap does not fire (probed: most ARM cores,
            emulators, Windows, WebAssembly).

Options:
  --threads N       worker threads (default: one per core, here %u)
  --only CHECKS     run only these checks, comma-separated: bitcount, flags,
                    sqrt, table, traps
  --ieee            require the IEEE results for -0.0, +inf, NaN and negative x
  --env ENV         call vorn_math in this floating-point environment, set in
                    each thread; the oracles run in the default one. ENV is
                    WORD[+WORD...]: a rounding mode (nearest, upward, downward,
                    toward-zero), ftz-daz (x86 SSE: flush-to-zero and
                    denormals-are-zero), arm-fz (ARM: FPCR.FZ on aarch64,
                    FPSCR.FZ on 32-bit ARM with an FPU: flush-to-zero),
                    x87-24, x87-53 or x87-64 (i686: x87 precision). Each is
                    probed first: one this platform lacks, or accepts but
                    ignores (soft-float arithmetic, an emulator), is refused
                    with exit status 2. Every call must also leave the
                    environment's controls as they were. Without it, the
                    checks run in the environment the program started with.
                    In a directed mode with x87-24, _vorn_sqrt itself rounds
                    to 24 bits: gl_sqrt must then be the nearest float to
                    what it returns.
  --sample N        check 1 input in N of the bit count and the square root (for
                    emulated targets, where every input takes too long); the
                    summary lines say so. Default 1: every input
  --max-failures N  stop a check once it has found N failures
  --calls-only      call _vorn_bitcount and gl_sqrt over the same inputs, on
                    the same threads, and check nothing: the time that the
                    checks' cost is measured against. Ends NOT CHECKED
  --version         print the version of vorn_math it checks
  --help            print this text

On a terminal, stderr shows progress: percent done, inputs per second, time
left. Each check prints one summary line and its first failures as: input
bits and hex float, got, want. Exit status: 0 PASSED, 1 FAILED, 2 bad usage
or an environment this platform cannot set.
To check your own _vorn_sqrt, configure with -DVORN_SQRT_SOURCE=your_file.c.
)";

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
constexpr std::size_t kShown = 5;

struct Options {
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::string_view> only;  // the checks to run; empty: all
  bool ieee = false;
  std::uint64_t max_failures = UINT64_MAX;
  std::uint32_t sample = 1;  // check 1 input in this many
  bool has_env = false;
  bool calls_only = false;  // call the functions over the inputs, check nothing
  bool values = true;       // sqrt: check the results
  bool check_flags = true;  // sqrt: check the flags of the calls
  bool flags = false;       // whether this platform's arithmetic raises flags: probed
  FpEnv env;
};

// Enters the environment that the module is called in, if one is set, and
// returns its controls; leave() goes back to the default environment and
// tells whether the calls kept the controls.
std::uint64_t enter(const Options& options) {
  if (options.has_env) {
    set_fp_env(options.env);
  }
  return fp_controls();
}
bool leave(const Options& options, std::uint64_t controls) {
  const bool kept = fp_controls() == controls;
  if (options.has_env) {
    set_default_fp_env();
  }
  return kept;
}

// --- Oracles -------------------------------------------------------------

// The exact value of a finite float >= 0 from its bits, for the failure
// lines and _vorn_sqrt's own argument. A normal float widens exactly even
// under denormals-are-zero; a subnormal one is built by integer arithmetic.
double exact(std::uint32_t bits) {
  if (bits >= 0x00800000U) {
    return static_cast<double>(vorn::bit_cast<float>(bits));
  }
  if (bits == 0) {
    return 0.0;
  }
  const int top = static_cast<int>(std::bit_width(bits)) - 1;  // subnormal: bits * 2^-149
  return vorn::bit_cast<double>(std::uint64_t(top + 874) << 52 | std::uint64_t{bits ^ (1U << top)}
                                                                     << (52 - top));
}

// A finite float x > 0 as m * 2^e, m in [2^23, 2^24): integers only.
struct Scaled {
  std::uint64_t m;
  int e;
};
// Under an emulator a call or a branch costs as much as the arithmetic: what
// the checks do an input is inlined, and branch-free where it can be.
[[gnu::always_inline]] inline Scaled scaled_normal(std::uint32_t bits) {
  return {std::uint64_t{(bits & 0x007FFFFFU) | 0x00800000U}, static_cast<int>(bits >> 23) - 150};
}
Scaled scaled(std::uint32_t bits) {
  if (bits >= 0x00800000U) {
    return scaled_normal(bits);
  }
  const int shift = 24 - static_cast<int>(std::bit_width(bits));  // subnormal: bits * 2^-149
  return {std::uint64_t{bits} << shift, -149 - shift};
}

// Where a normal float r = m * 2^e (m in [2^23, 2^24)) stands to the square
// root of a finite float x > 0, in integers: the sign of x against the
// squares of the midpoints around r, (m - 1/2) * 2^e (m - 1/4 just above a
// power of two, where the place below is half as wide) and (m + 1/2) * 2^e.
// With Q = 4x / 2^2e = x.m * 2^d and D = Q - 4m^2 - 1, r is the correctly
// rounded root if and only if -4m < D < 4m (-2m <= D above a power of two).
// Q is an integer below 2^51 where r is near the root (24 <= d <= 27);
// elsewhere r is too far off. Equality cannot occur: Q is a multiple of
// 2^24, and a midpoint's square, in these units, odd or not an integer.
struct Offset {
  std::int64_t m;           // the root's significand
  int d;                    // Q = x.m * 2^d
  std::int64_t difference;  // D, where 24 <= d <= 27
};
[[gnu::always_inline]] inline Offset offset(const Scaled& x, std::uint32_t r) {
  const Scaled root = scaled_normal(r);
  const int d = x.e - 2 * root.e + 2;
  // Unsigned, as out of range it wraps: D is only read in range.
  const std::uint64_t q = x.m << (static_cast<unsigned>(d) & 63U);
  return {static_cast<std::int64_t>(root.m), d,
          static_cast<std::int64_t>(q - 4 * root.m * root.m - 1)};
}
[[gnu::always_inline]] inline bool in_range(const Offset& o) {
  return static_cast<unsigned>(o.d - 24) <= 3;
}
[[gnu::always_inline]] inline bool power_above(std::uint32_t r) {
  return (r & 0x007FFFFFU) == 0 && r > 0x00800000U;
}

// Whether x lies below the square of the midpoint above r.
bool below_upper_midpoint(const Scaled& x, std::uint32_t r) {
  const Offset o = offset(x, r);
  return o.d < 24 || (in_range(o) && o.difference < 4 * o.m);
}

// Whether r, a float's bits, is the correctly rounded square root of the
// float x > 0. No square root is taken and no floating-point operation done.
// A root lies in [2^-74.5, 2^64], so r must be a normal float.
bool is_correct_root(const Scaled& x, std::uint32_t r) {
  const bool normal = r - 0x00800000U < 0x7F000000U;
  const Offset o = offset(x, r);
  const std::int64_t lowest = power_above(r) ? -2 * o.m : 1 - 4 * o.m;
  return normal && in_range(o) && o.difference >= lowest && o.difference < 4 * o.m;
}

// The correctly rounded root of x >= 0, by bisection on the same test.
std::uint32_t correct_root(std::uint32_t x) {
  if (x == 0) {
    return 0;
  }
  const Scaled value = scaled(x);
  std::uint32_t low = 0x00800000U;
  std::uint32_t high = 0x7F7FFFFFU;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (below_upper_midpoint(value, mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// Whether the float with these bits is the float nearest i / 255, by integer
// multiplication: its distance from i / 255 is under half of its last place
// (of the last place below, where it is a power of two and above i / 255).
bool is_nearest_quotient(std::uint32_t i, std::uint32_t bits) {
  if (i == 0) {
    return bits == 0;
  }
  const auto exponent = static_cast<int>(bits >> 23);
  if (exponent < 127 - 9 || exponent > 127) {  // 1/255 > 2^-8
    return false;
  }
  const std::int64_t significand = std::int64_t{bits & 0x007FFFFFU} | (std::int64_t{1} << 23);
  const int shift = 127 + 23 - exponent;  // value = significand * 2^-shift
  const std::int64_t difference = 255 * significand - (std::int64_t{i} << shift);
  const bool power_above = significand == (std::int64_t{1} << 23) && difference > 0;
  return (power_above ? 4 : 2) * (difference < 0 ? -difference : difference) < 255;
}

// For the failure lines only: the double quotient rounded to float.
std::uint32_t quotient_bits(std::uint32_t i) {
  return vorn::bit_cast<std::uint32_t>(static_cast<float>(static_cast<double>(i) / 255.0));
}

std::string platform();

// --- Results -------------------------------------------------------------

struct Failure {
  std::uint32_t input;
  std::uint32_t got;
  std::uint32_t want;
  const char* when = "";  // table: the stage of its life
};

// Argument classes of the square root whose result is the host's choice.
enum Special { kMinusZero, kPlusInf, kNaN, kNegative, kSpecials };
constexpr std::array<const char*, kSpecials> kSpecialNames = {"-0", "+inf", "NaN", "negative"};

struct Report {
  std::uint64_t checked = 0;
  std::uint64_t failed = 0;
  std::uint64_t env_changed = 0;  // blocks of calls after which the controls differed
  std::uint64_t correct = 0;      // where the host's _vorn_sqrt rounds: correctly rounded
  std::vector<Failure> first;     // the lowest failing inputs, at most kShown
  std::array<std::uint64_t, kSpecials> special{};
  std::array<std::uint64_t, kSpecials> special_ieee{};
  // sqrt: the flags each call raised, against IEEE's for a correctly rounded
  // root; got and want are fp_flag sets.
  std::uint64_t flags_checked = 0;
  std::uint64_t flags_failed = 0;
  std::vector<Failure> first_flags;
  std::string note;  // traps: why they could not be checked, or how the child ended

  void fail(const Failure& f) {
    ++failed;
    if (first.size() < kShown) {
      first.push_back(f);
    }
  }
  void fail_flags(const Failure& f) {
    ++flags_failed;
    if (first_flags.size() < kShown) {
      first_flags.push_back(f);
    }
  }

  void merge(const Report& other) {
    checked += other.checked;
    failed += other.failed;
    env_changed += other.env_changed;
    correct += other.correct;
    flags_checked += other.flags_checked;
    flags_failed += other.flags_failed;
    auto lowest = [](std::vector<Failure>& mine, const std::vector<Failure>& theirs) {
      mine.insert(mine.end(), theirs.begin(), theirs.end());
      std::sort(mine.begin(), mine.end(),
                [](const Failure& a, const Failure& b) { return a.input < b.input; });
      mine.resize(std::min(mine.size(), kShown));
    };
    lowest(first, other.first);
    lowest(first_flags, other.first_flags);
    for (int k = 0; k < kSpecials; ++k) {
      special[k] += other.special[k];
      special_ieee[k] += other.special_ieee[k];
    }
  }
};

std::string hex_float(std::uint32_t bits) {
  const char* sign = (bits >> 31) != 0 ? "-" : "";
  const std::uint32_t magnitude = bits & 0x7FFFFFFFU;
  if (magnitude > 0x7F800000U) {
    return std::string(sign) + "nan";
  }
  if (magnitude == 0x7F800000U) {
    return std::string(sign) + "inf";
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%s%a", sign, exact(magnitude));
  return text.data();
}

// --- Running a check over all 2^32 inputs ----------------------------------

using ChunkCheck = std::function<void(std::uint64_t first, std::uint64_t last, Report&)>;

void show_progress(const char* name, std::uint64_t done, std::uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
  std::fprintf(stderr, "\r%-9s %5.1f%%  %7.1f M/s  %4.0f s left ", name,
               100.0 * static_cast<double>(done) / static_cast<double>(total), rate / 1e6, left);
}

// Threads take chunks of the range in turn; the main thread draws progress.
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

// --- The three checks ------------------------------------------------------

// The bit loop on n takes the 16 low bits first, then runs on n >> 16 from
// the count so far: so its count is the loop's count of the high half plus
// the loop's count of the low half, taken from a table the loop fills.
Report check_bitcount(const Options& options) {
  static std::array<std::uint8_t, 1U << 16> low_counts;
  for (std::uint32_t low = 0; low < low_counts.size(); ++low) {
    low_counts[low] = static_cast<std::uint8_t>(bit_loop_count(low));
  }
  const std::uint32_t step = options.sample;
  const bool calls_only = options.calls_only;
  return run_all("bitcount", options, [=](std::uint64_t first, std::uint64_t last, Report& r) {
    for (std::uint64_t high = first >> 16; high < last >> 16; ++high) {
      const int high_count = bit_loop_count(static_cast<std::uint32_t>(high));
      for (auto low = static_cast<std::uint32_t>(high % step); low < low_counts.size();
           low += step) {
        ++r.checked;
        const auto n = static_cast<std::uint32_t>(high << 16 | low);
        const int got = _vorn_bitcount(n);
        if (calls_only) {
          r.correct += static_cast<std::uint64_t>(got);  // kept, not checked
          continue;
        }
        const int want = high_count + low_counts[low];
        if (got != want) {
          r.fail({n, static_cast<std::uint32_t>(got), static_cast<std::uint32_t>(want)});
        }
      }
    }
  });
}

// One input of the square root: got from gl_sqrt, host what _vorn_sqrt
// returned (read only where it rounds to 24 bits itself).
void check_root(std::uint32_t x, std::uint32_t got, double host, const Options& options,
                Report& r) {
  if (x < 0x7F800000U) {  // finite, >= 0
    ++r.checked;
    const bool correct = x == 0 ? got == 0 : is_correct_root(scaled(x), got);
    if (options.env.rounds_host_sqrt()) {
      r.correct += correct ? 1 : 0;
      const auto nearest = vorn::bit_cast<std::uint32_t>(static_cast<float>(host));
      if (got != nearest) {
        r.fail({x, got, nearest});
      }
    } else if (!correct) {
      r.fail({x, got, correct_root(x)});
    }
    return;
  }
  const bool got_nan = (got & 0x7FFFFFFFU) > 0x7F800000U;
  Special kind = kNegative;
  bool is_ieee = got_nan;
  std::uint32_t want = quiet_nan_bits();
  if (x == 0x80000000U) {
    kind = kMinusZero;
    want = 0x80000000U;
    is_ieee = got == want;
  } else if (x == 0x7F800000U) {
    kind = kPlusInf;
    want = 0x7F800000U;
    is_ieee = got == want;
  } else if ((x & 0x7FFFFFFFU) > 0x7F800000U) {
    kind = kNaN;
  }
  ++r.special[kind];
  if (is_ieee) {
    ++r.special_ieee[kind];
  } else if (options.ieee) {
    r.fail({x, got, want});
  }
}

// The flags the plain form (float)_vorn_sqrt((double)x) raises over a
// correctly rounded _vorn_sqrt, as IEEE requires them, from the bits of x and
// of its root, in integers: invalid for x < 0 and a signaling NaN, inexact
// where the root is not exact (it is where root * root == x), and, where
// the hardware reports it, denormal for a subnormal x. Narrowing adds
// nothing: a root that the double holds exactly is a float.
unsigned plain_flags(std::uint32_t x, std::uint32_t root, bool denormal_flag) {
  const std::uint32_t magnitude = x & 0x7FFFFFFFU;
  if (magnitude > 0x7F800000U) {
    return is_signaling_nan(x) ? fp_flag::kInvalid : 0U;  // by the target's convention
  }
  unsigned flags =
      denormal_flag && magnitude != 0 && magnitude < 0x00800000U ? fp_flag::kDenormal : 0U;
  if (magnitude == 0 || x == 0x7F800000U) {
    return flags;  // +-0, +inf: exact
  }
  if ((x >> 31) != 0) {
    return flags | fp_flag::kInvalid;
  }
  const bool normal_root = root - 0x00800000U < 0x7F000000U;
  const Offset o = offset(scaled(x), root);
  const bool exact_root = normal_root && in_range(o) && o.difference == -1;  // Q == 4m^2
  return flags | (exact_root ? 0U : fp_flag::kInexact);
}

// The flags of a block's calls against the plain form's.
void check_flags(std::uint32_t block, std::size_t start, const std::uint32_t* got,
                 const std::uint8_t* raised, bool denormal_flag, const Options& options,
                 Report& r) {
  constexpr std::uint32_t kBlock = 4096;
  for (std::size_t k = start; k < kBlock; k += options.sample) {
    const std::uint32_t x = block + static_cast<std::uint32_t>(k);
    const unsigned want = plain_flags(x, got[k], denormal_flag);
    ++r.flags_checked;
    if (raised[k] != want) {
      r.fail_flags({x, raised[k], want});
    }
  }
}

// A whole block of one kind of argument, at once: finite x > 0 must all be
// correctly rounded, and NaN and negative x are counted. False, with nothing
// counted, for the few blocks that mix kinds and for a block with a wrong
// result: those go input by input, which records the failures.
bool check_block_at_once(std::uint32_t block, std::size_t start, const std::uint32_t* got,
                         const std::uint8_t* raised, bool denormal_flag, const Options& options,
                         Report& r) {
  constexpr std::uint32_t kBlock = 4096;
  const std::size_t step = options.sample;
  const std::uint64_t count = (kBlock - start + step - 1) / step;
  const bool flags = options.check_flags && options.flags;
  const std::uint64_t flags_count = flags ? count : 0;
  const bool values = options.values;
  if (block >= 0x00800000U && block <= 0x7F800000U - kBlock && !options.env.rounds_host_sqrt()) {
    // Normal x, and is_correct_root in as few steps as it takes: a block
    // whose roots hold a power of two, where the lower midpoint is nearer,
    // goes input by input.
    // The flags: inexact, but for an exact root (Q == 4m^2).
    unsigned wrong = 0;
    for (std::size_t k = start; k < kBlock; k += step) {
      const std::uint32_t root = got[k];
      const Offset o = offset(scaled_normal(block + static_cast<std::uint32_t>(k)), root);
      const std::int64_t distance = o.difference < 0 ? -o.difference : o.difference;
      const unsigned want = o.difference == -1 ? 0U : fp_flag::kInexact;
      wrong |= static_cast<unsigned>(values && (!in_range(o) || distance >= 4 * o.m ||
                                                root - 0x00800000U >= 0x7F000000U ||
                                                (root & 0x007FFFFFU) == 0)) |
               static_cast<unsigned>(flags && raised[k] != want);
    }
    r.checked += wrong == 0 ? count : 0;
    r.flags_checked += wrong == 0 ? flags_count : 0;
    return wrong == 0;
  }
  Special kind = kNaN;
  if (block >= 0x80000000U + kBlock && block <= 0xFF800000U - kBlock) {
    kind = kNegative;
  } else if (!(block >= 0x7F800000U + kBlock && block < 0x80000000U) &&
             block < 0xFF800000U + kBlock) {
    return false;  // holds +0, +inf, -0 or -inf
  }
  // One kind of flags too: a block is all quiet or all signaling NaNs, all
  // subnormal or all normal negatives.
  const unsigned want = plain_flags(block, 0, denormal_flag);
  std::uint64_t nans = 0;
  unsigned wrong_flags = 0;
  for (std::size_t k = start; k < kBlock; k += step) {
    nans += (got[k] & 0x7FFFFFFFU) > 0x7F800000U ? 1 : 0;
    wrong_flags |= static_cast<unsigned>(flags && raised[k] != want);
  }
  if ((values && options.ieee && nans != count) || wrong_flags != 0) {
    return false;
  }
  r.special[kind] += count;
  r.special_ieee[kind] += nans;
  r.flags_checked += flags_count;
  return true;
}

// In blocks: gl_sqrt in the module's environment, each call's flags read
// alone, then the oracles in the default environment.
Report check_sqrt(const Options& options) {
  return run_all("sqrt", options, [&options](std::uint64_t first, std::uint64_t last, Report& r) {
    constexpr std::size_t kBlock = 4096;
    std::array<std::uint32_t, kBlock> got{};
    std::array<std::uint8_t, kBlock> raised{};
    std::array<double, kBlock> host{};
    const bool read_host = options.env.rounds_host_sqrt();
    const bool read_flags = options.check_flags && options.flags && !options.calls_only;
    const std::size_t step = options.sample;
    for (std::uint64_t block = first; block < last; block += kBlock) {
      const std::size_t start = (block / kBlock) % step;  // sampled: other inputs each block
      const std::uint64_t controls = enter(options);
      const bool denormal_flag = fp_denormal_flag_set_by_hardware();
      const FpFlagReader flags;
      (void)flags.block();
      for (std::size_t k = start; k < kBlock; k += step) {
        const auto x = static_cast<std::uint32_t>(block + k);
        if (read_flags) {
          flags.clear();
        }
        got[k] = vorn::bit_cast<std::uint32_t>(gl_sqrt_of_bits(x));
        if (read_flags) {
          raised[k] = static_cast<std::uint8_t>(flags.read());
        }
        if (read_host && x < 0x7F800000U) {
          host[k] = _vorn_sqrt(exact(x));
        }
      }
      if (const unsigned unseen = read_flags ? flags.block() : 0; unseen != 0) {
        for (std::size_t k = start; k < kBlock; k += step) {
          raised[k] = static_cast<std::uint8_t>(raised[k] | unseen);
        }
      }
      if (!leave(options, controls)) {
        ++r.env_changed;
      }
      if (options.calls_only) {
        for (std::size_t k = start; k < kBlock; k += step) {
          ++r.checked;
          r.correct += got[k];  // kept, not checked
        }
        continue;
      }
      if (check_block_at_once(static_cast<std::uint32_t>(block), start, got.data(), raised.data(),
                              denormal_flag, options, r)) {
        continue;
      }
      for (std::size_t k = start; k < kBlock && options.values; k += step) {
        check_root(static_cast<std::uint32_t>(block + k), got[k], host[k], options, r);
      }
      if (read_flags) {
        check_flags(static_cast<std::uint32_t>(block), start, got.data(), raised.data(),
                    denormal_flag, options, r);
      }
    }
  });
}

#if defined(VORN_FP_ENV_CHILD)

// The flags the plain form may raise for x, by its kind alone: those of an
// inexact root for a finite x > 0 (an exact root raises fewer: the exact
// squares are checked apart).
unsigned plain_flags_of_kind(std::uint32_t x, bool denormal_flag) {
  return plain_flags(x, 0, denormal_flag);  // no root: not an exact one
}

// The input being called on this thread, for the trap handler.
thread_local std::uint32_t current_input = 0;
int trap_pipe = -1;

extern "C" void report_trap(int /*signal*/) {
  const std::uint32_t input = current_input;
  const ssize_t written = write(trap_pipe, &input, sizeof input);
  _exit(written == sizeof input ? 3 : 4);
}

// In a child: gl_sqrt over every input (or the sample), each with the traps
// of every flag the plain form does not raise for it unmasked, and then
// every exact square with all of them unmasked but denormal's. Exit status
// 0, or 3 with the input that trapped written to the pipe.
[[noreturn]] void call_with_traps(const Options& options) {
  struct sigaction action = {};
  action.sa_handler = report_trap;
  sigaction(SIGFPE, &action, nullptr);
  run_all("traps", options, [&options](std::uint64_t first, std::uint64_t last, Report&) {
    enter(options);
    const bool denormal_flag = fp_denormal_flag_set_by_hardware();
    unsigned allowed = fp_flag::kAll + 1;  // none set yet
    for (std::uint64_t i = first; i < last; i += options.sample) {
      const auto x = static_cast<std::uint32_t>(i);
      const unsigned kind = plain_flags_of_kind(x, denormal_flag);
      if (kind != allowed) {
        allowed = kind;
        set_fp_traps(fp_flag::kAll & ~allowed);
      }
      current_input = x;
      volatile float root = gl_sqrt_of_bits(x);
      (void)root;
    }
    set_fp_traps(0);
    set_default_fp_env();
  });
  enter(options);
  // r = k * 2^j with k odd below 2^12: every float whose square is a float.
  for (std::uint32_t k = 1; k < 4096; k += 2) {
    for (int j = -100; j < 64; ++j) {
      const std::uint64_t square = std::uint64_t{k} * k;  // below 2^24
      const int exponent = 2 * j;                         // x = square * 2^exponent
      const int top = static_cast<int>(std::bit_width(square)) - 1;
      const int biased = top + exponent + 127;
      std::uint32_t x = 0;
      if (biased >= 255) {
        continue;
      }
      if (biased >= 1) {
        x = static_cast<std::uint32_t>(biased) << 23 |
            static_cast<std::uint32_t>((square << (23 - top)) & 0x007FFFFFU);
      } else {
        const int shift = exponent + 149;  // subnormal: square * 2^(exponent + 149) units
        if (shift < 0 || (square << shift) >= 0x00800000U) {
          continue;
        }
        x = static_cast<std::uint32_t>(square << shift);
      }
      const bool subnormal = x < 0x00800000U;
      set_fp_traps(fp_flag::kAll &
                   ~(subnormal && fp_denormal_flag_set_by_hardware() ? fp_flag::kDenormal : 0U));
      current_input = x;
      volatile float root_of_square = gl_sqrt_of_bits(x);
      (void)root_of_square;
    }
  }
  set_fp_traps(0);
  std::fflush(nullptr);
  _exit(0);
}

#endif

// No call traps where the plain form does not: the calls run in a child
// process, so that a trap is reported, not a crash.
Report check_traps(const Options& options) {
  Report r;
#if defined(VORN_FP_ENV_CHILD)
  if (!fp_traps_work()) {
    r.note = "an unmasked trap does not fire on " + platform();
    return r;
  }
  int ends[2] = {-1, -1};
  if (pipe(ends) != 0) {
    r.note = "no pipe for the child's report";
    return r;
  }
  trap_pipe = ends[1];
  const int status = in_child([&options] { call_with_traps(options); });
  close(ends[1]);
  std::uint32_t input = 0;
  const bool reported = read(ends[0], &input, sizeof input) == sizeof input;
  close(ends[0]);
  r.checked = kPatterns / options.sample;
  if (status == 3 && reported) {
    r.fail({input, 0, plain_flags_of_kind(input, fp_denormal_flag_set_by_hardware())});
  } else if (status != 0) {
    ++r.failed;  // no input to name
    r.note = "the child ended with status " + std::to_string(status);
  }
#else
  (void)options;
  r.note = "no child processes on " + platform();
#endif
  return r;
}

Report check_table(const Options& options) {
  Report r;
  auto entry = [](std::uint32_t i) {
    return vorn::bit_cast<std::uint32_t>(_vorn_ubyte_to_float_color_tab[i]);
  };
  auto set_up = [&] {
    const std::uint64_t controls = enter(options);
    _vorn_init_math();
    if (!leave(options, controls)) {
      ++r.env_changed;
    }
  };
  for (std::uint32_t i = 0; i < 256; ++i) {
    if (entry(i) != 0) {
      r.fail({i, entry(i), 0, " before set-up"});
    }
  }
  set_up();
  std::array<std::uint32_t, 256> first{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    first[i] = entry(i);
    if (!is_nearest_quotient(i, entry(i))) {
      r.fail({i, entry(i), quotient_bits(i)});
    }
  }
  // A second call writes nothing: every entry keeps what a caller wrote.
  for (std::uint32_t i = 0; i < 256; ++i) {
    _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(~first[i]);
  }
  set_up();
  for (std::uint32_t i = 0; i < 256; ++i) {
    if (entry(i) != ~first[i]) {
      r.fail({i, entry(i), ~first[i], " after a second set-up"});
    }
    _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(first[i]);
  }
  r.checked = 256;
  return r;
}

// --- Output ----------------------------------------------------------------

// The sqrt check's second line: the flags of its calls.
void print_flags(const Report& r, const Options& options) {
  const std::string in = options.has_env ? "in " + options.env.name + ", " : "";
  if (!options.flags) {
    std::printf(
        "%-9s %snot checked: the flags do not read back as the arithmetic raises them on %s\n",
        "flags", in.c_str(), platform().c_str());
    return;
  }
  std::printf(
      "%-9s %sthe plain form's (IEEE's%s) for %" PRIu64 " of %" PRIu64 " inputs: %s\n", "flags",
      in.c_str(), kHasDenormalFlag ? ", and the denormal-operand flag" : "",
      r.flags_checked - r.flags_failed, r.flags_checked,
      r.flags_failed == 0 ? "ok" : (std::to_string(r.flags_failed) + " wrong, FAILED").c_str());
  for (const Failure& f : r.first_flags) {
    std::printf("  gl_sqrt(0x%08x %s) raised %s, want %s\n", f.input, hex_float(f.input).c_str(),
                fp_flag_names(f.got).c_str(), fp_flag_names(f.want).c_str());
  }
}

bool print_report(const char* name, const Report& r, double seconds, const Options& options) {
  if (options.calls_only) {
    std::printf("%-9s %s%" PRIu64 " calls, nothing checked (%.1f s)\n", name,
                options.has_env ? ("in " + options.env.name + ", ").c_str() : "", r.checked,
                seconds);
    std::fflush(stdout);
    return true;
  }
  if (std::string_view(name) == "sqrt" && !options.values) {  // --only flags
    print_flags(r, options);
    std::fflush(stdout);
    return r.flags_failed == 0 && r.env_changed == 0;
  }
  const bool stopped = r.failed + r.flags_failed >= options.max_failures;
  const bool ok = r.failed == 0 && r.env_changed == 0 && r.flags_failed == 0;
  std::string line = options.has_env ? "in " + options.env.name + ", " : "";
  if (std::string_view(name) == "traps") {
    if (!r.note.empty() && r.failed == 0) {
      std::printf("%-9s %snot checked: %s\n", name, line.c_str(), r.note.c_str());
      std::fflush(stdout);
      return true;
    }
    line += "every trap unmasked but those of the plain form's flags, over " +
            std::to_string(r.checked) + " inputs and the exact squares: " +
            (r.failed == 0    ? "no call traps"
             : r.note.empty() ? "a call traps"
                              : r.note);
  } else if (std::string_view(name) == "table") {
    line += "256 entries: +0.0 before set-up, i/255 after it, kept by a second call";
  } else if (std::string_view(name) == "bitcount") {
    line += "the bit loop's count for " + std::to_string(r.checked - r.failed) + " of " +
            std::to_string(r.checked) + " arguments";
  } else {
    std::uint64_t finite_failed = r.failed;
    for (int k = 0; k < kSpecials && options.ieee; ++k) {
      finite_failed -= r.special[k] - r.special_ieee[k];
    }
    if (options.env.rounds_host_sqrt()) {
      line += "_vorn_sqrt itself rounds to 24 bits here, correctly rounded for " +
              std::to_string(r.correct) + "; gl_sqrt its nearest float for ";
    } else {
      line += "correctly rounded for ";
    }
    line += std::to_string(r.checked - finite_failed) + " of " + std::to_string(r.checked) +
            " finite x >= 0";
    line += options.ieee ? "; IEEE results, required, for" : "; IEEE results, host's choice, for";
    for (int k = 0; k < kSpecials; ++k) {
      line += std::string(k == 0 ? " " : ", ") + kSpecialNames[k] + " " +
              std::to_string(r.special_ieee[k]) + "/" + std::to_string(r.special[k]);
    }
  }
  if (r.env_changed != 0) {
    line += "; the environment's controls changed by " + std::to_string(r.env_changed) +
            " blocks of calls";
  }
  std::printf("%-9s %s: %s%s (%.1f s)\n", name, line.c_str(),
              r.failed == 0 && r.env_changed == 0
                  ? "ok"
                  : (std::to_string(r.failed) + " wrong, FAILED").c_str(),
              stopped ? ", stopped early" : "", seconds);
  for (const Failure& f : r.first) {
    if (std::string_view(name) == "traps") {
      std::printf("  gl_sqrt(0x%08x %s) trapped (SIGFPE); the plain form raises %s\n", f.input,
                  hex_float(f.input).c_str(), fp_flag_names(f.want).c_str());
    } else if (std::string_view(name) == "bitcount") {
      std::printf("  _vorn_bitcount(0x%08x) = %u, want %u\n", f.input, f.got, f.want);
    } else if (std::string_view(name) == "table") {
      std::printf("  table[%u]%s = 0x%08x %s, want 0x%08x %s\n", f.input, f.when, f.got,
                  hex_float(f.got).c_str(), f.want, hex_float(f.want).c_str());
    } else {
      std::printf("  gl_sqrt(0x%08x %s) = 0x%08x %s, want 0x%08x %s\n", f.input,
                  hex_float(f.input).c_str(), f.got, hex_float(f.got).c_str(), f.want,
                  hex_float(f.want).c_str());
    }
  }
  if (std::string_view(name) == "sqrt" && options.check_flags) {
    print_flags(r, options);
  }
  std::fflush(stdout);
  return ok;
}

// What this build runs on, so that a log says what was proved where.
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

void print_environment(const Options& options) {
  const std::string inputs =
      options.sample == 1 ? "every input" : "1 input in " + std::to_string(options.sample);
  std::printf("vorn_math_verify: %s, %u threads, %s", inputs.c_str(), options.threads,
              platform().c_str());
#if defined(__SSE__)
  const unsigned csr = _mm_getcsr();
  if ((csr & 0x8040U) != 0) {  // flush-to-zero, denormals-are-zero: a -ffast-math link
    std::printf(", flush-to-zero %s, denormals-are-zero %s", (csr & 0x8000U) != 0 ? "on" : "off",
                (csr & 0x0040U) != 0 ? "on" : "off");
  }
#endif
#if defined(VORN_FP_ENV_ARM_FZ)
  if ((arm_fp_control() & kArmFz) != 0) {  // a -ffast-math link
    std::printf(", flush-to-zero on");
  }
#endif
  std::printf("\n");
}

int usage_error(const char* message, const char* value) {
  std::fprintf(stderr, "vorn_math_verify: %s%s\nTry 'vorn_math_verify --help'.\n", message, value);
  return 2;
}

bool parse_count(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || parsed == 0 || text[0] == '-') {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    std::uint64_t count = 0;
    if (arg == "--version") {
      std::printf("vorn_math_verify %d.%d.%d\n", VORN_MATH_VERSION_MAJOR, VORN_MATH_VERSION_MINOR,
                  VORN_MATH_VERSION_PATCH);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, options.threads);
      return 0;
    }
    if (arg == "--ieee") {
      options.ieee = true;
    } else if (arg == "--calls-only") {
      options.calls_only = true;
    } else if (arg == "--threads" && has_value) {
      if (!parse_count(argv[++i], count) || count > 1024) {
        return usage_error("--threads takes a number from 1 to 1024, not ", argv[i]);
      }
      options.threads = static_cast<unsigned>(count);
    } else if (arg == "--sample" && has_value) {
      if (!parse_count(argv[++i], count) || count > 4096) {
        return usage_error("--sample takes a number from 1 to 4096, not ", argv[i]);
      }
      options.sample = static_cast<std::uint32_t>(count);
    } else if (arg == "--max-failures" && has_value) {
      if (!parse_count(argv[++i], count)) {
        return usage_error("--max-failures takes a number from 1, not ", argv[i]);
      }
      options.max_failures = count;
    } else if (arg == "--only" && has_value) {
      std::string_view list = argv[++i];
      for (std::size_t comma = 0; comma != std::string_view::npos;) {
        comma = list.find(',');
        const std::string_view check = list.substr(0, comma);
        if (check != "bitcount" && check != "sqrt" && check != "flags" && check != "table" &&
            check != "traps") {
          return usage_error(
              "--only takes bitcount, flags, sqrt, table or traps, comma-separated, not ", argv[i]);
        }
        options.only.push_back(check);
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      }
    } else if (arg == "--env" && has_value) {
      std::string bad;
      if (!parse_fp_env(argv[++i], options.env, bad)) {
        return usage_error(
            ("--env: " + platform() + " has no floating-point control named ").c_str(),
            bad.c_str());
      }
      // Refused, not proved, where the platform accepts it but ignores it.
      const std::string problem = fp_env_not_in_effect(options.env);
      if (!problem.empty()) {
        return usage_error(
            ("--env " + options.env.name + " does not take effect on " + platform() + ": ").c_str(),
            problem.c_str());
      }
      options.has_env = true;
    } else {
      return usage_error("unknown or incomplete option ", argv[i]);
    }
  }

  options.flags = fp_flags_work();
  auto selected = [&options](std::string_view name) {
    return options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), name) != options.only.end();
  };
  // The flags are those of the square root's calls: one pass for both.
  options.values = selected("sqrt");
  options.check_flags = selected("flags") && !options.calls_only;
  print_environment(options);
  bool passed = true;
  auto timed = [&](const char* name, auto&& check) {
    if (!selected(name) && !(std::string_view(name) == "sqrt" && options.check_flags)) {
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const Report report = check();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    passed = print_report(name, report, seconds.count(), options) && passed;
  };
  // The table first: it must see the table before anything sets it up.
  if (!options.calls_only) {
    timed("table", [&] { return check_table(options); });
  }
  timed("bitcount", [&] { return check_bitcount(options); });
  timed("sqrt", [&] { return check_sqrt(options); });
  if (!options.calls_only) {
    timed("traps", [&] { return check_traps(options); });
  }
  if (options.calls_only) {
    std::printf("NOT CHECKED: calls only\n");
    return 0;
  }
  std::printf("%s\n", passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}
