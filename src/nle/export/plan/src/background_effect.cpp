/*
 * Turns loosely typed effect parameters of a document into plain background and webcam values, and
 * turns background values into FFmpeg gradient sources and border strokes. Reading comes first: a
 * clip or the sequence's composition yields one effect value, and the later functions work on that
 * value without going back to the document. The gradient builders share one closing text that
 * freezes the first frame and ends in the label [base], and a later step finds that text again to
 * insert a pixel format. No state is kept between calls, and absent or disabled effects come back
 * as an empty optional.
 */
#include "vexlo/nle/export/plan/background_effect.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "effect_views.h"
#include "vexlo/nle/document/lenient_values.h"
#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/track_rules.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

// A piece of a gradient's value read as its entry's colour would be.
std::string piece_colour(const std::string& piece, const ParameterSpec& spec) {
  const json::Value value(piece);
  return text_value(&value, spec);
}

bool valid_colour(const std::string& piece) { return is_hex_color(piece); }

// Gives at least one piece, even for empty text, so a caller may read the first piece unchecked.
// Neighbouring or trailing separators yield empty pieces.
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
// A preset's angle in degrees: digits and dots only, read as a decimal
// number; none for anything else (such as "linear").
std::optional<double> preset_angle(std::string_view text) {
  // The character test comes first because from_chars alone would also take "-45", "1e3" or "inf".
  // A text like "1.2.3" passes it but stops parsing after "1.2", so the end check turns it down.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  double angle = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), angle);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(angle)) return std::nullopt;
  return angle;
}

// Overrides the gradient fields already read from their own parameters, so it has to run after
// them and after backgroundValue is set. With "gradient:135:#112233,#445566" the angle becomes 135
// and the two colours become start and end. A value without the second colon changes nothing.
void read_gradient_value(BackgroundEffect& out) {
  constexpr std::string_view kPrefix = "gradient:";
  std::string_view value = out.backgroundValue;
  if (value.substr(0, kPrefix.size()) != kPrefix) return;
  value.remove_prefix(kPrefix.size());
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return;
  // The preset names its own angle, as it names its stops: the compositor
  // draws it so, and both routes must give one picture of one document.
  if (const std::optional<double> angle = preset_angle(value.substr(0, colon))) out.gradientAngle = *angle;
  const std::vector<std::string> pieces = split(value.substr(colon + 1), ',');
  constexpr const ParameterSpec& kEnd = effect_parameter("background", "gradientEnd");
  out.gradientStart = piece_colour(pieces[0], effect_parameter("background", "gradientStart"));
  // A single listed colour leaves the end to the separate gradientEnd parameter.
  out.gradientEnd = pieces.size() >= 2 ? piece_colour(pieces[1], kEnd) : out.values.text<"gradientEnd">();
  // A third piece that is no hex colour is dropped and the gradient stays at two colours; pieces
  // after the third are ignored.
  if (pieces.size() >= 3 && valid_colour(pieces[2])) out.gradientThird = pieces[2];
}

BackgroundEffect read_background_parameters(const ParameterMap& p) {
  BackgroundEffect out{.values = EffectValues<"background">(p)};
  const EffectValues<"background">& v = out.values;
  out.backgroundType = v.text<"backgroundType">();
  out.backgroundValue = v.text<"backgroundValue">();
  out.color = v.text<"color">();
  out.gradientStart = v.text<"gradientStart">();
  out.gradientEnd = v.text<"gradientEnd">();
  out.gradientAngle = v.number<"gradientAngle">();
  read_gradient_value(out);
  out.borderStyle = v.text<"borderStyle">();
  // An empty id counts as no asset, so later code need only test whether the optional is set.
  if (const std::string* id = lenient::text(find_parameter(p, "backgroundAssetId")); id != nullptr && !id->empty())
    out.backgroundAssetId = *id;
  out.backgroundBlur = v.number<"backgroundBlur">();
  out.padding = v.number<"padding">();
  out.radius = v.number<"radius">();
  out.shadow = v.number<"shadow">();
  out.borderWidth = v.number<"borderWidth">();
  out.borderEnabled = v.flag<"borderEnabled">();
  return out;
}

// One row per preset: the start, middle and end colours. The row is picked by the number in the
// stored value, so reordering rows would change the look of existing documents.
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

// Rounds to a whole pixel and clamps into the picture: for a width of 1920, a point at 1920
// becomes 1919.
std::uint64_t rounded_point(double v, std::uint64_t size) {
  const double r = std::clamp(std::round(v), 0.0, static_cast<double>(last_pixel(size)));
  return static_cast<std::uint64_t>(r);
}

// The gradients source animates by rotating its points at `speed` radians
// per second; FFmpeg 5.1 accepts 0.00001 to 1, so a still gradient takes
// frame 0 (not rotated yet) at the smallest legal speed and holds it.
std::string still_gradient_tail(std::uint64_t duration_us) {
  // The text opens with an option of the gradients source, so it must directly follow that
  // source's other options. trim keeps one frame and tpad repeats it for the whole duration.
  return ":speed=0.000010,trim=end_frame=1,tpad=stop_mode=clone:stop_duration=" + seconds_text(duration_us) + "[base]";
}

}  // namespace

// The first background effect that is switched on wins. Either the effect's own flag or a false
// "enabled" parameter switches it off, and the search then goes on to the next effect.
std::optional<BackgroundEffect> read_background_effect(const json::Value& object) {
  for (const Effect& effect : lenient_clip_effects(object)) {
    if (effect.kind != "background" || !effect.enabled || parameter_is_bool(effect.parameters, "enabled", false))
      continue;
    return read_background_parameters(effect.parameters);
  }
  return std::nullopt;
}

std::optional<BackgroundEffect> read_presentation_background(const json::Value& document, const json::Value& sequence) {
  // A composition settles the matter: when it has no background parameters or they are disabled,
  // the answer is none and the clips are not searched.
  if (const std::optional<PresentationComposition> composition = lenient_presentation_composition(sequence)) {
    const std::optional<ParameterMap>& parameters = composition->backgroundParameters;
    if (!parameters || parameter_is_bool(*parameters, "enabled", false)) return std::nullopt;
    return read_background_parameters(*parameters);
  }
  const std::vector<ListedTrack> tracks = lenient_listed_tracks(document, lenient_track_ids(sequence));
  // Solo is worked out over all listed tracks before the walk, since a solo track late in the list
  // must already exclude the earlier ones.
  const bool solo = has_solo_track(settings_of(tracks));
  for (const ListedTrack& track : tracks) {
    if (!track_takes_part(track.settings, solo) || track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips) {
      if (auto background = read_background_effect(clip)) return background;
    }
  }
  return std::nullopt;
}

std::optional<WebcamEffect> read_webcam_effect(const json::Value& clip) {
  for (const Effect& effect : lenient_clip_effects(clip)) {
    if (effect.kind != "webcam" || !effect.enabled) continue;
    const ParameterMap& p = effect.parameters;
    WebcamEffect out{.values = EffectValues<"webcam">(p)};
    const EffectValues<"webcam">& v = out.values;
    out.position = v.text<"position">();
    out.footage = v.text<"footage">();
    out.size = v.number<"size">();
    // v.number gives a size in either case, so this flag is what tells a number stored in the
    // document from a missing or non-numeric entry.
    const json::Value* size = find_parameter(p, "size");
    out.sizeGiven = size != nullptr && size->is_number();
    out.aspectRatio = v.number<"aspectRatio">();
    out.customX = v.number<"customX">();
    out.customY = v.number<"customY">();
    out.margin = v.number<"margin">();
    out.radius = v.number<"radius">();
    out.shadow = v.number<"shadow">();
    out.show = v.flag<"show">();
    out.reactsToZoom = v.flag<"reactsToZoom">();
    out.mirror = v.flag<"mirror">();
    out.customPosition = v.flag<"customPosition">();
    return out;
  }
  return std::nullopt;
}

std::vector<BorderStroke> border_strokes(double scale, const BackgroundEffect& b) {
  // Written as a negated comparison so that a NaN width is refused along with zero and negative
  // ones.
  if (!b.borderEnabled || !(b.borderWidth > 0)) return {};
  BorderStroke stroke;
  // Up to a borderWidth of 64 this equals scale times borderWidth: 8 at scale 1 gives 16 * 0.5 =
  // 8. Beyond that the factor stops at 4, so 100 gives 64. The scale is held at 0.01 or more,
  // which keeps the stroke width above zero.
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

// Soft styles take no room from the footage; for other styles a width of 8 at scale 0.5 gives 4.
double border_inset(double scale, const BackgroundEffect& b) {
  return is_soft_border_style(b.borderStyle) ? 0 : scale * b.borderWidth;
}

bool is_soft_border_style(std::string_view style) { return style == "watercolor" || style == "liquid-glass"; }

// None has two meanings here: the background is not a video, or it is one without a stored asset
// id.
std::optional<std::string> video_background_asset(const BackgroundEffect& b) {
  if (b.backgroundType != "video") return std::nullopt;
  return b.backgroundAssetId;
}

// Hands the effect back only when an extra blur has to be applied to the backdrop. The "blur" type
// is left out whatever its backgroundBlur says.
std::optional<BackgroundEffect> background_blur_applies(const std::optional<BackgroundEffect>& b) {
  if (!b || b->backgroundType == "blur" || !(b->backgroundBlur > 0)) return std::nullopt;
  return b;
}

std::optional<BackgroundEffect> background_blur_applies_unless(const std::optional<BackgroundEffect>& b, bool flag) {
  return flag ? std::nullopt : background_blur_applies(b);
}

std::string gradient_background_source(const BackgroundEffect& b, std::uint64_t w, std::uint64_t h,
                                       std::string_view rate_text, std::uint64_t duration_us) {
  // Degrees to radians. Both end points lie on a line through the centre, and y grows downwards,
  // so 0 runs left to right and 90 top to bottom. At 45 degrees in 1920x1080 the line goes from
  // (281, 158) to (1639, 922).
  const double theta = b.gradientAngle * 0.017453292519943295;
  const double hw = static_cast<double>(w) / 2;
  const double hh = static_cast<double>(h) / 2;
  // The colour count must accompany c2, because the source uses two colours unless told otherwise.
  const std::string third = b.gradientThird ? ":c2=" + *b.gradientThird + ":n=3" : std::string();
  return "gradients=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::string(rate_text) +
         ":c0=" + b.gradientStart + ":c1=" + b.gradientEnd + third +
         ":x0=" + std::to_string(rounded_point(hw - std::cos(theta) * hw, w)) +
         ":y0=" + std::to_string(rounded_point(hh - std::sin(theta) * hh, h)) +
         ":x1=" + std::to_string(rounded_point(hw + std::cos(theta) * hw, w)) +
         ":y1=" + std::to_string(rounded_point(hh + std::sin(theta) * hh, h)) + ":d=" + seconds_text(duration_us) +
         still_gradient_tail(duration_us);
}

// Reads the number after the last colon, or the whole value without one, and wraps it to the
// palette's 16 rows: 18 gives row 2. Text that is no number gives row 0. The 16 must stay equal to
// the palette's row count, as the result is used as an index unchecked.
std::uint32_t preset_background_row(std::string_view value) {
  const std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos) value.remove_prefix(colon + 1);
  const std::optional<std::uint64_t> number = parse_plus_decimal(value);
  return number ? static_cast<std::uint32_t>(*number % 16) : 0;
}

// Puts the format conversion before the frame is repeated, so it runs on one frame instead of on
// every copy. The duration must be the one the chain was built with, or the tail does not match
// and the chain is left as it was. A second call also returns false, since the inserted filter
// breaks the match.
bool convert_held_gradient_once(std::string& chain, std::uint64_t duration_us, std::string_view format) {
  const std::string tail = still_gradient_tail(duration_us);
  if (!chain.ends_with(tail) || !chain.starts_with("gradients=")) return false;
  // Must equal the opening of the still gradient's tail, because its length sets the insertion
  // point: after the speed option and before ",trim".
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
  // Only the "video" type moves: it keeps all its frames and turns a little faster with each row,
  // 0.045 for row 5. Other types are frozen on their first frame.
  if (b.backgroundType != "video") return out + still_gradient_tail(duration_us);
  return out + ":speed=" + fixed_text(0.035 + 0.002 * row, 6) + "[base]";
}

// The largest zoom the sequence's reaction zoom can reach, as a number. A peak scale of 2.5 at
// strength 0.8 gives 1.5 * 0.8 + 1 = 2.2. Peaks below 1 count as 1, the result stays within 1 to
// 10, and without a zoom effect it is 1.
double zoom_scale_ceiling(const json::Value& document, const json::Value& sequence) {
  const json::Value* zoom = first_reaction_zoom(document, sequence).effect;
  if (zoom == nullptr) return 1;
  const double m = keyframed_parameter_max(zoom, "scale", effect_parameter("zoom", "scale").number);
  const double s = number_parameter(lenient_effect(*zoom).parameters, effect_parameter("zoom", "zoomStrength"));
  return std::clamp((std::max(m, 1.0) - 1) * s + 1, 1.0, 10.0);
}

}  // namespace vexlo::nle::export_plan
