#pragma once
// What one sequence of a document shows and plays at one instant. Pure
// functions of a read-only document view: preview and export go through the
// same rules, and one view may be evaluated from several threads at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/document/evaluated.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {

inline constexpr const char* kSupportedFormat = "vexlo-nle-project";
inline constexpr std::uint32_t kSupportedDocumentVersion = 1;
inline constexpr const char* kUnsupportedDocumentCode = "NLE_UNSUPPORTED_DOCUMENT";
inline constexpr const char* kUnsupportedDocumentMessage = "Unsupported Vexlo NLE document";
inline constexpr const char* kSequenceNotFoundCode = "NLE_SEQUENCE_NOT_FOUND";
inline constexpr const char* kSequenceNotFoundMessage = "Sequence does not exist";

// ---- Sequence --------------------------------------------------------------

Result<EvaluatedFrame> evaluate_sequence_frame(const Document& document, std::string_view sequence_id,
                                               std::int64_t time_us, std::string_view quality);
// The frame command's body: reads the document view from the page's value
// (a failure reads "Parse NLE core document: <reason>"), evaluates and writes
// the frame as JSON.
Result<json::Value> evaluate_frame_value(const json::Value& document, std::string_view sequence_id,
                                         std::int64_t time_us, std::string_view quality);
// Clips of the track with timelineStartUs <= time_us < timelineStartUs + durationUs, in stored order.
std::vector<const Clip*> active_clips_at(const Track& track, std::int64_t time_us);
// True when some listed track is solo.
bool sequence_has_solo(const Document& document, const Sequence& sequence);
// The zoom factor (1 to 10) webcam overlays react to.
double webcam_zoom_factor(const Document& document, const Sequence& sequence, std::int64_t t, bool any_solo);
// Where in its asset a clip is at clip-local time `local`.
std::int64_t clip_source_time(const Clip& clip, std::int64_t local);
// True when the clip is one of the two of its sequence's side-by-side composition.
bool in_side_by_side_composition(const Sequence& sequence, const Clip& clip);

// ---- Layer -----------------------------------------------------------------

EvaluatedLayer evaluate_layer(const Document& document, const Sequence& sequence, std::string_view sequence_id,
                              const Track& track, const Clip& clip, std::int64_t t, std::int64_t local,
                              std::int64_t source_time_us, double webcam_zoom);
std::vector<EvaluatedEffect> evaluate_clip_effects(const Clip& clip, std::int64_t local);
// Cross transitions of the clip as a factor in [0, 1]: "audio-crossfade" for
// kind "audio", "cross-dissolve" for every other kind.
double transition_fade_factor(const Clip& clip, std::int64_t local, std::string_view kind);
// The captured content inside a recording's frame at a source time.
CaptureContentRect capture_content_rect(const TelemetryData& telemetry, std::int64_t source_time_us,
                                        double media_width, double media_height);
// The crop window of a zoomed clip; zoom_parameters null or without zoom: the crop unchanged.
Crop zoom_crop_window(const Crop& crop, const ParameterMap* zoom_parameters);

// ---- Side-by-side end motion ------------------------------------------------

struct SideBySideEndMotion {
  std::string clipId;       // the clip that stays on screen
  std::int64_t startUs = 0;  // the end of the clip that ends first
  std::int64_t durationUs = 0;
};

std::optional<SideBySideEndMotion> find_side_by_side_end_motion(const Document& document, std::string_view sequence_id);
const Clip* find_composition_clip(const Document& document, const Sequence& sequence, std::string_view clip_id,
                                  bool any_solo);
Transform apply_side_by_side_end_motion(const Document& document, std::string_view sequence_id, const Clip& clip,
                                        std::int64_t time_us, const Transform& transform, const Crop& crop);

}  // namespace vexlo::nle
