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

namespace vexlo::nle {

struct BackgroundEffect {
  std::string backgroundType = "sequence";  // blur, color, image, video, sequence, gradient
  std::string backgroundValue;
  std::string color = "#d9eee3";
  std::string gradientStart = "#d8efe4";
  std::string gradientEnd = "#b8c9ff";
  std::optional<std::string> gradientThird;
  std::string borderStyle = "light-glass";  // dark-glass, watercolor, light-glass, liquid-glass
  std::optional<std::string> backgroundAssetId;
  double gradientAngle = 135;
  double backgroundBlur = 0;
  double padding = 0.04;
  double radius = 12.5;
  double shadow = 67;
  double borderWidth = 16;
  bool borderEnabled = false;
};

struct WebcamEffect {
  std::string position = "bottom-right";
  std::string footage = "none";
  double size = 24;
  double aspectRatio = 16.0 / 9.0;
  double customX = 0.85;
  double customY = 0.85;
  double margin = 24;
  double radius = 100;
  double shadow = 36;
  bool show = true;
  bool sizeGiven = false;
  bool reactsToZoom = true;
  bool mirror = true;
  bool customPosition = false;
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

}  // namespace vexlo::nle
