#include "vexlo/nle/captions/caption_style.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/captions/style_values.h"
#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/captions/caption_text.h"
#include "vexlo/nle/captions/caption_width.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle::captions {

using vexlo::nle::resources::BuiltinFontFamily;
using vexlo::nle::resources::lookup_builtin_font_family;
using vexlo::nle::resources::normalize_font_family_name;
using vexlo::nle::subtitles::alpha_of_opacity;
using vexlo::nle::subtitles::ass_colour;

namespace {

namespace sv = style_values;

constexpr double kSpaceAdvance = 0.28;
constexpr double kMinFitScale = 0.6;
constexpr int kFitRounds = 14;

double num(const json::Value& style, std::string_view key, double fallback, double lo, double hi) {
  return std::clamp(sv::number(style, key).value_or(fallback), lo, hi);
}

std::string colour(const json::Value& style, std::string_view key, std::string_view fallback) {
  return ass_colour(json::Value(sv::colour(style, key, fallback)), fallback);
}

// Column or row of the 3 x 3 grid an aligned caption stays in.
double bounded_axis(int cell, double size, double offset) {
  static constexpr double kFractions[3] = {0.08, 0.5, 0.92};
  const double a = kFractions[cell] * size;
  const double lo = std::ceil(cell * size / 3 - a);
  const double hi = std::floor((cell + 1) * size / 3 - a);
  return a + std::clamp(offset, lo, hi);
}

void read_extended(const json::Value& style, double w, double h, CaptionStyleValues& v) {
  const std::string* horizontal = sv::text(style, "horizontalAlign");
  const std::string* vertical = sv::text(style, "verticalAlign");
  const int column = horizontal != nullptr && *horizontal == "left" ? 0 : (horizontal != nullptr && *horizontal == "right" ? 2 : 1);
  const int row = vertical != nullptr && *vertical == "top" ? 0 : (vertical != nullptr && *vertical == "middle" ? 1 : 2);
  v.centred = column == 1;
  v.alignment = (column + 1) + (row == 2 ? 0 : (row == 1 ? 3 : 6));
  if (sv::boolean(style, "regionBounded").value_or(false)) {
    v.anchorX = bounded_axis(column, w, sv::number(style, "offsetX").value_or(0));
    v.anchorY = bounded_axis(row, h, sv::number(style, "offsetY").value_or(0));
  } else {
    v.anchorX = num(style, "positionX", 0.5, 0, 1) * w + num(style, "offsetX", 0, -8192, 8192);
    v.anchorY = num(style, "positionY", 0.92, 0, 1) * h + num(style, "offsetY", 0, -8192, 8192);
  }
  v.fontName = caption_font_name(style);
  v.outlineWidth = sv::boolean(style, "outlineEnabled") == false ? 0 : num(style, "outlineWidth", 0, 0, 16);
  v.simpleShadow = sv::has(style, "shadowEnabled") ? 0 : num(style, "textShadow", 0, 0, 20) / 2;
  v.outlineColor = colour(style, "outlineColor", "#000000");
  v.shadowColor = colour(style, "shadowColor", "#000000");
  v.softShadow = sv::boolean(style, "shadowEnabled").value_or(false);
  const double distance = num(style, "shadowDistance", 4, 0, 200);
  const double angle = num(style, "shadowAngle", 45, 0, 360) * M_PI / 180;
  v.shadowDx = distance * std::cos(angle);
  v.shadowDy = distance * std::sin(angle);
  v.shadowBlur = num(style, "shadowBlur", 6, 0, 100);
  v.boxDrawn = v.backgroundOpacity > 0 && sv::boolean(style, "backgroundEnabled") != false;
  if (const std::string* text = sv::text(style, "textOverride")) v.textOverride = *text;
}

bool fits(const std::vector<CaptionLine>& lines, std::size_t budget, double limit) {
  if (lines.size() > budget) return false;
  return std::all_of(lines.begin(), lines.end(), [limit](const CaptionLine& l) { return l.width <= limit + 0.000001; });
}

void layout_plain(std::string_view line, double f, double limit, std::vector<CaptionLine>& out) {
  std::string current;
  for (const std::string& word : split_caption_words(line)) {
    std::string candidate = current.empty() ? word : current + " " + word;
    if (!current.empty() && caption_text_width(candidate) * f > limit) {
      out.push_back({current, caption_text_width(current) * f});
      current = word;
    } else {
      current = std::move(candidate);
    }
  }
  if (!current.empty()) out.push_back({current, caption_text_width(current) * f});
}

void layout_styled(std::string_view line, double f, double limit, const std::vector<WordStyle>& styles,
                   std::size_t& k, std::vector<CaptionLine>& out) {
  std::optional<CaptionLine> current;
  for (std::string word : split_caption_words(line)) {
    const WordStyle* s = k < styles.size() ? &styles[k] : nullptr;
    ++k;
    if (s != nullptr && s->uppercase) word = caption_upper(word);
    const double w = caption_text_width(word) * f * (s != nullptr ? s->scale : 1.0);
    if (current && current->width + kSpaceAdvance * f + w <= limit) {
      current->text += " " + word;
      current->width += kSpaceAdvance * f + w;
    } else {
      if (current) out.push_back(std::move(*current));
      current = CaptionLine{word, w};
    }
  }
  if (current) out.push_back(std::move(*current));
}

}  // namespace

std::string caption_font_name(const json::Value& style) {
  const std::string* family = sv::text(style, "fontFamily");
  if (family == nullptr) return "Arial";
  const std::string name = normalize_font_family_name(*family);
  if (name == "Georgia" || name == "Segoe UI" || name == "Consolas") return name;
  if (std::optional<BuiltinFontFamily> found = lookup_builtin_font_family(name)) return found->family;
  return "Arial";
}

CaptionStyleValues read_caption_style(const json::Value& style, double w, double h) {
  CaptionStyleValues v;
  v.visible = sv::boolean(style, "visible").value_or(true);
  v.fontSize = num(style, "fontSize", 48, 12, 160);
  v.bottomOffset = num(style, "bottomOffset", 0.08, 0, 0.45);
  v.maxWidth = num(style, "maxWidth", 0.72, 0.2, 0.96);
  v.rows = static_cast<int>(std::clamp(std::round(sv::number(style, "rows").value_or(2)), 1.0, 4.0));
  v.boxPadding = std::clamp(sv::number(style, "boxRadius").value_or(18) * 2 / 3, 1.0, 160.0 / 3);
  v.backgroundOpacity = num(style, "backgroundOpacity", 0.72, 0, 1);
  v.textColor = colour(style, "textColor", "#ffffff");
  v.backgroundColor = colour(style, "backgroundColor", "#111513");
  if (const std::string* animation = sv::text(style, "animation")) v.animation = *animation;
  v.extended = sv::boolean(style, "extendedStyle").value_or(false);
  const std::string* word_animation = sv::text(style, "wordAnimation");
  if (word_animation != nullptr && (*word_animation == "pop" || *word_animation == "karaoke" ||
                                    *word_animation == "highlight")) {
    v.wordAnimation = *word_animation;
  }
  v.activeWordColor = colour(style, "activeWordColor", "#C4DF68");
  v.uppercase = sv::boolean(style, "uppercase").value_or(false);
  v.hasFontWeight = sv::has(style, "fontWeight");
  if (v.hasFontWeight) {
    v.baseWeight = caption_base_font_weight(style);
    v.weightTag = "\\b" + std::to_string(v.baseWeight);
    v.baseBoldTag = v.weightTag;
  }
  v.boxAlpha = alpha_of_opacity(v.backgroundOpacity);
  v.shadowAlpha = alpha_of_opacity(num(style, "shadowOpacity", 1, 0, 1));

  v.lineLimit = v.maxWidth * w;
  v.sideMargin = static_cast<std::uint32_t>(std::clamp(std::round((1 - v.maxWidth) * w * 0.5), 0.0, 4294967295.0));
  v.plainX = w * 0.5;
  v.plainY = h * (1 - v.bottomOffset);
  if (v.extended) read_extended(style, w, h, v);
  return v;
}

std::vector<CaptionLine> layout_caption_lines(std::string_view text, double font_size, double limit,
                                              const std::vector<WordStyle>* word_styles, bool plain_measure) {
  std::vector<CaptionLine> out;
  std::size_t k = 0;
  for (std::string_view line : split_caption_lines(text)) {
    if (word_styles == nullptr || plain_measure) layout_plain(line, font_size, limit, out);
    else layout_styled(line, font_size, limit, *word_styles, k, out);
  }
  return out;
}

CaptionFit fit_caption_lines(std::string_view text, double font_size, double limit, int rows,
                             const std::vector<WordStyle>* word_styles, bool plain_measure) {
  std::size_t budget = static_cast<std::size_t>(std::max(rows, 0));
  std::size_t non_blank = 0;
  for (std::string_view line : split_caption_lines(text)) {
    if (!trim_caption_space(line).empty()) ++non_blank;
  }
  budget = std::max(budget, non_blank);
  const auto layout = [&](double l) { return layout_caption_lines(text, font_size, l, word_styles, plain_measure); };
  CaptionFit fit;
  if (fits(layout(limit), budget, limit)) {
    fit.scale = 1;
  } else if (!fits(layout(limit / kMinFitScale), budget, limit / kMinFitScale)) {
    fit.scale = kMinFitScale;
  } else {
    double lo = kMinFitScale, hi = 1;
    for (int i = 0; i < kFitRounds; ++i) {
      const double m = (lo + hi) * 0.5;
      if (fits(layout(limit / m), budget, limit / m)) lo = m;
      else hi = m;
    }
    fit.scale = lo;
  }
  fit.lines = layout(limit / fit.scale);
  return fit;
}

}  // namespace vexlo::nle::captions
