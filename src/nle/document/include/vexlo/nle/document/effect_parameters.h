#pragma once
// Each effect kind lists its parameters once, in one table: the key, the kind
// of value, what a reader gives for a missing or unusable value, the range a
// number is clamped to, the accepted words of a choice, and whether a
// keyframe lane may animate it. Every reader of an effect (the export plan,
// the compositor's scene, the preview that evaluates the same scene) reads
// through these entries, so no default or range is written twice:
//
//   out.size = number_parameter(parameters, effect_parameter("webcam", "size"));
//
// `effect_parameter` is evaluated while compiling, so a key missing from its
// table does not build. A route's typed record of an effect reads the whole
// table at once (`EffectValues`, effect_values.h). The defaults are the readers' fallbacks; a document
// builder writes the values its own record asks for, which may differ.

#include <cstddef>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

enum class ParameterType {
  Number,   // a finite JSON number, raised to `min` then lowered to `max`
  Boolean,  // a JSON boolean
  Text,     // any JSON string, kept as written
  Colour,   // a string of "#" and six hexadecimal digits, kept as written
  Choice,   // one of `choices`, compared byte for byte
  Copied,   // carried as it is by the merges, never read into a record
};

struct ParameterSpec {
  std::string_view name{};
  ParameterType type = ParameterType::Number;
  double number = 0;  // Number: the default
  double min = 0;
  double max = 0;
  bool flag = false;       // Boolean: the default
  std::string_view text{}; // Text, Colour, Choice: the default
  std::span<const std::string_view> choices{};
  bool keyable = false;
  // A Choice's older word, read as the word it became.
  std::string_view alias{};
  std::string_view alias_of{};
};

struct EffectParameterTable {
  std::string_view kind;
  std::span<const ParameterSpec> parameters;
};

namespace effect_tables {

constexpr ParameterSpec number(std::string_view name, double fallback, double min, double max, bool keyable) {
  return ParameterSpec{.name = name, .type = ParameterType::Number, .number = fallback, .min = min, .max = max,
                       .keyable = keyable};
}
constexpr ParameterSpec flag(std::string_view name, bool fallback) {
  return ParameterSpec{.name = name, .type = ParameterType::Boolean, .flag = fallback};
}
constexpr ParameterSpec text(std::string_view name, std::string_view fallback) {
  return ParameterSpec{.name = name, .type = ParameterType::Text, .text = fallback};
}
constexpr ParameterSpec colour(std::string_view name, std::string_view fallback) {
  return ParameterSpec{.name = name, .type = ParameterType::Colour, .text = fallback};
}
constexpr ParameterSpec choice(std::string_view name, std::string_view fallback,
                               std::span<const std::string_view> choices) {
  return ParameterSpec{.name = name, .type = ParameterType::Choice, .text = fallback, .choices = choices};
}
constexpr ParameterSpec copied(std::string_view name) {
  return ParameterSpec{.name = name, .type = ParameterType::Copied};
}

inline constexpr std::array<std::string_view, 6> kBackgroundTypes{"sequence", "gradient", "blur",
                                                                   "color",    "image",    "video"};
inline constexpr std::array<std::string_view, 4> kBorderStyles{"light-glass", "liquid-glass", "dark-glass",
                                                                "watercolor"};
inline constexpr std::array<std::string_view, 9> kWebcamPositions{
    "bottom-right", "bottom-left", "top-right", "top-left", "top", "bottom", "left", "right", "center"};
inline constexpr std::array<std::string_view, 3> kWebcamFootage{"none", "glass", "soft"};

inline constexpr std::array kBackground{
    flag("enabled", true),
    choice("backgroundType", "sequence", kBackgroundTypes),
    text("backgroundValue", ""),
    colour("color", "#d9eee3"),
    colour("gradientStart", "#d8efe4"),
    colour("gradientEnd", "#b8c9ff"),
    number("gradientAngle", 135, 0, 360, false),
    number("backgroundBlur", 0, 0, 8, false),
    number("padding", 0.04, 0, 0.2, false),
    number("radius", 12.5, 0, 200, false),
    copied("backgroundAssetId"),
    copied("gradientThird"),
    number("shadow", 67, 0, 100, false),
    flag("borderEnabled", false),
    ParameterSpec{.name = "borderStyle", .type = ParameterType::Choice, .text = "light-glass",
                  .choices = kBorderStyles, .alias = "black", .alias_of = "dark-glass"},
    number("borderWidth", 16, 0, 64, false),
};

// The inspector lists a kind's entries in this order and a choice's words in
// theirs.
inline constexpr std::array kWebcam{
    flag("show", true),
    choice("position", "bottom-right", kWebcamPositions),
    flag("customPosition", false),
    number("customX", 0.85, 0, 1, false),
    number("customY", 0.85, 0, 1, false),
    number("size", 24, 5, 70, false),
    number("aspectRatio", 16.0 / 9.0, 0.1, 10, false),
    number("margin", 24, 0, 240, false),
    number("radius", 100, 0, 240, false),
    number("shadow", 36, 0, 100, false),
    choice("footage", "none", kWebcamFootage),
    flag("reactsToZoom", true),
    flag("mirror", true),
};

inline constexpr std::array kCursor{
    text("telemetryAssetId", ""),
    flag("showCursor", true),
    text("style", "vexlo"),
    number("scale", 1.65, 0.5, 10, true),
    number("smoothing", 67, 0, 100, true),
    number("motionBlur", 0.4, 0, 2, true),
    flag("sway", false),
    number("swayAmount", 0.4, 0, 2, true),
};

inline constexpr std::array kClick{
    text("telemetryAssetId", ""),
    flag("clicksEnabled", true),
    text("style", "ring"),
    colour("color", "#71ad91"),
    number("bounce", 35, 0, 100, true),
    number("speed", 100, 50, 250, true),
    flag("magnify", false),
    number("effectScale", 1, 0.5, 2, false),
    number("effectOpacity", 1, 0, 1, false),
    number("effectDurationMs", 600, 120, 1200, false),
};

inline constexpr std::array kZoom{
    number("scale", 1, 1, 10, true),
    number("zoomStrength", 1, 0, 2, false),
    number("centerX", 0.5, 0, 1, true),
    number("centerY", 0.5, 0, 1, true),
};

// A text overlay is a "custom" effect whose role names it. Its font is any
// family the program or the user's library has, so it is kept as written.
// A backing by default, as under captions: white letters alone vanish on a
// light recording.
inline constexpr std::array kTextOverlay{
    text("text", ""),
    text("fontFamily", "Inter Tight"),
    number("fontWeight", 700, 100, 900, false),
    number("fontSize", 64, 8, 320, false),
    colour("color", "#ffffff"),
    number("x", 0.5, 0, 1, false),
    number("y", 0.5, 0, 1, false),
    number("backgroundOpacity", 0.72, 0, 1, false),
};

// The range of a number its readers take as written, whatever its size.
inline constexpr double kAnyFinite = std::numeric_limits<double>::max();

// A clip's keyed placement. A value the effect does not give is the clip's
// own (its transform, crop and opacity), so these defaults are the values of
// a clip that was never moved.
inline constexpr std::array kTransform{
    number("opacity", 1, -kAnyFinite, kAnyFinite, true),
    number("positionX", 0, -kAnyFinite, kAnyFinite, true),
    number("positionY", 0, -kAnyFinite, kAnyFinite, true),
    number("scaleX", 1, -kAnyFinite, kAnyFinite, true),
    number("scaleY", 1, -kAnyFinite, kAnyFinite, true),
    number("rotation", 0, -kAnyFinite, kAnyFinite, true),
    number("cropTop", 0, -kAnyFinite, kAnyFinite, true),
    number("cropRight", 0, -kAnyFinite, kAnyFinite, true),
    number("cropBottom", 0, -kAnyFinite, kAnyFinite, true),
    number("cropLeft", 0, -kAnyFinite, kAnyFinite, true),
};

// A clip's keyed sound ("custom", role "audioAutomation"). A value it does
// not give is the clip's own sound setting; the gain's range is the mixer's.
inline constexpr std::array kAudioAutomation{
    number("gainDb", 0, -96, 24, true),
    number("pan", 0, -1, 1, true),
};

// A clip repeating its media ("custom", role "mediaLoop"). Without a length
// of its own the loop is the clip's source length; the default stands for
// that and is never read as a length.
inline constexpr std::array kMediaLoop{
    number("loopDurationUs", 0, -kAnyFinite, kAnyFinite, false),
};

inline constexpr std::array<std::string_view, 4> kCaptionAnimations{"fade", "slide", "pop", "none"};
inline constexpr std::array<std::string_view, 4> kCaptionWordAnimations{"none", "pop", "karaoke", "highlight"};
inline constexpr std::array<std::string_view, 3> kCaptionHorizontal{"left", "center", "right"};
inline constexpr std::array<std::string_view, 3> kCaptionVertical{"top", "middle", "bottom"};

// A caption clip's look: the parameters of its "caption" effect, read by the
// subtitle writer and painted by the page for the compositor. Captions are
// not keyed. The keys from `fontFamily` on count only on the extended path
// (`extendedStyle`). Where the writer reads a key by presence or by a rule
// of its own (the box padding from `boxRadius`, a family by its catalogue
// name, "any other text" of an animation), the entry gives the inspector's
// default and range and the writer's fallback.
inline constexpr std::array kCaption{
    flag("visible", true),
    number("fontSize", 48, 12, 160, false),
    colour("textColor", "#ffffff"),
    colour("backgroundColor", "#111513"),
    number("backgroundOpacity", 0.72, 0, 1, false),
    number("boxRadius", 18, 0, 80, false),
    number("maxWidth", 0.72, 0.2, 0.96, false),
    number("rows", 2, 1, 4, false),
    number("bottomOffset", 0.08, 0, 0.45, false),
    choice("animation", "fade", kCaptionAnimations),
    choice("wordAnimation", "none", kCaptionWordAnimations),
    colour("activeWordColor", "#C4DF68"),
    flag("uppercase", false),
    number("shadowOpacity", 1, 0, 1, false),
    flag("extendedStyle", false),
    text("fontFamily", "Arial"),
    choice("horizontalAlign", "center", kCaptionHorizontal),
    choice("verticalAlign", "bottom", kCaptionVertical),
    flag("regionBounded", false),
    number("positionX", 0.5, 0, 1, false),
    number("positionY", 0.92, 0, 1, false),
    number("offsetX", 0, -8192, 8192, false),
    number("offsetY", 0, -8192, 8192, false),
    flag("outlineEnabled", true),
    number("outlineWidth", 0, 0, 16, false),
    colour("outlineColor", "#000000"),
    flag("backgroundEnabled", true),
    number("textShadow", 0, 0, 20, false),
    flag("shadowEnabled", false),
    colour("shadowColor", "#000000"),
    number("shadowAngle", 45, 0, 360, false),
    number("shadowDistance", 4, 0, 200, false),
    number("shadowBlur", 6, 0, 100, false),
    text("textOverride", ""),
};

}  // namespace effect_tables

inline constexpr std::array<EffectParameterTable, 10> kEffectParameterTables{{
    {"background", effect_tables::kBackground},
    {"zoom", effect_tables::kZoom},
    {"cursor", effect_tables::kCursor},
    {"click", effect_tables::kClick},
    {"webcam", effect_tables::kWebcam},
    {"textOverlay", effect_tables::kTextOverlay},
    {"transform", effect_tables::kTransform},
    {"audioAutomation", effect_tables::kAudioAutomation},
    {"mediaLoop", effect_tables::kMediaLoop},
    {"caption", effect_tables::kCaption},
}};

// Every table as one JSON document, one entry a line, from which the pages'
// effect list is generated (the committed copy is held equal to it).
std::string effect_tables_document();

// The place of an effect kind's table, or kNoParameterTable. Looked up by
// index so that the lookup stays a constant expression where an object's
// address may not be compared with null (-fno-delete-null-pointer-checks,
// which the sanitizer builds imply).
inline constexpr std::size_t kNoParameterTable = static_cast<std::size_t>(-1);
constexpr std::size_t effect_parameter_table_index(std::string_view kind) {
  for (std::size_t i = 0; i < kEffectParameterTables.size(); ++i) {
    if (kEffectParameterTables[i].kind == kind) return i;
  }
  return kNoParameterTable;
}

// The table of an effect kind, or nullptr for a kind without one.
constexpr const EffectParameterTable* effect_parameter_table(std::string_view kind) {
  const std::size_t at = effect_parameter_table_index(kind);
  return at == kNoParameterTable ? nullptr : &kEffectParameterTables[at];
}

// The entry of `name` in the table of `kind`; a name the table lacks stops
// the build.
consteval const ParameterSpec& effect_parameter(std::string_view kind, std::string_view name) {
  const std::size_t at = effect_parameter_table_index(kind);
  if (at == kNoParameterTable) throw "no parameter table for this effect kind";
  const auto& parameters = kEffectParameterTables[at].parameters;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i].name == name) return parameters[i];
  }
  throw "no such parameter in the effect's table";
}

// One value read by its entry: a value of the wrong kind (or none) gives the
// entry's default. A Copied entry reads as the empty string.
double number_value(const json::Value* value, const ParameterSpec& spec);
bool flag_value(const json::Value* value, const ParameterSpec& spec);
std::string text_value(const json::Value* value, const ParameterSpec& spec);

// The same readings of an entry looked up by its key in an evaluated
// effect's parameter map or in a document's parameters object (anything but
// an object counts as empty).
double number_parameter(const ParameterMap& parameters, const ParameterSpec& spec);
bool bool_parameter(const ParameterMap& parameters, const ParameterSpec& spec);
std::string string_parameter(const ParameterMap& parameters, const ParameterSpec& spec);
double number_parameter(const json::Value* parameters, const ParameterSpec& spec);
// A number the effect gives, within its entry's range; none for a missing or
// unusable value, where the reader's own fallback (a clip's setting) stands.
std::optional<double> given_number(const ParameterMap& parameters, const ParameterSpec& spec);
bool bool_parameter(const json::Value* parameters, const ParameterSpec& spec);
std::string string_parameter(const json::Value* parameters, const ParameterSpec& spec);

}  // namespace vexlo::nle
