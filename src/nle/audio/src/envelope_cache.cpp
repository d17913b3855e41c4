/*
 * Names, encodes and checks the cache files that hold waveform envelopes. A file is eight magic
 * bytes, a 64-character key, the bucket width and the level count as little-endian 32-bit numbers,
 * then one byte per level. A mismatch reads as no cached levels, not as an error.
 */
#include "vexlo/nle/audio/envelope_cache.h"

#include "vexlo/core/text.h"
#include "vexlo/jobs/asset_cache.h"

namespace vexlo::nle::audio {

using vexlo::jobs::validate_asset_cache_id;

namespace {

constexpr std::string_view kMagic = "VEXLOEV1";

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

void write_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// The id becomes part of a file name, so it is validated before the path is built.
Result<std::filesystem::path> waveform_cache_path(const std::filesystem::path& package, std::string_view asset_id) {
  VX_TRY(validate_asset_cache_id(asset_id));
  return package / "cache" / "waveforms" / (std::string(asset_id) + "-envelope.bin");
}

std::optional<std::string> read_audio_envelope_file(std::string_view bytes, std::string_view expected_key) {
  if (bytes.size() < kEnvelopeHeaderBytes || !bytes.starts_with(kMagic)) return std::nullopt;
  // The encoder stores the key in lower case, so an upper-case key still matches here.
  if (expected_key.size() != 64 || ascii_lower(expected_key) != bytes.substr(8, 64)) return std::nullopt;
  if (read_u32(bytes, 72) != kEnvelopeBucketUs) return std::nullopt;
  const std::uint32_t n = read_u32(bytes, 76);
  if (n < 1 || n > kEnvelopeMaxBuckets) return std::nullopt;
  // The length must fit exactly, which refuses files that were cut short as well as files with
  // extra bytes.
  if (bytes.size() != kEnvelopeHeaderBytes + n) return std::nullopt;
  return std::string(bytes.substr(kEnvelopeHeaderBytes));
}

std::string encode_audio_envelope_file(std::string_view key, std::string_view levels) {
  std::string out(kMagic);
  out += ascii_lower(key);
  write_u32(out, kEnvelopeBucketUs);
  write_u32(out, static_cast<std::uint32_t>(levels.size()));
  out += levels;
  return out;
}

}  // namespace vexlo::nle::audio
