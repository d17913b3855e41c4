#include "vexlo/webhost/perfect_hash.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace vexlo::webhost {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

struct KeyHash {
  std::uint32_t g, f1, f2;
};

KeyHash hash_key(std::uint64_t seed, std::string_view key) {
  Hash128 h = siphash_128(0, seed, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) {
  return d2 + f1 * d1 + f2;  // modulo 2^32 by unsigned arithmetic
}

constexpr std::size_t kKeysPerBucket = 5;

std::optional<PerfectHashLayout> try_seed(std::span<const std::string_view> keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<KeyHash> hashes(n);
  for (std::size_t i = 0; i < n; ++i) hashes[i] = hash_key(seed, keys[i]);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout layout;
  layout.seed = seed;
  layout.displacements.resize(bucket_count);
  layout.slot_of.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> trial;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        trial.clear();
        bool fits = true;
        for (std::size_t k : members) {
          std::size_t slot = displace(hashes[k].f1, hashes[k].f2, d1, d2) % n;
          if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
            fits = false;
            break;
          }
          trial.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < members.size(); ++j) {
          taken[trial[j]] = true;
          layout.slot_of[members[j]] = trial[j];
        }
        layout.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

Hash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes, int c, int d) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  const std::size_t whole = len - len % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    s.rounds(c);
    s.v0 ^= m;
  }
  std::uint64_t last = (static_cast<std::uint64_t>(len) & 0xff) << 56 | load_le(p + whole, len - whole);
  s.v3 ^= last;
  s.rounds(c);
  s.v0 ^= last;
  s.v2 ^= 0xee;
  s.rounds(d);
  Hash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.rounds(d);
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

std::optional<std::size_t> perfect_hash_slot(std::uint64_t seed, std::span<const Displacement> displacements,
                                             std::size_t entries, std::string_view key) {
  if (displacements.empty() || entries == 0) return std::nullopt;
  KeyHash h = hash_key(seed, key);
  const Displacement& d = displacements[h.g % displacements.size()];
  return displace(h.f1, h.f2, d.d1, d.d2) % entries;
}

PerfectHashLayout build_perfect_hash(std::span<const std::string_view> keys, std::uint64_t first_seed) {
  if (keys.empty()) return PerfectHashLayout{first_seed, {}, {}};
  // A seed fails only when some bucket finds no free pair; the next seed of
  // a fixed sequence is tried then.
  std::uint64_t seed = first_seed;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    if (auto layout = try_seed(keys, seed)) return *layout;
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  }
  throw std::runtime_error("no perfect hash found for the asset keys");
}

}  // namespace vexlo::webhost
