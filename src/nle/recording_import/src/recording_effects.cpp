// The presentation look a recording project opens with. Only the zoom
// choices and the detected zooms come from the recording; the rest are the
// import's constants, whatever the recording's own edit settings say.
#include <cmath>
#include <limits>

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

Value auto_zoom_keyframes(const std::string& id, std::uint64_t duration_us, const Value& zooms) {
  Value scale = Value::array(), cx = Value::array(), cy = Value::array();
  scale.push_back(keyframe("zoom-scale-start-" + id, 0, 1.0, true));
  std::size_t i = 0;
  for (const Value& zoom : zooms) {
    const std::string n = std::to_string(i++) + "-" + id;
    const std::uint64_t start = ms_field_us(zoom, "startMs");
    const std::uint64_t end = std::min(ms_field_us(zoom, "endMs"), duration_us);
    scale.push_back(keyframe("zoom-scale-in-" + n, start, number_field(zoom, "scale", 1.5), true));
    scale.push_back(keyframe("zoom-scale-out-" + n, end, 1.0, true));
    cx.push_back(keyframe("zoom-x-" + n, start, number_field(zoom, "centerX", 0.5), false));
    cy.push_back(keyframe("zoom-y-" + n, start, number_field(zoom, "centerY", 0.5), false));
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
    if (it != source.telemetry.end() && it->is_array()) zoom_keys = auto_zoom_keyframes(id, duration_us, *it);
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
