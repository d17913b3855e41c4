#pragma once
// Word effects of a caption: emphasis picked from the style (the longest
// word, listed words and phrases, every n-th word) and word-style rules
// resolved into one style per word, and the ASS runs that draw each word
// in the five text variants of a caption (main, shadow, pop overlay, word
// backgrounds, plain). Nothing here fails: bad settings take defaults and a
// bad rule list is dropped whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/parameters.h"  // is_hex_color

namespace vexlo::nle::captions {

inline constexpr std::size_t kMaxWordStyleRules = 500;

struct WordStyle {
  std::optional<std::string> color;       // "#RRGGBB" as written
  std::optional<std::string> background;  // box colour
  double scale = 1;
  double backgroundOpacity = 1;
  std::uint32_t weight = 600;
  bool uppercase = false;
};

struct WordStyleRule {
  std::optional<std::uint32_t> word;
  std::optional<std::string> text;
  std::optional<std::string> cueId;
  std::optional<std::string> color;
  std::optional<double> scale;
  std::optional<std::uint32_t> weight;
  std::optional<bool> uppercase;
  enum class Background : std::uint8_t { NotGiven, Remove, Set } background = Background::NotGiven;
  std::string backgroundColor;
  std::optional<double> backgroundOpacity;
};

// Lower-cased (full mapping), then stripped of non-alphanumeric characters
// at both ends: "(Don't)" -> "don't".
std::string normalize_caption_word(std::string_view word);
std::optional<WordStyleRule> parse_word_style_rule(const json::Value& entry);
// The rules of the style's `wordStyles` text; empty when there are none or
// the list is unusable.
std::vector<WordStyleRule> collect_caption_word_styles(const json::Value& style);
// fontWeight (default 600) within 100..900 in hundreds, snapped to the
// style's built-in family.
std::uint32_t caption_base_font_weight(const json::Value& style);
// One style per word, or none when the caption has no word effects.
std::optional<std::vector<WordStyle>> resolve_caption_word_styles(const json::Value& style,
                                                                  const std::optional<std::string>& cue_id,
                                                                  const std::vector<std::string>& words);

enum class CaptionVariant : std::uint8_t { Main = 0, Shadow = 1, PopOverlay = 2, WordBackgrounds = 3, Plain = 4 };

struct CaptionRunContext {
  CaptionVariant variant = CaptionVariant::Main;
  bool variant_flag = false;  // main: the pop overlay draws the active word; pop overlay: centred
  std::size_t first_word_index = 0;
  std::optional<std::size_t> active_word;
  std::size_t started_words = 0;
  std::optional<std::size_t> isolated_word;
  std::string word_animation = "none";  // "none", "pop", "karaoke" or "highlight"
  const std::vector<WordStyle>* word_styles = nullptr;
  double font_size = 48;
  std::uint32_t base_weight = 600;
  std::string base_bold_tag = "\\b1";
  std::string text_color;    // ASS digits
  std::string active_color;  // ASS digits
  std::uint8_t shadow_alpha = 0;
  std::size_t running_index = 0;  // set from first_word_index by the variant formatter
};

std::string format_caption_word_run(CaptionRunContext& context, std::string_view word);
std::string format_caption_line_runs(CaptionRunContext& context, std::string_view line);
std::string format_caption_text_variant(CaptionRunContext& context, std::string_view display_text);

}  // namespace vexlo::nle::captions
