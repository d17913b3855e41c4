#pragma once
// A clip's frame (background) and webcam settings as the export reads them:
// complete, clamped records from the loosely stored effect parameters, the
// border stroke, the FFmpeg sources of gradient and preset backgrounds, and
// the largest zoom factor a sequence reaches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/effect_values.h"

namespace vexlo::nle::export_plan {

// The named fields are what the graph draws (a preset's own angle and
// stops in place of the written ones); `values` is the table's reading of
// the effect as written, every entry of it.
struct BackgroundEffect {
  EffectValues<"background"> values;
  std::string backgroundType{effect_parameter("background", "backgroundType").text};
  std::string backgroundValue{};
  std::string color{effect_parameter("background", "color").text};
  std::string gradientStart{effect_parameter("background", "gradientStart").text};
  std::string gradientEnd{effect_parameter("background", "gradientEnd").text};
  std::optional<std::string> gradientThird{};
  std::string borderStyle{effect_parameter("background", "borderStyle").text};
  std::optional<std::string> backgroundAssetId{};
  double gradientAngle = effect_parameter("background", "gradientAngle").number;
  double backgroundBlur = effect_parameter("background", "backgroundBlur").number;
  double padding = effect_parameter("background", "padding").number;
  double radius = effect_parameter("background", "radius").number;
  double shadow = effect_parameter("background", "shadow").number;
  double borderWidth = effect_parameter("background", "borderWidth").number;
  bool borderEnabled = effect_parameter("background", "borderEnabled").flag;
};

struct WebcamEffect {
  EffectValues<"webcam"> values;
  std::string position{effect_parameter("webcam", "position").text};
  std::string footage{effect_parameter("webcam", "footage").text};
  double size = effect_parameter("webcam", "size").number;
  double aspectRatio = effect_parameter("webcam", "aspectRatio").number;
  double customX = effect_parameter("webcam", "customX").number;
  double customY = effect_parameter("webcam", "customY").number;
  double margin = effect_parameter("webcam", "margin").number;
  double radius = effect_parameter("webcam", "radius").number;
  double shadow = effect_parameter("webcam", "shadow").number;
  bool show = effect_parameter("webcam", "show").flag;
  bool sizeGiven = false;
  bool reactsToZoom = effect_parameter("webcam", "reactsToZoom").flag;
  bool mirror = effect_parameter("webcam", "mirror").flag;
  bool customPosition = effect_parameter("webcam", "customPosition").flag;
};

struct BorderStroke {
  double width = 0;
  double opacity = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The first "background" effect of the object's `effects` that is enabled
// both as an effect and by its own "/parameters/enabled".
std::optional<BackgroundEffect> read_background_effect(const json::Value& object);
// The composition's background when the sequence has a composition, else the
// first frame effect of the visible (solo-passing) tracks' clips.
std::optional<BackgroundEffect> read_presentation_background(const json::Value& document,
                                                             const json::Value& sequence);
std::optional<WebcamEffect> read_webcam_effect(const json::Value& clip);

// `scale` is the output relative to 1920 x 1080 (the smaller factor).
std::vector<BorderStroke> border_strokes(double scale, const BackgroundEffect& background);
double border_inset(double scale, const BackgroundEffect& background);
bool is_soft_border_style(std::string_view style);
std::optional<std::string> video_background_asset(const BackgroundEffect& background);
// The background when its own blur applies (not type "blur", blur above 0).
std::optional<BackgroundEffect> background_blur_applies(const std::optional<BackgroundEffect>& background);
std::optional<BackgroundEffect> background_blur_applies_unless(const std::optional<BackgroundEffect>& background,
                                                               bool flag);

// Sources of a whole-frame background ending in "[base]". FFmpeg 5.1 refuses
// a still gradient (speed 0), so a still one renders its first frame with a
// legal speed and holds it.
std::string gradient_background_source(const BackgroundEffect& background, std::uint64_t width,
                                       std::uint64_t height, std::string_view rate_text, std::uint64_t duration_us);
std::string preset_gradient_background_source(const BackgroundEffect& background, std::uint64_t width,
                                              std::uint64_t height, std::string_view rate_text,
                                              std::uint64_t duration_us);
// A chain ending in a held still gradient is changed to convert that one
// frame to `format` before holding it (true), instead of every held copy in
// the filter that reads it; any other chain is left alone (false).
bool convert_held_gradient_once(std::string& chain, std::uint64_t duration_us, std::string_view format);
// The preset palette row of a background value (the number after its last
// ":", modulo 16; 0 when it is not a number).
std::uint32_t preset_background_row(std::string_view value);

// The zoom factor (1 to 10) the first zoom effect of the sequence's visible
// video tracks reaches at most.
double zoom_scale_ceiling(const json::Value& document, const json::Value& sequence);

}  // namespace vexlo::nle::export_plan
