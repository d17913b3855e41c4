#pragma once
// A caption clip's look: the style object of its caption effect read into
// values (plain path, and the extended path `extendedStyle` switches on),
// and the fitting of a caption's text into lines against a width limit,
// shrinking the font down to 60 % until the lines fit their budget. Text is
// measured with the fixed per-character estimate, never with fonts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/captions/caption_word_effects.h"

namespace vexlo::nle::captions {

struct CaptionStyleValues {
  bool visible = true;
  double fontSize = 48;         // F
  double bottomOffset = 0.08;
  double maxWidth = 0.72;
  int rows = 2;
  double boxPadding = 12;       // P
  double backgroundOpacity = 0.72;
  std::string textColor;        // ASS digits
  std::string backgroundColor;  // ASS digits
  std::string animation = "fade";
  bool extended = false;
  std::string wordAnimation = "none";
  std::string activeWordColor;  // ASS digits
  bool uppercase = false;
  bool hasFontWeight = false;
  std::string weightTag;        // "\b<weight>" or empty
  std::uint32_t baseWeight = 600;
  std::string baseBoldTag = "\\b1";
  std::uint8_t boxAlpha = 0;
  std::uint8_t shadowAlpha = 0;
  std::optional<std::string> textOverride;  // extended path only

  // Derived from the sequence size W x H.
  double lineLimit = 0;         // L
  std::uint32_t sideMargin = 0;
  double plainX = 0, plainY = 0;
  bool centred = true;

  // Extended values.
  int alignment = 2;
  double anchorX = 0, anchorY = 0;
  std::string fontName = "Arial";
  double outlineWidth = 0;
  double simpleShadow = 0;
  std::string outlineColor;     // ASS digits
  std::string shadowColor;      // ASS digits
  bool softShadow = false;
  double shadowDx = 0, shadowDy = 0, shadowBlur = 6;
  bool boxDrawn = true;
};

CaptionStyleValues read_caption_style(const json::Value& style, double width, double height);
// "Georgia", "Segoe UI" and "Consolas" as written, a built-in family by its
// own spelling, otherwise "Arial".
std::string caption_font_name(const json::Value& style);

struct CaptionLine {
  std::string text;
  double width = 0;  // pixels
};

std::vector<CaptionLine> layout_caption_lines(std::string_view text, double font_size, double limit,
                                              const std::vector<WordStyle>* word_styles, bool plain_measure);

struct CaptionFit {
  double scale = 1;  // 0.6..1
  std::vector<CaptionLine> lines;
};

CaptionFit fit_caption_lines(std::string_view text, double font_size, double limit, int rows,
                             const std::vector<WordStyle>* word_styles, bool plain_measure);

}  // namespace vexlo::nle::captions
