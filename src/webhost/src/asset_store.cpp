#include "vexlo/webhost/asset_store.h"

#include <brotli/decode.h>

#include <memory>

namespace vexlo::webhost {

std::optional<std::string> brotli_decompress(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t available_in = stored.size();
  std::uint8_t buffer[4096];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof(buffer);
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::string> asset_bytes(const EmbeddedAssetProvider& provider, std::string_view key) {
  auto slot = perfect_hash_slot(provider.assets.seed, provider.assets.displacements, provider.assets.entries.size(), key);
  if (!slot) return std::nullopt;
  const AssetEntry& entry = provider.assets.entries[*slot];
  if (entry.key != key) return std::nullopt;
  return brotli_decompress(entry.stored);
}

std::vector<PolicyDigest> page_digests(const EmbeddedAssetProvider& provider, std::string_view page_key) {
  std::vector<PolicyDigest> out(provider.global_digests.begin(), provider.global_digests.end());
  auto slot = perfect_hash_slot(provider.pages.seed, provider.pages.displacements, provider.pages.entries.size(), page_key);
  if (slot) {
    const PageDigests& page = provider.pages.entries[*slot];
    if (page.key == page_key) out.insert(out.end(), page.digests.begin(), page.digests.end());
  }
  return out;
}

std::span<const AssetEntry> asset_entries(const EmbeddedAssetProvider& provider) { return provider.assets.entries; }

}  // namespace vexlo::webhost
