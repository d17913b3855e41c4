// The presentation look a recording project opens with. Only the zoom
// choices and the detected zooms come from the recording; the rest are the
// import's constants, whatever the recording's own edit settings say.
#include <cmath>
#include <limits>
#include <vector>

#include "vexlo/nle/recording_import/recording_document.h"

namespace vexlo::nle::recording_import {
namespace {

using json::Value;

std::uint64_t times_thousand(std::uint64_t v) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return v > kMax / 1000 ? kMax : v * 1000;
}

// A non-negative JSON integer in milliseconds as microseconds; else 0.
std::uint64_t ms_field_us(const Value& zoom, const char* key) {
  if (!zoom.is_object()) return 0;
  auto it = zoom.find(key);
  if (it == zoom.end()) return 0;
  if (it->is_number_unsigned()) return times_thousand(it->get<std::uint64_t>());
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return times_thousand(static_cast<std::uint64_t>(it->get<std::int64_t>()));
  return 0;
}

double number_field(const Value& zoom, const char* key, double fallback) {
  if (!zoom.is_object()) return fallback;
  auto it = zoom.find(key);
  if (it == zoom.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : fallback;
}

Value bezier_easing() { return Value{{"x1", 0.22}, {"y1", 1.0}, {"x2", 0.36}, {"y2", 1.0}}; }

Value keyframe(std::string id, std::uint64_t time_us, double value, bool bezier) {
  return Value{{"id", std::move(id)},
               {"timeUs", time_us},
               {"value", value},
               {"interpolation", bezier ? "bezier" : "linear"},
               {"easing", bezier ? bezier_easing() : Value(nullptr)}};
}

Value effect(const std::string& prefix, const std::string& kind, const std::string& id, Value parameters,
             Value keyframes = Value::array()) {
  return Value{{"id", prefix + id},
               {"revision", std::uint64_t{0}},
               {"kind", kind},
               {"enabled", true},
               {"parameters", std::move(parameters)},
               {"keyframes", std::move(keyframes)}};
}

}  // namespace

std::uint64_t recording_duration_us(std::uint64_t duration_ms) { return times_thousand(duration_ms); }

namespace {

// How long a zoom takes to ease in at its start and out at its end, inside
// the zoom itself: the picture is at the zoom's scale by the time the first
// click of the zoom comes (it starts half a second before that click), and
// still there at the last one.
constexpr std::uint64_t kZoomRampUs = 400'000;
// Neighbouring zooms closer than this stay zoomed across the gap when the
// recording asked for connected zooms, instead of dipping back to 1.0.
constexpr std::uint64_t kConnectGapUs = 3'000'000;

struct ZoomSpan {
  std::uint64_t start = 0, end = 0;
  double scale = 1.5, cx = 0.5, cy = 0.5;
};

ZoomSpan zoom_span(const Value& zoom, std::uint64_t duration_us) {
  return ZoomSpan{ms_field_us(zoom, "startMs"), std::min(ms_field_us(zoom, "endMs"), duration_us),
                  number_field(zoom, "scale", 1.5), number_field(zoom, "centerX", 0.5),
                  number_field(zoom, "centerY", 0.5)};
}

// The scale is 1.0 outside the zooms and the zoom's own scale through it:
// each keyframe's easing shapes the way to the next one, so a zoom starts
// with a key at 1.0, reaches its scale a short ramp later, holds it until a
// ramp before its end and is back at 1.0 at its end. A zoom joined to the
// one before keeps that one's scale from its start instead of 1.0.
void append_scale_keys(Value& scale, const ZoomSpan& z, const std::string& n, bool joined, double entry) {
  if (z.end <= z.start) {  // a zoom with no length has nothing to hold
    scale.push_back(keyframe("zoom-scale-in-" + n, z.start, z.scale, true));
    return;
  }
  const std::uint64_t ramp = std::min(kZoomRampUs, (z.end - z.start) / 2);
  if (z.start > 0 || joined) scale.push_back(keyframe("zoom-scale-lead-" + n, z.start, entry, true));
  scale.push_back(keyframe("zoom-scale-in-" + n, z.start + ramp, z.scale, true));
  scale.push_back(keyframe("zoom-scale-hold-" + n, z.end - ramp, z.scale, true));
}

}  // namespace

Value auto_zoom_keyframes(const std::string& id, std::uint64_t duration_us, const Value& zooms, bool connect) {
  Value scale = Value::array(), cx = Value::array(), cy = Value::array();
  scale.push_back(keyframe("zoom-scale-start-" + id, 0, 1.0, true));
  std::vector<ZoomSpan> spans;
  for (const Value& zoom : zooms) spans.push_back(zoom_span(zoom, duration_us));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const ZoomSpan& z = spans[i];
    const std::string n = std::to_string(i) + "-" + id;
    const bool joined_before = connect && i > 0 && spans[i - 1].end <= z.start && z.start - spans[i - 1].end < kConnectGapUs;
    const bool joined_after =
        connect && i + 1 < spans.size() && z.end <= spans[i + 1].start && spans[i + 1].start - z.end < kConnectGapUs;
    append_scale_keys(scale, z, n, joined_before, joined_before ? spans[i - 1].scale : 1.0);
    scale.push_back(keyframe("zoom-scale-out-" + n, z.end, joined_after && z.end > z.start ? z.scale : 1.0, true));
    // The centre stays on the zoom's place while it is zoomed and moves on
    // to the next zoom's place only after it.
    cx.push_back(keyframe("zoom-x-" + n, z.start, z.cx, false));
    cy.push_back(keyframe("zoom-y-" + n, z.start, z.cy, false));
    if (z.end > z.start) {
      cx.push_back(keyframe("zoom-x-hold-" + n, z.end, z.cx, false));
      cy.push_back(keyframe("zoom-y-hold-" + n, z.end, z.cy, false));
    }
  }
  return Value::array({Value{{"property", "scale"}, {"keyframes", std::move(scale)}},
                       Value{{"property", "centerX"}, {"keyframes", std::move(cx)}},
                       Value{{"property", "centerY"}, {"keyframes", std::move(cy)}}});
}

Value recording_clip_effects(const std::string& id, std::uint64_t duration_us, const RecordingImportSource& source) {
  const std::string telemetry_id = "telemetry-" + id;
  Value frame{{"enabled", true},
              {"backgroundType", "gradient"},
              {"backgroundValue", "gradient:135:#cfe3d6,#eadbd2"},
              {"color", "#d9eee3"},
              {"gradientStart", "#cfe3d6"},
              {"gradientEnd", "#eadbd2"},
              {"gradientThird", "#d6ddf3"},
              {"gradientAngle", 135.0},
              {"backgroundBlur", 0.0},
              {"padding", 0.04},
              {"radius", 12.5},
              {"shadow", 67.0}};
  Value zoom{{"mode", source.autoApplyZooms ? "auto" : "manual"},
             {"autoApplyFreshZooms", source.autoApplyZooms},
             {"connectZooms", source.connectZooms},
             {"followCursor", true},
             {"motionPreset", source.motionPreset},
             {"autoMotionVersion", std::uint64_t{0}},
             {"autoZoomScale", 1.5},
             {"zoomStrength", 1.0},
             {"telemetryAssetId", telemetry_id},
             {"scale", 1.0},
             {"centerX", 0.5},
             {"centerY", 0.5}};
  Value zoom_keys = Value::array();
  if (source.autoApplyZooms && source.telemetry.is_object()) {
    auto it = source.telemetry.find("autoZooms");
    if (it != source.telemetry.end() && it->is_array()) zoom_keys = auto_zoom_keyframes(id, duration_us, *it, source.connectZooms);
  }
  Value cursor{{"telemetryAssetId", telemetry_id}, {"style", "vexlo"}, {"showCursor", true}, {"scale", 1.65},
               {"smoothing", 67.0},               {"motionBlur", 0.6}, {"sway", true},      {"swayAmount", 0.4}};
  Value click{{"telemetryAssetId", telemetry_id},
              {"clicksEnabled", true},
              {"magnify", true},
              {"style", "ring"},
              {"color", "#71ad91"},
              {"bounce", 35.0},
              {"speed", 100.0},
              {"effectScale", 1.0},
              {"effectOpacity", 1.0},
              {"effectDurationMs", 600.0}};
  return Value::array({effect("frame-effect-", "background", id, std::move(frame)),
                       effect("zoom-effect-", "zoom", id, std::move(zoom), std::move(zoom_keys)),
                       effect("cursor-effect-", "cursor", id, std::move(cursor)),
                       effect("click-effect-", "click", id, std::move(click))});
}

}  // namespace vexlo::nle::recording_import
