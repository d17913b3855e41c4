#pragma once
// The checks the plan builder runs while it walks the document: each accepts
// its input (often with a small typed result the plan keeps) or refuses with
// the one line that names what the exact route cannot reproduce.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

inline constexpr std::uint64_t kCursorTelemetryLimit = 134217728;  // 128 MiB
inline constexpr std::size_t kOverlayImageLimit = 64;
inline constexpr std::uint64_t kOverlayPixelBudget = 64000000;

Result<RgbaColor> parse_hex_color(std::string_view text);
Result<RgbaColor> parse_scene_color(std::string_view text);
// `angle_degrees` and the two colour texts are used only without a preset
// value ("gradient:<angle>:<stop>,<stop>").
Result<GradientSpec> parse_scene_gradient(std::string_view value, std::string_view start, std::string_view end,
                                          double angle_degrees);

Result<ClipTiming> check_visual_clip_timing(const json::Value& clip, std::uint64_t sequence_duration_us);
Status check_static_transform_and_crop(const json::Value& clip);
Status check_frame_scene_effects(const json::Value& clip, bool image_backgrounds, bool video_backgrounds);
// `codec` already lower-cased; none for H.264.
Result<std::optional<SourceAdmission>> check_source_codec(const json::Value& asset, std::string_view codec);
Status check_audio_clip(const json::Value& clip, std::uint64_t sequence_duration_us);
Status check_auxiliary_sources(const std::vector<AuxiliarySource>& sources,
                               const std::vector<const json::Value*>& visual_clips,
                               std::uint64_t sequence_duration_us);

Result<std::uint64_t> count_image_background_owners(const json::Value& document, const json::Value& primary,
                                                    const std::vector<const json::Value*>& visual_clips);
Result<std::vector<ImageOverlay>> collect_image_overlays(const json::Value& document, const json::Value& sequence,
                                                         const std::vector<const json::Value*>& visual_clips,
                                                         const std::vector<const json::Value*>& primary_clips,
                                                         std::uint64_t sequence_duration_us);

// The gradient backdrop a segment's scene shows at its start; segments of
// one sequence must all show the same one, or none of them any.
struct SegmentBackdrop {
  GradientSpec gradient;
  double blur = 0;
  bool operator==(const SegmentBackdrop&) const = default;
};
Status check_segment_backdrops(const std::vector<std::optional<SegmentBackdrop>>& entries);

// What the primary layer's cursor primitive says about telemetry drawing.
struct CursorPrimitive {
  std::optional<std::string> telemetryAssetId;
  bool showCursor = false;
  bool clicksEnabled = false;
  std::string cursorStyle;
  double cursorScale = 1;
  double motionBlur = 0;
  std::string clickStyle;
};
// The telemetry asset is looked up in the document's typed view.
Result<std::optional<CursorTelemetry>> load_cursor_telemetry(const Document& document, const CursorPrimitive& cursor);
// Clicks sorted by time: some 33 consecutive ones within 600 ms.
bool clicks_exceed_ring_limit(const std::vector<TelemetryClick>& clicks);

}  // namespace vexlo::nle::export_render
