// The colour and gradient texts the exact route draws: "#RRGGBB",
// "rgba(r, g, b, a)" and the "gradient:<angle>:<stop>,<stop>" preset form.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <numbers>
#include <string>
#include <vector>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/refusal_reasons.h"
#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::export_render {

namespace {

// The callers test for the negative result before they combine digits, so -1 marks a character
// outside both letter cases and 0-9.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Empty pieces are kept: "a,,b" gives three and an empty text gives one, so a caller that checks
// the count also refuses stray commas. The pieces are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = s.find(separator);
    // With no separator left, `at` is npos and substr takes the whole remainder, which becomes the
    // last piece.
    pieces.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + 1);
  }
}

// A whole decimal number: digits, one point, an optional sign and exponent.
std::optional<double> read_decimal(std::string_view text) { return parse_decimal_text(text); }

std::optional<float> read_f32(std::string_view text) {
  const auto v = read_decimal(text);
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

bool is_six_digit_hex(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (hex_digit(s[i]) < 0) return false;
  return true;
}

Result<GradientSpec> parse_preset(std::string_view rest) {
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return route_refusal("D3D11 gradient preset is malformed");
  const std::string_view angle_text = rest.substr(0, colon);
  const auto invalid_angle = [] { return route_refusal("D3D11 gradient preset angle is invalid"); };
  // Stricter than the decimal reader, which would take a sign or an exponent. A text such as
  // "1.2.3" gets past this filter and is left to the reader.
  if (angle_text.empty() || angle_text.find_first_not_of("0123456789.") != std::string_view::npos)
    return invalid_angle();
  const auto degrees = read_decimal(angle_text);
  if (!degrees) return invalid_angle();
  const std::vector<std::string_view> stops = split(rest.substr(colon + 1), ',');
  if (stops.size() != 2)
    return route_refusal(
        "D3D11 exact gradient currently requires two color stops; multi-stop gradients require Compatible");
  // Checked before the colours are parsed, so that a bad stop is refused in the preset's own words
  // and not with parse_hex_color's background message.
  for (std::string_view stop : stops)
    if (!is_six_digit_hex(stop)) return route_refusal("D3D11 gradient preset requires exact six-digit hex colors");
  const float radians = static_cast<float>(*degrees * std::numbers::pi / 180.0);
  // A long run of digits can be finite as a double and still too large for a float, so both values
  // are tested.
  if (!std::isfinite(*degrees) || !std::isfinite(radians)) return invalid_angle();
  GradientSpec spec;
  VX_ASSIGN_OR_RETURN(spec.start, parse_scene_color(stops[0]));
  VX_ASSIGN_OR_RETURN(spec.end, parse_scene_color(stops[1]));
  spec.angle = radians;
  return spec;
}

}  // namespace

namespace {
// The position is the RefusedThing value: refused_thing_code indexes with it and refused_thing_of
// casts the index back. A new or moved enumerator needs the same change here, or codes name the
// wrong thing.
constexpr std::string_view kThingCodes[] = {"other", "transition", "text",  "captions", "motion", "camera",
                                            "sound", "speed",      "media", "layers",   "size"};
}  // namespace

std::string_view refused_thing_code(RefusedThing thing) { return kThingCodes[static_cast<std::size_t>(thing)]; }

Error route_refusal(std::string message, RefusedThing thing) {
  // The reason takes its copy of the message first, because the next line moves the message into
  // the error.
  RefusalReasons named{{RefusalReason{std::string(refused_thing_code(thing)), message}}};
  return make_error(kExportRouteRefused, std::move(message), std::move(named));
}

// The inverse of refused_thing_code, judged by the first reason alone. An error without reasons,
// or with a code the table lacks, counts as Other.
RefusedThing refused_thing_of(const Error& error) {
  const RefusalReasons* named = detail_of<RefusalReasons>(error);
  if (named == nullptr || named->reasons.empty()) return RefusedThing::Other;
  for (std::size_t i = 0; i < std::size(kThingCodes); ++i)
    if (kThingCodes[i] == named->reasons.front().code) return static_cast<RefusedThing>(i);
  return RefusedThing::Other;
}

// Alpha is always 1 here. "#FF8000" gives red 1, green 128 / 255 (about 0.502) and blue 0.
Result<RgbaColor> parse_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return route_refusal("D3D11 v1 sequence background must be #RRGGBB");
  float channels[3];
  for (int i = 0; i < 3; ++i) {
    // Channel i has its digits at 1 + 2i and 2 + 2i, so green is read from characters 3 and 4.
    const int hi = hex_digit(text[1 + 2 * i]);
    const int lo = hex_digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return route_refusal("invalid background");
    channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return RgbaColor{channels[0], channels[1], channels[2], 1.0f};
}

Result<RgbaColor> parse_scene_color(std::string_view text) {
  const auto unsupported = [&] { return route_refusal("D3D11 FrameScene color " + std::string(text) + " is unsupported"); };
  if (text.empty()) return unsupported();
  if (text[0] == '#') return parse_hex_color(text);
  // "rgba(" and ")" make six characters, so the subtraction on the next line cannot wrap; "rgba()"
  // leaves one empty piece and fails the count.
  if (text.size() < 6 || !text.starts_with("rgba(") || !text.ends_with(")")) return unsupported();
  const std::vector<std::string_view> pieces = split(text.substr(5, text.size() - 6), ',');
  if (pieces.size() != 4) return unsupported();
  // Read ahead of the channels, so a text with several bad numbers is refused for its alpha.
  const auto alpha = read_f32(pieces[3]);
  if (!alpha) return route_refusal("invalid color alpha in " + std::string(text));
  float channels[3];
  for (int i = 0; i < 3; ++i) {
    const auto v = read_f32(pieces[i]);
    if (!v) return route_refusal("invalid color channel in " + std::string(text));
    // Channels are written on a 0 to 255 scale but alpha on 0 to 1. Values outside are clamped,
    // not refused: "rgba(300, -5, 51, 0.5)" becomes 1, 0, 0.2 and 0.5.
    channels[i] = clamp01(*v / 255.0f);
  }
  return RgbaColor{channels[0], channels[1], channels[2], clamp01(*alpha)};
}

Result<GradientSpec> parse_scene_gradient(std::string_view value, std::string_view start, std::string_view end,
                                          double angle_degrees) {
  // A preset carries its own stops and angle, so the other three arguments are ignored, even when
  // they are invalid.
  if (value.starts_with("gradient:")) return parse_preset(value.substr(9));
  // Needed before the clamp, which would turn an infinite angle into 0 or 360 and let a NaN
  // through.
  if (!std::isfinite(angle_degrees)) return route_refusal("D3D11 gradient angle is invalid");
  GradientSpec spec;
  VX_ASSIGN_OR_RETURN(spec.start, parse_scene_color(start));
  VX_ASSIGN_OR_RETURN(spec.end, parse_scene_color(end));
  // Angles are clamped, not wrapped: 400 degrees becomes 360, about 6.2832 radians, and not 40.
  spec.angle = static_cast<float>(std::clamp(angle_degrees, 0.0, 360.0) * std::numbers::pi / 180.0);
  return spec;
}

}  // namespace vexlo::nle::export_render
