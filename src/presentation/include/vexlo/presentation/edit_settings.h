#pragma once
// The user's edit of one presentation recording (the `edits` member of a
// presentation project). Readers check JSON types and widths only; which
// values may be stored is checked when the edits are applied.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/presentation/auto_zoom.h"

namespace vexlo::presentation {

std::string default_aspect_ratio();        // "16:9"
std::string default_click_effect();        // "ring"
std::string default_motion_preset();       // "focused"
std::string default_webcam_position();     // "bottom-right"
std::string default_captions_animation();  // "fade"
std::string default_captions_background(); // "#202326"
std::string default_auto();                // "auto"

struct PresentationEditSettings {
  std::uint64_t trimStartMs = 0;
  std::uint64_t trimEndMs = 0;
  std::string aspectRatio = default_aspect_ratio();
  std::string cursorStyle;
  bool showCursor = true;
  bool cursorMagnify = true;
  float cursorScale = 1.65f;
  std::uint8_t cursorSmoothing = 67;
  std::uint8_t cursorMotionBlur = 6;
  bool showClicks = false;
  std::string clickColor;
  std::string clickEffect = default_click_effect();
  std::uint8_t clickBounce = 42;
  std::uint16_t clickBounceSpeed = 100;
  bool cursorSway = true;
  bool backgroundEnabled = true;
  std::string backgroundKind;
  std::string backgroundValue;
  std::uint8_t backgroundBlur = 0;
  std::uint16_t cornerRadius = 0;
  std::uint8_t frameShadow = 38;
  std::uint16_t padding = 0;
  float cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
  bool autoZoomEnabled = true;
  std::optional<std::vector<AutoZoomSegment>> zoomRegions;  // absent differs from empty
  bool autoApplyFreshZooms = true;
  bool connectZooms = true;
  std::string motionPreset = default_motion_preset();
  float autoZoomScale = 1.65f;
  bool followCursor = true;
  bool webcamEnabled = false;
  bool webcamReactToZoom = true;
  std::string webcamPath;
  std::uint8_t webcamSize = 24;
  std::string webcamPosition = default_webcam_position();
  bool webcamCustomPosition = false;
  float webcamX = 0.85f, webcamY = 0.85f;
  bool webcamMirror = false;
  std::uint16_t webcamMargin = 24;
  std::uint8_t webcamRadius = 100;
  std::uint8_t webcamShadow = 38;
  float webcamCropLeft = 0, webcamCropTop = 0, webcamCropRight = 0, webcamCropBottom = 0;
  bool captionsEnabled = false;
  std::string captionsPath;
  std::string captionsModelPath;
  std::string captionsLanguage = default_auto();
  std::string captionsAnimation = default_captions_animation();
  std::uint8_t captionsFontSize = 30;
  std::uint8_t captionsRows = 1;
  std::uint8_t captionsBottomOffset = 3;
  std::uint8_t captionsMaxWidth = 62;
  float captionsBoxRadius = 17.5f;
  std::uint8_t captionsBackgroundOpacity = 90;
  std::string captionsColor = "#ffffff";
  std::string captionsBackground = default_captions_background();
  float playbackVolume = 1.0f;
  bool audioMuted = false;

  bool operator==(const PresentationEditSettings&) const = default;
};

// The 64 keys in declaration order (also the array form's order).
std::optional<std::size_t> presentation_edit_settings_field_from_str(std::string_view key);

Status read_json(const json::Node& node, PresentationEditSettings& out);
void write_json(const PresentationEditSettings& r, json::Writer& w);

// True when the list may not be stored: more than 256 regions, or a region
// shorter than 100 ms, reversed, past `durationMs`, off the picture, with a
// scale outside 1..3 or a mode other than "auto" and "manual".
bool zoom_regions_out_of_range(std::uint64_t durationMs, const std::vector<AutoZoomSegment>& regions);

}  // namespace vexlo::presentation
