// SPDX-License-Identifier: MIT
// The square root over every float: each result against the exact squares,
// each call's flags against the plain form's, whole blocks at once where
// they hold one kind of argument.
#include <array>
#include <cstdint>

#include "bit_cast.h"
#include "checks.h"
#include "fp_env.h"
#include "gl_sqrt_of_bits.h"
#include "oracles.h"
#include "vorn_math.h"

namespace verify {

namespace {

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

}  // namespace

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

}  // namespace verify
