/*
 * Reads a caption's style JSON into ready-to-use values and breaks caption text into lines that
 * fit a width. Defaults and ranges mostly come from the "caption" effect's parameter table through
 * entry, so a change there changes what is read here. read_caption_style fills the common values
 * first and calls read_extended only for styles that ask for it. fit_caption_lines lays the text
 * out repeatedly through layout_caption_lines to find a scale at which it fits the allowed rows.
 */
#include "vexlo/nle/captions/caption_style.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/captions/style_values.h"
#include "vexlo/nle/document/effect_parameters.h"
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

// Width of a space as a share of the font size, used when words are measured one by one: 14 at
// font size 50.
constexpr double kSpaceAdvance = 0.28;
constexpr double kMinFitScale = 0.6;
// Each round halves the interval from 0.6 to 1, so 14 rounds leave the scale within about 0.00003.
constexpr int kFitRounds = 14;

// The caption effect's entry of `key`: its default is the writer's fallback.
consteval const ParameterSpec& entry(std::string_view key) { return effect_parameter("caption", key); }

// A number of the style within its entry's range, its default when absent.
double num(const json::Value& style, const ParameterSpec& spec) {
  return std::clamp(sv::number(style, spec.name).value_or(spec.number), spec.min, spec.max);
}

std::string colour(const json::Value& style, const ParameterSpec& spec) {
  return ass_colour(json::Value(sv::colour(style, spec.name, spec.text)), spec.text);
}

bool flag(const json::Value& style, const ParameterSpec& spec) {
  return sv::boolean(style, spec.name).value_or(spec.flag);
}

// One of the entry's words as written, else its default.
std::string choice_word(const json::Value& style, const ParameterSpec& spec) {
  const std::string* word = sv::text(style, spec.name);
  if (word != nullptr && std::find(spec.choices.begin(), spec.choices.end(), *word) != spec.choices.end()) return *word;
  return std::string(spec.text);
}

// Column or row of the 3 x 3 grid an aligned caption stays in.
double bounded_axis(int cell, double size, double offset) {
  // The anchor fractions each lie inside their own third, so lo <= 0 <= hi and the clamp is well
  // formed. For cell 0 of size 1080 the anchor is 86.4 and the offset is held to -86 to 273, which
  // keeps the result between 0.4 and 359.4.
  static constexpr double kFractions[3] = {0.08, 0.5, 0.92};
  const double a = kFractions[cell] * size;
  const double lo = std::ceil(cell * size / 3 - a);
  const double hi = std::floor((cell + 1) * size / 3 - a);
  return a + std::clamp(offset, lo, hi);
}

// Expects backgroundOpacity to be filled already, since boxDrawn is derived from it.
void read_extended(const json::Value& style, double w, double h, CaptionStyleValues& v) {
  const std::string* horizontal = sv::text(style, "horizontalAlign");
  const std::string* vertical = sv::text(style, "verticalAlign");
  // Missing or unknown words fall back to the centre column and the bottom row.
  const int column = horizontal != nullptr && *horizontal == "left" ? 0 : (horizontal != nullptr && *horizontal == "right" ? 2 : 1);
  const int row = vertical != nullptr && *vertical == "top" ? 0 : (vertical != nullptr && *vertical == "middle" ? 1 : 2);
  v.centred = column == 1;
  // Numbered like a numeric keypad, as ASS alignment is: bottom centre is 2, middle left is 4 and
  // top right is 9.
  v.alignment = (column + 1) + (row == 2 ? 0 : (row == 1 ? 3 : 6));
  if (flag(style, entry("regionBounded"))) {
    // On the grid the offset is held to its cell instead of its range.
    v.anchorX = bounded_axis(column, w, sv::number(style, "offsetX").value_or(entry("offsetX").number));
    v.anchorY = bounded_axis(row, h, sv::number(style, "offsetY").value_or(entry("offsetY").number));
  } else {
    v.anchorX = num(style, entry("positionX")) * w + num(style, entry("offsetX"));
    v.anchorY = num(style, entry("positionY")) * h + num(style, entry("offsetY"));
  }
  v.fontName = caption_font_name(style);
  v.outlineWidth = flag(style, entry("outlineEnabled")) ? num(style, entry("outlineWidth")) : 0;
  // The mere presence of shadowEnabled, even when false, turns the simple shadow off, so the
  // simple and the soft shadow are not both active.
  v.simpleShadow = sv::has(style, "shadowEnabled") ? 0 : num(style, entry("textShadow")) / 2;
  v.outlineColor = colour(style, entry("outlineColor"));
  v.shadowColor = colour(style, entry("shadowColor"));
  v.softShadow = flag(style, entry("shadowEnabled"));
  const double distance = num(style, entry("shadowDistance"));
  const double angle = num(style, entry("shadowAngle")) * M_PI / 180;
  // Angle 0 moves the shadow along x and 90 along y, by the full distance.
  v.shadowDx = distance * std::cos(angle);
  v.shadowDy = distance * std::sin(angle);
  v.shadowBlur = num(style, entry("shadowBlur"));
  v.boxDrawn = v.backgroundOpacity > 0 && flag(style, entry("backgroundEnabled"));
  if (const std::string* text = sv::text(style, "textOverride")) v.textOverride = *text;
}

// The small tolerance stops floating-point rounding from rejecting a line that exactly fills the
// limit. A single word wider than the limit fails here, because the layouts can't break inside a
// word.
bool fits(const std::vector<CaptionLine>& lines, std::size_t budget, double limit) {
  if (lines.size() > budget) return false;
  return std::all_of(lines.begin(), lines.end(), [limit](const CaptionLine& l) { return l.width <= limit + 0.000001; });
}

// Greedy wrapping that measures the whole joined line again for each added word. A blank input
// line produces no output line.
void layout_plain(std::string_view line, double f, double limit, std::vector<CaptionLine>& out) {
  std::string current;
  for (const std::string& word : split_caption_words(line)) {
    std::string candidate = current.empty() ? word : current + " " + word;
    // The first word of a line is accepted whatever its width; without the empty test a too-wide
    // word would push an empty line.
    if (!current.empty() && caption_text_width(candidate) * f > limit) {
      out.push_back({current, caption_text_width(current) * f});
      current = word;
    } else {
      current = std::move(candidate);
    }
  }
  if (!current.empty()) out.push_back({current, caption_text_width(current) * f});
}

// k is the caller's running word index over the whole text, so the styles match words across line
// breaks. Words beyond the end of the list are measured unstyled at scale 1.
void layout_styled(std::string_view line, double f, double limit, const std::vector<WordStyle>& styles,
                   std::size_t& k, std::vector<CaptionLine>& out) {
  std::optional<CaptionLine> current;
  for (std::string word : split_caption_words(line)) {
    const WordStyle* s = k < styles.size() ? &styles[k] : nullptr;
    ++k;
    // Must come before measuring, as capitals differ in width from small letters.
    if (s != nullptr && s->uppercase) word = caption_upper(word);
    const double w = caption_text_width(word) * f * (s != nullptr ? s->scale : 1.0);
    // At font size 50, a line of 300 and a word of 90 need 300 + 14 + 90 = 404, so a limit of 400
    // starts a new line.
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
  const std::string fallback(entry("fontFamily").text);
  const std::string* family = sv::text(style, "fontFamily");
  if (family == nullptr) return fallback;
  const std::string name = normalize_font_family_name(*family);
  // These three names are accepted as they are; another name must be found among the built-in
  // families or the default is used.
  if (name == "Georgia" || name == "Segoe UI" || name == "Consolas") return name;
  if (std::optional<BuiltinFontFamily> found = lookup_builtin_font_family(name)) return found->family;
  return fallback;
}

CaptionStyleValues read_caption_style(const json::Value& style, double w, double h) {
  CaptionStyleValues v;
  v.visible = flag(style, entry("visible"));
  v.fontSize = num(style, entry("fontSize"));
  v.bottomOffset = num(style, entry("bottomOffset"));
  v.maxWidth = num(style, entry("maxWidth"));
  // Rows are rounded before their range; the box padding, two thirds of the
  // radius, has a range of its own.
  constexpr const ParameterSpec& rows = entry("rows");
  // Rounding first means 2.5 becomes 3 rows, and the clamp then works on whole numbers before the
  // cast.
  const double wanted_rows = std::round(sv::number(style, rows.name).value_or(rows.number));
  v.rows = static_cast<int>(std::clamp(wanted_rows, rows.min, rows.max));
  const double radius = sv::number(style, "boxRadius").value_or(entry("boxRadius").number);
  // Works from the unclamped radius, so only the padding's own limits apply: a radius of 24 gives
  // 16, and 0 still gives 1.
  v.boxPadding = std::clamp(radius * 2 / 3, 1.0, 160.0 / 3);
  v.backgroundOpacity = num(style, entry("backgroundOpacity"));
  v.textColor = colour(style, entry("textColor"));
  v.backgroundColor = colour(style, entry("backgroundColor"));
  // Any text is an animation; only a few are drawn as more than a fade.
  const std::string* animation = sv::text(style, "animation");
  v.animation = animation != nullptr ? *animation : std::string(entry("animation").text);
  v.extended = flag(style, entry("extendedStyle"));
  v.wordAnimation = choice_word(style, entry("wordAnimation"));
  v.activeWordColor = colour(style, entry("activeWordColor"));
  v.uppercase = flag(style, entry("uppercase"));
  v.hasFontWeight = sv::has(style, "fontWeight");
  // Without a fontWeight key the weight and both tags keep their initial values, so hasFontWeight
  // tells whether they mean anything.
  if (v.hasFontWeight) {
    v.baseWeight = caption_base_font_weight(style);
    v.weightTag = "\\b" + std::to_string(v.baseWeight);
    v.baseBoldTag = v.weightTag;
  }
  v.boxAlpha = alpha_of_opacity(v.backgroundOpacity);
  v.shadowAlpha = alpha_of_opacity(num(style, entry("shadowOpacity")));

  v.lineLimit = v.maxWidth * w;
  // Half of the width left over on each side: 1920 wide with maxWidth 0.8 gives 192. The clamp
  // comes before the cast because converting an out-of-range double to an unsigned integer is
  // undefined.
  v.sideMargin = static_cast<std::uint32_t>(std::clamp(std::round((1 - v.maxWidth) * w * 0.5), 0.0, 4294967295.0));
  v.plainX = w * 0.5;
  v.plainY = h * (1 - v.bottomOffset);
  // Kept last because it reads values set above.
  if (v.extended) read_extended(style, w, h, v);
  return v;
}

// plain_measure ignores the word styles even when they are given. Lines are not limited in number
// here; fit_caption_lines compares the count with its budget.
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
  // Wrapping never joins lines the text itself separates, so the budget is raised to their number:
  // three non-blank lines with rows at 2 get a budget of 3. Otherwise such text would shrink
  // without ever fitting.
  budget = std::max(budget, non_blank);
  const auto layout = [&](double l) { return layout_caption_lines(text, font_size, l, word_styles, plain_measure); };
  CaptionFit fit;
  if (fits(layout(limit), budget, limit)) {
    fit.scale = 1;
  } else if (!fits(layout(limit / kMinFitScale), budget, limit / kMinFitScale)) {
    fit.scale = kMinFitScale;
  } else {
    // lo is a scale that fits and hi one that doesn't, starting with a try at 0.8. Returning lo
    // means that the chosen scale has itself passed the test.
    double lo = kMinFitScale, hi = 1;
    for (int i = 0; i < kFitRounds; ++i) {
      const double m = (lo + hi) * 0.5;
      if (fits(layout(limit / m), budget, limit / m)) lo = m;
      else hi = m;
    }
    fit.scale = lo;
  }
  // Shrinking is modelled by widening the limit, so line widths are still in unscaled font size.
  // With limit 600 and scale 0.6 a line may be 1000 wide here, which is 600 once scaled.
  fit.lines = layout(limit / fit.scale);
  return fit;
}

}  // namespace vexlo::nle::captions
