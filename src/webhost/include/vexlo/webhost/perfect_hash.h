#pragma once
// The perfect-hash tables of the embedded store: SipHash-1-3 (128-bit form)
// over the key with (0, seed) as the hash key, and one displacement pair per
// bucket that sends every key of the table to a slot of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vexlo::webhost {

struct Hash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
};

// SipHash with `c` compression and `d` finalisation rounds, 128-bit output.
Hash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes, int c = 1, int d = 3);

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// Slot of `key` in a table of `entries` entries, or none when the table has
// no displacement pairs. The caller still compares the key in that slot.
std::optional<std::size_t> perfect_hash_slot(std::uint64_t seed, std::span<const Displacement> displacements,
                                             std::size_t entries, std::string_view key);

struct PerfectHashLayout {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  // slot_of[i] is the slot of keys[i]; the table stores keys[i] at that slot.
  std::vector<std::size_t> slot_of;
};

// Build-time generator: five keys a bucket, seeds tried in a fixed order
// from `first_seed` so that a build is reproducible. Keys must be distinct.
PerfectHashLayout build_perfect_hash(std::span<const std::string_view> keys, std::uint64_t first_seed);

}  // namespace vexlo::webhost
