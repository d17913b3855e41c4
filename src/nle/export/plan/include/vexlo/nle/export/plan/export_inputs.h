#pragma once
// The edges of export planning: the file of a document asset and the way it
// reaches FFmpeg, the decoder of a VP9 input with alpha, GIF palette options,
// rates FFprobe reports, colours of the document and a few fixed error texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

inline constexpr const char* kExportPlanErrorCode = "NLE_EXPORT_PLAN";
inline constexpr const char* kUnknownQualityMessage = "Unknown NLE export quality";

// An export plan failure: one plain text that ends the whole build.
Error plan_error(std::string message);

// The asset's file path exactly as stored, or "Export asset {} does not
// exist" / "is offline" (flag set, or no regular file there) / "has no path".
Result<std::string> resolve_export_asset_path(const json::Value& document, std::string_view asset_id);
// The "-i" of a media file. A stored name could read as a protocol
// ("concat:", "subfile,,", "http:"), so FFmpeg is given the absolute path
// behind "file:" and allowed no other protocol for that input.
std::vector<std::string> file_input_arguments(std::string_view path);
// "-c:v libvpx-vp9" for a VP9 asset with alpha, so FFmpeg decodes its alpha.
std::vector<std::string> vp9_alpha_decoder_args(const json::Value& document, std::string_view asset_id);

struct GifPaletteOptions {
  std::string stats_mode;
  std::string dither;
  std::optional<std::string> diff_mode;
  std::uint32_t max_colors = 0;
};
Result<GifPaletteOptions> gif_palette_options(std::string_view quality);

// `r_frame_rate` of a probed stream as a number; the fallback form keeps an
// earlier result or reads `avg_frame_rate`.
std::optional<double> probe_rate_ratio(const json::Value& stream);
std::optional<double> probe_rate_ratio(std::optional<double> earlier, const json::Value& stream);
// "num/den" with both parts 1 .. 2^32 - 1 (a leading "+" allowed).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_rate_ratio_u32(std::string_view text);

// "#RRGGBB" (either case), else none; the alpha form also takes "#RRGGBBAA".
std::optional<std::string> parse_hex_colour(const json::Value* value);
std::optional<std::string> parse_hex_colour_alpha(const json::Value* value);

std::string click_sound_stem_error(std::string_view cause);
std::string capture_telemetry_read_error(std::string_view cause);
std::string capture_telemetry_parse_error(std::string_view cause);
std::string mixed_whisper_metadata_error(std::string_view cause);
std::string mixed_whisper_metadata_parse_error(std::string_view cause);

}  // namespace vexlo::nle::export_plan
