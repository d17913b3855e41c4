// The capture content split: a recorded clip is cut where its capture moved
// to another area, so each piece can be cropped to the content it shows.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "effect_views.h"
#include "vexlo/nle/document/capture_marks.h"
#include "vexlo/nle/document/time_math.h"
#include "vexlo/nle/document/working_copy.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/export/plan/capture_split.h"
#include "vexlo/nle/export/plan/capture_content.h"

namespace vexlo::nle::export_plan {

using vexlo::nle::capture_telemetry::CaptureTelemetryMap;
using vexlo::nle::capture_telemetry::clip_capture_telemetry_asset_id;
using vexlo::nle::capture_telemetry::load_capture_telemetry;

namespace {

using namespace plan_detail;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Halves away from zero; negative gives 0; past 2^64 saturates.
std::uint64_t round_unsigned(double v) {
  // The negated test also sends NaN to 0.
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  // Converting a double of 2^64 or more to this type is undefined, so the limit is tested before
  // the cast.
  return r >= 18446744073709551616.0 ? kMaxU64 : static_cast<std::uint64_t>(r);
}

std::vector<std::uint64_t> cut_points(const TelemetryData& telemetry, std::uint64_t duration, std::uint64_t source_start,
                                      double speed) {
  std::vector<std::uint64_t> points{0, duration};
  for (const TelemetryCaptureSegment& segment : telemetry.captureSegments) {
    // Source time becomes an offset on the clip's timeline. A segment at 3000 ms, with a source
    // start of 1000000 us and speed 2, gives 1000000 us.
    const double t = (segment.startMs * 1000 - static_cast<double>(source_start)) / speed;
    // Rounding up keeps a piece from starting in the previous segment. At speed 3, a segment 1000
    // us into the source gives 333.3: a cut at 334 reads source 1002, while 333 would read 999.
    if (t > 0 && t < static_cast<double>(duration)) points.push_back(static_cast<std::uint64_t>(std::ceil(t)));
  }
  std::sort(points.begin(), points.end());
  // Segments can share a start, and rounding up can land on the duration itself. Dropping
  // duplicates keeps every piece longer than zero. A clip of zero duration is left with one point
  // and so yields no piece.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

void split_clip(const json::Value& document, const json::Value& clip, const CaptureTelemetryMap& telemetry,
                json::Value& out) {
  const std::optional<std::string> telemetry_id = clip_capture_telemetry_asset_id(document, clip);
  const std::optional<std::string> asset_id = lenient_clip_asset_id(clip);
  const json::Value* asset = asset_id ? lenient_asset_value(document, *asset_id) : nullptr;
  const auto found = telemetry_id ? telemetry.find(*telemetry_id) : telemetry.end();
  // A clip without telemetry or an asset is passed on whole, so it keeps its place in the track.
  if (found == telemetry.end() || asset == nullptr) {
    out.push_back(clip);
    return;
  }
  const Asset size = lenient_asset(*asset);
  const std::uint32_t width = size.width.value_or(0);
  const std::uint32_t height = size.height.value_or(0);
  const ClipTiming timing = lenient_clip_timing(clip);
  const std::uint64_t start = timing.timelineStartUs;
  const std::uint64_t duration = timing.durationUs;
  const std::uint64_t source_start = timing.sourceStartUs;
  // A missing, zero, negative or NaN speed counts as 1, because cut_points divides by it.
  const double speed = timing.speed && *timing.speed > 0 ? *timing.speed : 1.0;
  const std::vector<std::uint64_t> points = cut_points(found->second, duration, source_start, speed);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const std::uint64_t a = points[i];
    const std::uint64_t b = points[i + 1];
    json::Value piece = clip;
    // Worked out from the whole clip's source start, not from the piece before, so rounding errors
    // do not add up along the clip.
    const std::uint64_t piece_source = saturating_add(source_start, round_unsigned(speed * static_cast<double>(a)));
    write_clip_times(piece, {saturating_add(start, a), b - a, piece_source,
                             round_unsigned(speed * static_cast<double>(b - a))});
    const std::int64_t capped = static_cast<std::int64_t>(std::min<std::uint64_t>(piece_source, kMaxUs));
    // The rectangle is looked up once, at the piece's first source moment, and holds for the whole
    // piece. The marks are given the start and duration of the unsplit clip, not those of the
    // piece.
    write_capture_marks(piece, capture_content_rect(found->second, capped, width, height), start, duration);
    out.push_back(std::move(piece));
  }
}

}  // namespace

Result<json::Value> split_capture_content(const json::Value& document) {
  VX_ASSIGN_OR_RETURN(CaptureTelemetryMap telemetry, load_capture_telemetry(document));
  const bool any_segments = std::any_of(telemetry.begin(), telemetry.end(),
                                        [](const auto& entry) { return !entry.second.captureSegments.empty(); });
  // With no segment in any telemetry there is nothing to cut, so the document is returned as it
  // came.
  if (!any_segments) return document;
  json::Value out = document;
  for (const auto& [id, track] : lenient_tracks_by_key(document)) {
    const std::string& kind = track.settings.kind;
    if (track.clips == nullptr || !(kind == "video" || kind == "overlay")) continue;
    json::Value rebuilt = json::Value::array();
    // Reads the clips from the input while the new list is built apart, so pieces follow in their
    // clip's order and the list being walked is not changed.
    for (const json::Value& clip : *track.clips) split_clip(document, clip, telemetry, rebuilt);
    *editable_track_clips(out, id) = std::move(rebuilt);
  }
  return out;
}

}  // namespace vexlo::nle::export_plan
