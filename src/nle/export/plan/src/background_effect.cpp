#include "vexlo/nle/export/plan/background_effect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "json_access.h"
#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/track_rules.h"

namespace vexlo::nle {
namespace {

using namespace plan_detail;

bool valid_colour(const std::string* text) {
  if (text == nullptr || text->size() != 7 || (*text)[0] != '#') return false;
  return std::all_of(text->begin() + 1, text->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string colour_or(const json::Value* parameters, std::string_view key, std::string_view fallback) {
  const std::string* t = text(member(parameters, key));
  return valid_colour(t) ? *t : std::string(fallback);
}

std::string piece_colour(const std::string& piece, std::string_view fallback) {
  return valid_colour(&piece) ? piece : std::string(fallback);
}

double clamped(const json::Value* parameters, std::string_view key, double fallback, double low, double high) {
  return std::clamp(number_or_default(member(parameters, key), fallback), low, high);
}

bool bool_or(const json::Value* parameters, std::string_view key, bool fallback) {
  return boolean(member(parameters, key)).value_or(fallback);
}

std::string one_of(const json::Value* parameters, std::string_view key, std::initializer_list<std::string_view> names,
                   std::string_view fallback) {
  const std::string* t = text(member(parameters, key));
  if (t != nullptr && std::find(names.begin(), names.end(), *t) != names.end()) return *t;
  return std::string(fallback);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// "gradient:<anything>:c0,c1,c2" lists the gradient's colours in its value.
void read_gradient_value(BackgroundEffect& out, const json::Value* parameters) {
  constexpr std::string_view kPrefix = "gradient:";
  std::string_view value = out.backgroundValue;
  if (value.substr(0, kPrefix.size()) != kPrefix) return;
  value.remove_prefix(kPrefix.size());
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return;
  const std::vector<std::string> pieces = split(value.substr(colon + 1), ',');
  out.gradientStart = piece_colour(pieces[0], "#d8efe4");
  out.gradientEnd = pieces.size() >= 2 ? piece_colour(pieces[1], "#b8c9ff") : colour_or(parameters, "gradientEnd", "#b8c9ff");
  if (pieces.size() >= 3 && valid_colour(&pieces[2])) out.gradientThird = pieces[2];
}

BackgroundEffect read_background_parameters(const json::Value* p) {
  BackgroundEffect out;
  out.backgroundType = one_of(p, "backgroundType", {"blur", "color", "image", "video", "sequence", "gradient"}, "sequence");
  if (const std::string* v = text(member(p, "backgroundValue"))) out.backgroundValue = *v;
  out.color = colour_or(p, "color", "#d9eee3");
  out.gradientStart = colour_or(p, "gradientStart", "#d8efe4");
  out.gradientEnd = colour_or(p, "gradientEnd", "#b8c9ff");
  read_gradient_value(out, p);
  const std::string* style = text(member(p, "borderStyle"));
  out.borderStyle = style != nullptr && *style == "black" ? "dark-glass"
                    : one_of(p, "borderStyle", {"dark-glass", "watercolor", "light-glass", "liquid-glass"}, "light-glass");
  if (const std::string* id = text(member(p, "backgroundAssetId")); id != nullptr && !id->empty()) out.backgroundAssetId = *id;
  out.gradientAngle = clamped(p, "gradientAngle", 135, 0, 360);
  out.backgroundBlur = clamped(p, "backgroundBlur", 0, 0, 8);
  out.padding = clamped(p, "padding", 0.04, 0, 0.2);
  out.radius = clamped(p, "radius", 12.5, 0, 200);
  out.shadow = clamped(p, "shadow", 67, 0, 100);
  out.borderWidth = clamped(p, "borderWidth", 16, 0, 64);
  out.borderEnabled = bool_or(p, "borderEnabled", false);
  return out;
}

constexpr std::array<std::array<const char*, 3>, 16> kPresetPalette{{
    {"#dcecff", "#b8d5ff", "#f0d7ff"}, {"#f8d8df", "#e7c7ff", "#bcdcff"}, {"#d7f1e5", "#b5ddd0", "#f3dfc8"},
    {"#ffd9c8", "#ffb7cf", "#c8c7ff"}, {"#d5e8ff", "#c5f2ea", "#fff0c7"}, {"#f2deff", "#d4c3ff", "#a9d8ff"},
    {"#f9e7d0", "#e9c4a7", "#c4d8cc"}, {"#c7e4ff", "#c8c0ff", "#f1c6e2"}, {"#d4f0ff", "#a9d8dc", "#c7c9ff"},
    {"#ffe8be", "#ffd0ce", "#e0c9ff"}, {"#d8f4d6", "#c2e7f0", "#ded2ff"}, {"#f7d5e6", "#f3e0ba", "#c2ddff"},
    {"#c8dfff", "#e2d0ff", "#ffe0ed"}, {"#d9edd0", "#f6dfba", "#f0c5c8"}, {"#bfe8e0", "#c8d6ff", "#ecd4ff"},
    {"#f6d6ca", "#d9e1b9", "#b9dbe9"},
}};

// FFmpeg's gradients source swaps any point off the picture (at or past
// its size) for a random one seeded afresh each run, so an edge point is
// kept on the last pixel instead.
std::uint64_t last_pixel(std::uint64_t size) { return size > 0 ? size - 1 : 0; }

std::uint64_t rounded_point(double v, std::uint64_t size) {
  const double r = std::clamp(std::round(v), 0.0, static_cast<double>(last_pixel(size)));
  return static_cast<std::uint64_t>(r);
}

// The gradients source animates by rotating its points at `speed` radians
// per second; FFmpeg 5.1 accepts 0.00001 to 1, so a still gradient takes
// frame 0 (not rotated yet) at the smallest legal speed and holds it.
std::string still_gradient_tail(std::uint64_t duration_us) {
  return ":speed=0.000010,trim=end_frame=1,tpad=stop_mode=clone:stop_duration=" + seconds_text(duration_us) + "[base]";
}

}  // namespace

std::optional<BackgroundEffect> read_background_effect(const json::Value& object) {
  const json::Value* effects = array_member(object, "effects");
  if (effects == nullptr) return std::nullopt;
  for (const json::Value& effect : *effects) {
    if (!text_is(member(effect, "kind"), "background") || !enabled(effect)) continue;
    const json::Value* parameters = member(effect, "parameters");
    if (is_false(member(parameters, "enabled"))) continue;
    return read_background_parameters(parameters != nullptr && parameters->is_object() ? parameters : nullptr);
  }
  return std::nullopt;
}

std::optional<BackgroundEffect> read_presentation_background(const json::Value& document, const json::Value& sequence) {
  const json::Value* composition = member(sequence, "presentationComposition");
  if (composition != nullptr && composition->is_object()) {
    const json::Value* parameters = member(composition, "backgroundParameters");
    if (parameters == nullptr || !parameters->is_object() || is_false(member(parameters, "enabled"))) return std::nullopt;
    json::Value holder = json::Value::object();
    holder["effects"] = json::Value::array(
        {json::Value{{"kind", "background"}, {"enabled", true}, {"parameters", *parameters}}});
    return read_background_effect(holder);
  }
  const bool solo = any_track_solo(document, member(sequence, "trackIds"));
  for (const json::Value* track : sequence_tracks(document, sequence)) {
    if (is_false(member(track, "visible")) || (solo && !is_true(member(track, "solo")))) continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    for (const json::Value& clip : *clips) {
      if (auto background = read_background_effect(clip)) return background;
    }
  }
  return std::nullopt;
}

std::optional<WebcamEffect> read_webcam_effect(const json::Value& clip) {
  const json::Value* effects = array_member(clip, "effects");
  if (effects == nullptr) return std::nullopt;
  for (const json::Value& effect : *effects) {
    if (!text_is(member(effect, "kind"), "webcam") || !enabled(effect)) continue;
    const json::Value* raw = member(effect, "parameters");
    const json::Value* p = raw != nullptr && raw->is_object() ? raw : nullptr;
    WebcamEffect out;
    out.position = one_of(p, "position", {"top", "left", "right", "center", "bottom", "top-left", "top-right",
                                          "bottom-left", "bottom-right"}, "bottom-right");
    out.footage = one_of(p, "footage", {"glass", "soft", "none"}, "none");
    out.size = clamped(p, "size", 24, 5, 70);
    const json::Value* size = member(p, "size");
    out.sizeGiven = size != nullptr && size->is_number();
    out.aspectRatio = clamped(p, "aspectRatio", 16.0 / 9.0, 0.1, 10);
    out.customX = clamped(p, "customX", 0.85, 0, 1);
    out.customY = clamped(p, "customY", 0.85, 0, 1);
    out.margin = clamped(p, "margin", 24, 0, 240);
    out.radius = clamped(p, "radius", 100, 0, 240);
    out.shadow = clamped(p, "shadow", 36, 0, 100);
    out.show = bool_or(p, "show", true);
    out.reactsToZoom = bool_or(p, "reactsToZoom", true);
    out.mirror = bool_or(p, "mirror", true);
    out.customPosition = bool_or(p, "customPosition", false);
    return out;
  }
  return std::nullopt;
}

std::vector<BorderStroke> border_strokes(double scale, const BackgroundEffect& b) {
  if (!b.borderEnabled || !(b.borderWidth > 0)) return {};
  BorderStroke stroke;
  stroke.width = std::max(scale, 0.01) * 16 * std::min(4.0, b.borderWidth * 0.0625);
  if (is_soft_border_style(b.borderStyle)) {
    stroke.opacity = 0.035;
    stroke.red = stroke.green = stroke.blue = 255;
  } else if (b.borderStyle == "dark-glass" || b.borderStyle == "black") {
    stroke.opacity = 0.42;
    stroke.red = 44;
    stroke.green = 48;
    stroke.blue = 46;
  } else {
    stroke.opacity = 0.46;
    stroke.red = 246;
    stroke.green = 248;
    stroke.blue = 252;
  }
  return {stroke};
}

double border_inset(double scale, const BackgroundEffect& b) {
  return is_soft_border_style(b.borderStyle) ? 0 : scale * b.borderWidth;
}

bool is_soft_border_style(std::string_view style) { return style == "watercolor" || style == "liquid-glass"; }

std::optional<std::string> video_background_asset(const BackgroundEffect& b) {
  if (b.backgroundType != "video") return std::nullopt;
  return b.backgroundAssetId;
}

std::optional<BackgroundEffect> background_blur_applies(const std::optional<BackgroundEffect>& b) {
  if (!b || b->backgroundType == "blur" || !(b->backgroundBlur > 0)) return std::nullopt;
  return b;
}

std::optional<BackgroundEffect> background_blur_applies_unless(const std::optional<BackgroundEffect>& b, bool flag) {
  return flag ? std::nullopt : background_blur_applies(b);
}

std::string gradient_background_source(const BackgroundEffect& b, std::uint64_t w, std::uint64_t h,
                                       std::string_view rate_text, std::uint64_t duration_us) {
  const double theta = b.gradientAngle * 0.017453292519943295;
  const double hw = static_cast<double>(w) / 2;
  const double hh = static_cast<double>(h) / 2;
  const std::string third = b.gradientThird ? ":c2=" + *b.gradientThird + ":n=3" : std::string();
  return "gradients=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::string(rate_text) +
         ":c0=" + b.gradientStart + ":c1=" + b.gradientEnd + third +
         ":x0=" + std::to_string(rounded_point(hw - std::cos(theta) * hw, w)) +
         ":y0=" + std::to_string(rounded_point(hh - std::sin(theta) * hh, h)) +
         ":x1=" + std::to_string(rounded_point(hw + std::cos(theta) * hw, w)) +
         ":y1=" + std::to_string(rounded_point(hh + std::sin(theta) * hh, h)) + ":d=" + seconds_text(duration_us) +
         still_gradient_tail(duration_us);
}

std::uint32_t preset_background_row(std::string_view value) {
  const std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos) value.remove_prefix(colon + 1);
  const std::optional<std::uint64_t> number = parse_plus_decimal(value);
  return number ? static_cast<std::uint32_t>(*number % 16) : 0;
}

bool convert_held_gradient_once(std::string& chain, std::uint64_t duration_us, std::string_view format) {
  const std::string tail = still_gradient_tail(duration_us);
  if (!chain.ends_with(tail) || !chain.starts_with("gradients=")) return false;
  constexpr std::string_view kSpeed = ":speed=0.000010";
  chain.insert(chain.size() - tail.size() + kSpeed.size(), ",format=" + std::string(format));
  return true;
}

std::string preset_gradient_background_source(const BackgroundEffect& b, std::uint64_t w, std::uint64_t h,
                                              std::string_view rate_text, std::uint64_t duration_us) {
  const std::uint32_t row = preset_background_row(b.backgroundValue);
  const auto& colours = kPresetPalette[row];
  std::string out = "gradients=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::string(rate_text) +
                    ":c0=" + colours[0] + ":c1=" + colours[1] + ":c2=" + colours[2] + ":n=3:x0=0:y0=0:x1=" +
                    std::to_string(last_pixel(w)) + ":y1=" + std::to_string(last_pixel(h)) +
                    ":d=" + seconds_text(duration_us);
  if (b.backgroundType != "video") return out + still_gradient_tail(duration_us);
  return out + ":speed=" + fixed_text(0.035 + 0.002 * row, 6) + "[base]";
}

double zoom_scale_ceiling(const json::Value& document, const json::Value& sequence) {
  const json::Value* zoom = first_reaction_zoom(document, sequence).effect;
  if (zoom == nullptr) return 1;
  const double m = keyframed_parameter_max(zoom, "scale", 1);
  const double s = std::clamp(effect_parameter_number(zoom, "zoomStrength", 1), 0.0, 2.0);
  return std::clamp((std::max(m, 1.0) - 1) * s + 1, 1.0, 10.0);
}

}  // namespace vexlo::nle
