#pragma once
// The store of embedded pages and assets: every file of the front end's
// build output under its key ("/index.html", "/assets/main-DQv8XRo_.js"),
// each one brotli stream, with the content-policy digests of the scripts.
// The record only refers to constant data; it owns nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/webhost/perfect_hash.h"

namespace vexlo::webhost {

// "'sha256-<Base64>'" of a script or a style.
struct PolicyDigest {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind = Kind::Script;
  std::string_view source;
};

struct AssetEntry {
  std::string_view key;
  std::string_view stored;  // one brotli stream
};

struct PageDigests {
  std::string_view key;
  std::span<const PolicyDigest> digests;
};

struct EmbeddedAssetProvider {
  struct {
    std::uint64_t seed = 0;
    std::span<const Displacement> displacements;
    std::span<const AssetEntry> entries;  // in slot order
  } assets;
  std::span<const PolicyDigest> global_digests;  // every script module, by key
  struct {
    std::uint64_t seed = 0;
    std::span<const Displacement> displacements;
    std::span<const PageDigests> entries;  // in slot order
  } pages;
};

// Decompressed bytes of the entry with exactly this key; none when the key
// is absent or its stream does not decompress.
std::optional<std::string> asset_bytes(const EmbeddedAssetProvider& provider, std::string_view key);
// The global digests, then the page's own when it has an entry.
std::vector<PolicyDigest> page_digests(const EmbeddedAssetProvider& provider, std::string_view page_key);
std::span<const AssetEntry> asset_entries(const EmbeddedAssetProvider& provider);

// One complete brotli stream, read through 4 KiB buffers; none when the
// stream is damaged or incomplete.
std::optional<std::string> brotli_decompress(std::string_view stored);

// The store compiled into this program (from the pages' build output).
const EmbeddedAssetProvider& embedded_asset_provider();

}  // namespace vexlo::webhost
