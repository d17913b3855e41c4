#pragma once
// The audio envelope cache of an asset: one level byte per 5 ms bucket, kept
// in the package's cache/waveforms as "<asset id>-envelope.bin" and valid
// only for the content it was computed from. Layout (little-endian):
//   0  8  "VEXLOEV1"
//   8  64 the asset's partialSha256, lower case
//   72 4  bucket length in microseconds (5000)
//   76 4  n, the bucket count, 1..4,320,000 (six hours)
//   80 n  the levels

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::audio {

inline constexpr std::uint32_t kEnvelopeBucketUs = 5000;
inline constexpr std::uint32_t kEnvelopeMaxBuckets = 4'320'000;
inline constexpr std::size_t kEnvelopeHeaderBytes = 80;

// "Asset cache id is invalid" for an id that is not a cache id.
Result<std::filesystem::path> waveform_cache_path(const std::filesystem::path& package, std::string_view asset_id);

// The levels when `bytes` is a valid file for `expected_key` (letter case of
// the key ignored); none is a cache miss.
std::optional<std::string> read_audio_envelope_file(std::string_view bytes, std::string_view expected_key);

// The file's bytes for `key` (written in lower case) and 1..4,320,000 levels.
std::string encode_audio_envelope_file(std::string_view key, std::string_view levels);

}  // namespace vexlo::nle::audio
