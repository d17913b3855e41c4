#pragma once
// The look of each cursor style: the path of its vector drawing, its fill
// and outline colours (ASS digits: blue, green, red), its border and blur
// in output pixels and the path point that lands on the pointer. The
// subtitle file draws these paths; the exact route's rasters are drawn from
// them, so every route shows one cursor.

#include <string_view>

namespace vexlo::nle::subtitles {

struct CursorPreset {
  std::string_view fill;
  std::string_view outline;
  double border;
  double blur;
  double hotX;
  double hotY;
  std::string_view path;
};

// Any style without a preset of its own draws the house arrow.
const CursorPreset& cursor_preset(std::string_view style);

// The house arrow alone also gets a soft shadow and an accent.
inline bool cursor_style_has_shadow(std::string_view style) { return style == "vexlo"; }

inline constexpr std::string_view kCursorShadowColour = "596547";
inline constexpr double kCursorShadowOffsetX = 0.8;
inline constexpr double kCursorShadowOffsetY = 1.6;
inline constexpr double kCursorShadowBlur = 2.1;
inline constexpr double kCursorShadowOpacity = 0.28;
inline constexpr std::string_view kCursorAccentColour = "BCCEA6";
inline constexpr std::string_view kCursorAccentPath =
    "m 7.2 21.1 l 8.3 29.7 b 8.4 30.6 9.5 31 10.2 30.3 l 14.8 25.7 l 8.8 20.6 b 8.1 20 7.1 20.3 7.2 21.1";

// Path units per output pixel are this times the cursor's scale.
inline constexpr double kCursorPathScale = 24.0 / 40.0;

// The farthest a motion trail reaches behind the cursor, in pixels of the
// sequence's picture: a pointer flung across the screen keeps its copies
// near it, on every route alike.
inline constexpr double kCursorMaxTrail = 180;

}  // namespace vexlo::nle::subtitles
