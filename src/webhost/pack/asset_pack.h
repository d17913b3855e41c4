#pragma once
// Build-time packing of the front end's output folder into the embedded
// store: one brotli stream (22-bit window) per file, the policy digests of
// script modules and inline scripts, nonce placeholders on inline styles,
// and the two perfect-hash tables.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/webhost/asset_store.h"
#include "vexlo/webhost/perfect_hash.h"

namespace vexlo::webhost {

struct PackedEntry {
  std::string key;
  std::string stored;
};

struct PackedPage {
  std::string key;
  std::vector<std::string> script_digests;  // of its inline scripts, in page order
};

struct PackedStore {
  std::uint64_t asset_seed = 0;
  std::vector<Displacement> asset_displacements;
  std::vector<PackedEntry> entries;  // slot order
  std::vector<std::string> global_digests;  // every script module, ascending key
  std::uint64_t page_seed = 0;
  std::vector<Displacement> page_displacements;
  std::vector<PackedPage> pages;  // slot order
};

// Where the build's perfect-hash search starts; fixed so builds repeat.
inline constexpr std::uint64_t kFirstSeed = 0x5eed'0f'7e'c5'10'00ULL;

// "'sha256-<Base64>'" of the bytes.
std::string policy_digest_of(std::string_view bytes);

// The page as stored: every <style> element gets the style-nonce
// placeholder as its nonce; the digests of its inline scripts come back.
std::string prepare_page(std::string_view html, std::vector<std::string>& inline_script_digests);

// Every regular file under `dist`, by ascending path. Files larger than
// `max_file_bytes` are refused.
Result<PackedStore> pack_directory(const std::filesystem::path& dist, std::uint64_t max_file_bytes = 512ull << 20);

// A provider record over a packed store that this object keeps alive.
class PackedProvider {
 public:
  explicit PackedProvider(PackedStore store);
  PackedProvider(const PackedProvider&) = delete;
  PackedProvider& operator=(const PackedProvider&) = delete;
  const EmbeddedAssetProvider& provider() const { return provider_; }
  const PackedStore& store() const { return store_; }

 private:
  PackedStore store_;
  std::vector<AssetEntry> entries_;
  std::vector<PolicyDigest> global_;
  std::vector<std::vector<PolicyDigest>> page_lists_;
  std::vector<PageDigests> pages_;
  EmbeddedAssetProvider provider_;
};

// The store as a C++ source that embeds `blob_path` (written beside it).
Status write_store_sources(const PackedStore& store, const std::filesystem::path& cpp_path,
                           const std::filesystem::path& blob_path);

}  // namespace vexlo::webhost
