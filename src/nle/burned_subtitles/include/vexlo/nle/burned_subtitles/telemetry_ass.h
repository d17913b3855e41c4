#pragma once
// The subtitle file FFmpeg burns into an editor export: everything the
// timeline draws over the picture from text or telemetry (text overlays,
// captions, the recorded cursor and its clicks) for one sequence, written
// as telemetry.ass, or nothing when no clip draws any of them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/evaluated.h"

namespace vexlo::nle::burned_subtitles {

inline constexpr std::uint64_t kTelemetryAssetLimitBytes = 134'217'728;
inline constexpr const char* kTelemetryTooLarge = "Telemetry asset exceeds the 128 MiB safety limit";

// The family names, as their files spell them, of the application-library
// fonts that text overlays name by font id.
using LibraryFontFamilies = std::map<std::string, std::string>;

// The written path, or none when nothing is to be drawn (no file is made).
Result<std::optional<std::filesystem::path>> write_telemetry_ass(const json::Value& document,
                                                                 std::string_view sequence_id,
                                                                 const std::filesystem::path& output_path,
                                                                 const LibraryFontFamilies& library_fonts = {});

// Only the text overlays' lines of that file, with its header, or nothing
// when no text overlay is drawn: what a picture already carrying the
// captions and the cursor still lacks (the editor's preview draws those
// itself).
Result<std::optional<std::string>> text_overlay_ass(const json::Value& document, std::string_view sequence_id,
                                                    const LibraryFontFamilies& library_fonts = {});

struct ProjectedPoint {
  double x = 0;
  double y = 0;
};

// A point of a layer's source picture (fractions) in output pixels, or none
// when the layer's crop cuts it away.
std::optional<ProjectedPoint> project_telemetry_point(const EvaluatedLayer& layer, std::uint32_t asset_width,
                                                      std::uint32_t asset_height, double x, double y,
                                                      double output_width, double output_height);

}  // namespace vexlo::nle::burned_subtitles
