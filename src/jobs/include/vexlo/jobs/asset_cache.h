#pragma once
// The per-asset cache files of an editor package: the cache id every file
// is named after and the analysis record (thumbnail and waveform peaks)
// stored in cache/waveforms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::jobs {

inline constexpr std::string_view kAssetCacheIdInvalid = "Asset cache id is invalid";
inline constexpr std::size_t kAssetCacheIdLimit = 160;
inline constexpr std::uint32_t kWaveformVersion = 2;
inline constexpr std::uint64_t kWaveformSampleRate = 8000;
inline constexpr std::size_t kWaveformPeakLimit = 100'000;
inline constexpr std::uint64_t kAnalysisReadLimit = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kThumbnailCacheBudget = 1024ull * 1024 * 1024;
inline constexpr std::uint64_t kWaveformCacheBudget = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kProxyCacheBudget = 32ull * 1024 * 1024 * 1024;

// The error's message is the text the pages show.
Error nle_text_error(std::string text);

// 1 to 160 bytes of ASCII letters, digits, "_" and "-".
Status validate_asset_cache_id(std::string_view id);
// Exactly 64 hexadecimal digits, either case.
bool is_partial_sha256_text(std::string_view text);

struct NleAssetAnalysis {
  std::string asset_id;
  std::string fingerprint;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> waveform_path;
  std::uint32_t waveform_version = kWaveformVersion;
  std::uint64_t waveform_bucket_samples = 0;
  std::uint64_t waveform_sample_rate = kWaveformSampleRate;
  std::vector<float> peaks;
};

// Compact JSON, keys in the record's order. With `media_resources` (path,
// url pairs) the reply form of a stored analysis.
std::string serialize_asset_analysis(const NleAssetAnalysis& analysis);
std::string serialize_asset_analysis_reply(
    const NleAssetAnalysis& analysis, const std::vector<std::pair<std::string, std::string>>& media_resources);
// Lenient read: unknown keys are ignored.
Result<NleAssetAnalysis> parse_asset_analysis(std::string_view text);

struct AnalysisCachePaths {
  std::string thumbnail;  // <package>/cache/thumbnails/<id>.png
  std::string record;     // <package>/cache/waveforms/<id>.json
};
AnalysisCachePaths analysis_cache_paths(std::string_view package, std::string_view asset_id);

// The stored record of the asset when it matches the id and the fingerprint
// exactly (case included), has the current version and at most 100,000 peaks.
Result<NleAssetAnalysis> load_cached_asset_analysis(std::string_view package, std::string_view asset_id,
                                                    std::string_view fingerprint);

}  // namespace vexlo::jobs
