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

namespace {

constexpr char kUsage[] =
    R"(usage: vorn_math_verify [--threads N] [--only bitcount|sqrt|table] [--ieee]
                        [--max-failures N]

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
            neighbours, squared exactly in double, must bracket x. For -0.0,
            +inf, NaN and negative x the result is the host's _vorn_sqrt's
            choice: they are counted on their own, and --ieee requires the
            IEEE results (-0.0, +inf, NaN, NaN).

Options:
  --threads N       worker threads (default: one per core, here %u)
  --only CHECK      run one check: bitcount, sqrt or table
  --ieee            require the IEEE results for -0.0, +inf, NaN and negative x
  --max-failures N  stop a check once it has found N failures
  --help            print this text

On a terminal, stderr shows progress: percent done, inputs per second, time
left. Each check prints one summary line and its first failures as: input
bits and hex float, got, want. Exit status: 0 PASSED, 1 FAILED, 2 bad usage.
To check your own _vorn_sqrt, configure with -DVORN_SQRT_SOURCE=your_file.c.
)";

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
constexpr std::size_t kShown = 5;

struct Options {
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::string_view only;
  bool ieee = false;
  std::uint64_t max_failures = UINT64_MAX;
};

// --- Oracles -------------------------------------------------------------

// The exact value of a finite float >= 0 from its bits, by integer
// arithmetic alone, so that denormals-are-zero cannot touch it.
double exact(std::uint32_t bits) {
  if (bits >= 0x00800000U) {  // normal
    return vorn::bit_cast<double>(std::uint64_t{(bits >> 23) + 896} << 52 |
                                  std::uint64_t{bits & 0x007FFFFFU} << 29);
  }
  if (bits == 0) {
    return 0.0;
  }
  const int top = static_cast<int>(std::bit_width(bits)) - 1;  // subnormal: bits * 2^-149
  return vorn::bit_cast<double>(std::uint64_t(top + 874) << 52 | std::uint64_t{bits ^ (1U << top)}
                                                                     << (52 - top));
}

// The midpoints between a normal float r and its neighbours, as doubles: r's
// exact double with half of r's last place added or taken away (the double's
// place halves below a power of two, as the float's does). 25 significant
// bits, so their squares are exact in double.
double midpoint_above(std::uint32_t r) {
  return vorn::bit_cast<double>(vorn::bit_cast<std::uint64_t>(exact(r)) + (std::uint64_t{1} << 28));
}
double midpoint_below(std::uint32_t r) {
  return vorn::bit_cast<double>(vorn::bit_cast<std::uint64_t>(exact(r)) - (std::uint64_t{1} << 28));
}

// Whether r is the correctly rounded square root of the float x > 0. A root
// lies in [2^-74.5, 2^64], so r must be a normal above 2^-126 and below the
// largest float. Equality cannot occur: no float is the square of a
// midpoint, whose square has at least 49 significant bits.
bool is_correct_root(std::uint32_t x, std::uint32_t r) {
  if (r <= 0x00800000U || r >= 0x7F7FFFFFU) {
    return false;
  }
  const double below = midpoint_below(r);
  const double above = midpoint_above(r);
  const double value = exact(x);
  return below * below < value && value < above * above;
}

// The correctly rounded root of x >= 0, by bisection on the same test.
std::uint32_t correct_root(std::uint32_t x) {
  if (x == 0) {
    return 0;
  }
  const double value = exact(x);
  std::uint32_t low = 0x00800001U;
  std::uint32_t high = 0x7F7FFFFEU;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    const double above = midpoint_above(mid);
    if (value < above * above) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// The float nearest i / 255, by integer division. 255 is odd, so there is
// never a tie.
std::uint32_t quotient_bits(std::uint32_t i) {
  if (i == 0) {
    return 0;
  }
  int shift = 0;  // scale so that the quotient has 24 bits
  while ((std::uint64_t{i} << shift) < (std::uint64_t{255} << 23)) {
    ++shift;
  }
  const std::uint64_t numerator = std::uint64_t{i} << shift;
  std::uint64_t quotient = numerator / 255;
  if (2 * (numerator % 255) > 255) {
    ++quotient;
  }
  if (quotient == std::uint64_t{1} << 24) {
    quotient >>= 1;
    --shift;
  }
  return static_cast<std::uint32_t>(127 + 23 - shift) << 23 |
         static_cast<std::uint32_t>(quotient & 0x007FFFFFU);
}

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
  std::vector<Failure> first;  // the lowest failing inputs, at most kShown
  std::array<std::uint64_t, kSpecials> special{};
  std::array<std::uint64_t, kSpecials> special_ieee{};

  void fail(const Failure& f) {
    ++failed;
    if (first.size() < kShown) {
      first.push_back(f);
    }
  }

  void merge(const Report& other) {
    checked += other.checked;
    failed += other.failed;
    first.insert(first.end(), other.first.begin(), other.first.end());
    std::sort(first.begin(), first.end(),
              [](const Failure& a, const Failure& b) { return a.input < b.input; });
    first.resize(std::min(first.size(), kShown));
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
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  Report report;

  auto work = [&] {
    for (std::uint64_t c = next++; c < kChunks && !stop; c = next++) {
      Report local;
      check(c * kChunk, (c + 1) * kChunk, local);
      const std::lock_guard<std::mutex> lock(mutex);
      report.merge(local);
      if (report.failed >= options.max_failures) {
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
  return run_all("bitcount", options, [](std::uint64_t first, std::uint64_t last, Report& r) {
    for (std::uint64_t high = first >> 16; high < last >> 16; ++high) {
      const int high_count = bit_loop_count(static_cast<std::uint32_t>(high));
      for (std::uint32_t low = 0; low < low_counts.size(); ++low) {
        const auto n = static_cast<std::uint32_t>(high << 16 | low);
        const int got = _vorn_bitcount(n);
        const int want = high_count + low_counts[low];
        if (got != want) {
          r.fail({n, static_cast<std::uint32_t>(got), static_cast<std::uint32_t>(want)});
        }
      }
    }
    r.checked += last - first;
  });
}

Report check_sqrt(const Options& options) {
  const bool ieee = options.ieee;
  return run_all("sqrt", options, [ieee](std::uint64_t first, std::uint64_t last, Report& r) {
    for (std::uint64_t i = first; i < last; ++i) {
      const auto x = static_cast<std::uint32_t>(i);
      const auto got = vorn::bit_cast<std::uint32_t>(gl_sqrt(vorn::bit_cast<float>(x)));
      if (x < 0x7F800000U) {  // finite, >= 0
        ++r.checked;
        if (x == 0 ? got != 0 : !is_correct_root(x, got)) {
          r.fail({x, got, correct_root(x)});
        }
        continue;
      }
      const bool got_nan = (got & 0x7FFFFFFFU) > 0x7F800000U;
      Special kind = kNegative;
      bool is_ieee = got_nan;
      std::uint32_t want = 0x7FC00000U;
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
      } else if (ieee) {
        r.fail({x, got, want});
      }
    }
  });
}

Report check_table() {
  Report r;
  auto entry = [](std::uint32_t i) {
    return vorn::bit_cast<std::uint32_t>(_vorn_ubyte_to_float_color_tab[i]);
  };
  auto expect = [&](std::uint32_t i, std::uint32_t want, const char* when) {
    if (entry(i) != want) {
      r.fail({i, entry(i), want, when});
    }
  };
  for (std::uint32_t i = 0; i < 256; ++i) {
    expect(i, 0, " before set-up");
  }
  _vorn_init_math();
  for (std::uint32_t i = 0; i < 256; ++i) {
    expect(i, quotient_bits(i), "");
  }
  // A second call writes nothing: every entry keeps what a caller wrote.
  for (std::uint32_t i = 0; i < 256; ++i) {
    _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(~quotient_bits(i));
  }
  _vorn_init_math();
  for (std::uint32_t i = 0; i < 256; ++i) {
    expect(i, ~quotient_bits(i), " after a second set-up");
    _vorn_ubyte_to_float_color_tab[i] = vorn::bit_cast<float>(quotient_bits(i));
  }
  r.checked = 256;
  return r;
}

// --- Output ----------------------------------------------------------------

bool print_report(const char* name, const Report& r, double seconds, const Options& options) {
  const bool stopped = r.failed >= options.max_failures;
  const bool ok = r.failed == 0;
  std::string line;
  if (std::string_view(name) == "table") {
    line = "256 entries: +0.0 before set-up, i/255 after it, kept by a second call";
  } else if (std::string_view(name) == "bitcount") {
    line = "the bit loop's count for " + std::to_string(r.checked - r.failed) + " of " +
           std::to_string(r.checked) + " arguments";
  } else {
    std::uint64_t finite_failed = r.failed;
    for (int k = 0; k < kSpecials && options.ieee; ++k) {
      finite_failed -= r.special[k] - r.special_ieee[k];
    }
    line = "correctly rounded for " + std::to_string(r.checked - finite_failed) + " of " +
           std::to_string(r.checked) + " finite x >= 0";
    line += options.ieee ? "; IEEE results, required, for" : "; IEEE results, host's choice, for";
    for (int k = 0; k < kSpecials; ++k) {
      line += std::string(k == 0 ? " " : ", ") + kSpecialNames[k] + " " +
              std::to_string(r.special_ieee[k]) + "/" + std::to_string(r.special[k]);
    }
  }
  std::printf("%-9s %s: %s%s (%.1f s)\n", name, line.c_str(),
              ok ? "ok" : (std::to_string(r.failed) + " wrong, FAILED").c_str(),
              stopped ? ", stopped early" : "", seconds);
  for (const Failure& f : r.first) {
    if (std::string_view(name) == "bitcount") {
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
  std::string text = "arm";
#elif defined(__s390x__)
  std::string text = "s390x";
#elif defined(__powerpc64__)
  std::string text = "ppc64";
#elif defined(__riscv)
  std::string text = "riscv";
#elif defined(__wasm32__)
  std::string text = "wasm32";
#else
  std::string text = "unknown architecture";
#endif
  text += std::endian::native == std::endian::big ? " big-endian" : "";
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
  std::printf("vorn_math_verify: every input, %u threads, %s", options.threads, platform().c_str());
#if defined(__SSE__)
  const unsigned csr = _mm_getcsr();
  if ((csr & 0x8040U) != 0) {  // flush-to-zero, denormals-are-zero: a -ffast-math link
    std::printf(", flush-to-zero %s, denormals-are-zero %s", (csr & 0x8000U) != 0 ? "on" : "off",
                (csr & 0x0040U) != 0 ? "on" : "off");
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
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, options.threads);
      return 0;
    }
    if (arg == "--ieee") {
      options.ieee = true;
    } else if (arg == "--threads" && has_value) {
      if (!parse_count(argv[++i], count) || count > 1024) {
        return usage_error("--threads takes a number from 1 to 1024, not ", argv[i]);
      }
      options.threads = static_cast<unsigned>(count);
    } else if (arg == "--max-failures" && has_value) {
      if (!parse_count(argv[++i], count)) {
        return usage_error("--max-failures takes a number from 1, not ", argv[i]);
      }
      options.max_failures = count;
    } else if (arg == "--only" && has_value) {
      options.only = argv[++i];
      if (options.only != "bitcount" && options.only != "sqrt" && options.only != "table") {
        return usage_error("--only takes bitcount, sqrt or table, not ", argv[i]);
      }
    } else {
      return usage_error("unknown or incomplete option ", argv[i]);
    }
  }

  print_environment(options);
  bool passed = true;
  auto timed = [&](const char* name, auto&& check) {
    if (!options.only.empty() && options.only != name) {
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const Report report = check();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    passed = print_report(name, report, seconds.count(), options) && passed;
  };
  // The table first: it must see the table before anything sets it up.
  timed("table", [] { return check_table(); });
  timed("bitcount", [&] { return check_bitcount(options); });
  timed("sqrt", [&] { return check_sqrt(options); });
  std::printf("%s\n", passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}
