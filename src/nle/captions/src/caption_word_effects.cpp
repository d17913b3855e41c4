/*
 * Turns a cue's display text into ASS text with override tags around single words.
 * resolve_caption_word_styles merges the base weight, the emphasis mode and the JSON rules of a
 * style into one WordStyle per word, and the formatter reads such a list through
 * CaptionRunContext. The text formatter sets the running word index, and the word formatter
 * advances it, so words must be formatted in the order and with the splitting used when the styles
 * were resolved. Each variant writes the same words as another layer and hides those it does not
 * show by alpha, which keeps their room in the line.
 */
#include "vexlo/nle/captions/caption_word_effects.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/captions/style_values.h"
#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/captions/caption_text.h"
#include "vexlo/nle/captions/caption_width.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle::captions {

using vexlo::nle::resources::nearest_builtin_font_weight;
using vexlo::nle::subtitles::alpha_of_opacity;
using vexlo::nle::subtitles::ass_colour;
using vexlo::nle::subtitles::escape_ass_text;
using vexlo::nle::subtitles::fixed1;
using vexlo::nle::subtitles::fixed3;
using vexlo::nle::subtitles::hex_byte;

namespace {

namespace sv = style_values;

constexpr std::size_t kMaxRuleTextChars = 200;
constexpr std::uint32_t kMaxRuleWord = 10000;
constexpr std::size_t kEmphasisWordsChars = 4096;

// Rounds to the nearest hundred with halves going up: 649 gives 600, 650 gives 700.
std::uint32_t hundreds(double w) { return static_cast<std::uint32_t>(std::round(w / 100) * 100); }

// Checks one key of a rule and stores its value. An unknown key, a wrong type or a value out of
// range returns false, so a misspelt key is refused rather than ignored.
bool rule_member(WordStyleRule& rule, const std::string& key, const json::Value& v) {
  if (key == "word") {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > kMaxRuleWord) return false;
    rule.word = static_cast<std::uint32_t>(v.get<std::int64_t>());
  } else if (key == "text" || key == "cueId") {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (caption_char_count(s) > kMaxRuleTextChars) return false;
    if (key == "text") {
      // Text of punctuation alone normalizes to nothing and would then match each word that does
      // the same, so it is refused.
      if (normalize_caption_word(s).empty()) return false;
      rule.text = s;
    } else {
      if (s.empty()) return false;
      rule.cueId = s;
    }
  } else if (key == "color") {
    if (!v.is_string() || !is_hex_color(v.get_ref<const std::string&>())) return false;
    rule.color = v.get<std::string>();
  } else if (key == "scale" || key == "weight" || key == "backgroundOpacity") {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (key == "scale") {
      // The range test is negated so that NaN, which fails both comparisons, is refused as well.
      if (!(d >= 0.3 && d <= 3)) return false;
      rule.scale = d;
    } else if (key == "weight") {
      if (!(d >= 100 && d <= 900)) return false;
      rule.weight = hundreds(d);
    } else {
      if (!(d >= 0 && d <= 1)) return false;
      rule.backgroundOpacity = d;
    }
  } else if (key == "uppercase") {
    if (!v.is_boolean()) return false;
    rule.uppercase = v.get<bool>();
  } else if (key == "background") {
    // null removes a background that the emphasis or an earlier rule gave. Leaving the key out
    // does not touch it.
    if (v.is_null()) {
      rule.background = WordStyleRule::Background::Remove;
    } else if (v.is_string() && is_hex_color(v.get_ref<const std::string&>())) {
      rule.background = WordStyleRule::Background::Set;
      rule.backgroundColor = v.get<std::string>();
    } else {
      return false;
    }
  } else {
    return false;
  }
  return true;
}

// First `limit` scalar values of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::u32string u = caption_u32(text);
  if (u.size() > limit) u.resize(limit);
  return caption_utf8(u);
}

// Returns one flag per entry of norms. Without a mode, or with an unknown one, no flag is set.
std::vector<bool> emphasis_flags(const json::Value& style, const std::vector<std::string>& norms) {
  std::vector<bool> flags(norms.size(), false);
  const std::string* mode = sv::text(style, "emphasisMode");
  if (mode == nullptr) return flags;
  if (*mode == "longest") {
    std::size_t best = 0;
    std::optional<std::size_t> pick;
    for (std::size_t i = 0; i < norms.size(); ++i) {
      const std::size_t n = caption_char_count(norms[i]);
      // The strict comparison picks the first of several equally long words, and a word that
      // normalized to nothing has length 0 and is not picked.
      if (n > best) best = n, pick = i;
    }
    if (pick) flags[*pick] = true;
  } else if (*mode == "words") {
    const std::string* listed = sv::text(style, "emphasisWords");
    const std::string words = listed != nullptr ? first_chars(*listed, kEmphasisWordsChars) : std::string();
    std::size_t start = 0;
    // With <= the loop also runs for an empty list or after a trailing separator. The phrase is
    // then empty, find_first_of returns npos and the loop ends.
    while (start <= words.size()) {
      const std::size_t cut = words.find_first_of(",;\n", start);
      const std::string_view phrase =
          std::string_view(words).substr(start, cut == std::string::npos ? std::string::npos : cut - start);
      std::vector<std::string> tokens;
      for (const std::string& t : split_caption_words(phrase)) {
        std::string n = normalize_caption_word(t);
        if (!n.empty()) tokens.push_back(std::move(n));
      }
      if (!tokens.empty() && tokens.size() <= norms.size()) {
        // Slides the phrase over the cue's words: with 2 tokens and 5 words p runs from 0 to 3.
        // Each match is marked, not just the first.
        for (std::size_t p = 0; p + tokens.size() <= norms.size(); ++p) {
          if (std::equal(tokens.begin(), tokens.end(), norms.begin() + static_cast<std::ptrdiff_t>(p))) {
            for (std::size_t k = 0; k < tokens.size(); ++k) flags[p + k] = true;
          }
        }
      }
      if (cut == std::string::npos) break;
      start = cut + 1;
    }
  } else if (*mode == "every") {
    const std::optional<double> every = sv::number(style, "emphasisEvery");
    // The lower bound of 1 keeps a stored 0 from becoming a zero divisor below. With the default
    // of 3 the words at index 2, 5, 8 and so on are marked.
    const std::size_t n = every ? static_cast<std::size_t>(std::round(std::clamp(*every, 1.0, 50.0))) : 3;
    for (std::size_t k = 0; k < flags.size(); ++k) flags[k] = (k + 1) % n == 0;
  }
  return flags;
}

bool has_emphasis_mode(const json::Value& style) {
  const std::string* mode = sv::text(style, "emphasisMode");
  return mode != nullptr && (*mode == "longest" || *mode == "words" || *mode == "every");
}

// Builds the style that all emphasized words start from. Numbers out of range are clamped here,
// while rule_member refuses them.
WordStyle emphasis_style(const json::Value& style) {
  WordStyle s;
  s.color = sv::colour(style, "emphasisColor", "#FFD60A");
  const std::string* bg = sv::text(style, "emphasisBackground");
  if (bg != nullptr && is_hex_color(*bg)) s.background = *bg;
  s.scale = std::clamp(sv::number(style, "emphasisScale").value_or(1.15), 0.3, 3.0);
  s.backgroundOpacity = std::clamp(sv::number(style, "emphasisBackgroundOpacity").value_or(1.0), 0.0, 1.0);
  s.weight = hundreds(std::clamp(sv::number(style, "emphasisWeight").value_or(800.0), 100.0, 900.0));
  s.uppercase = sv::boolean(style, "emphasisUppercase").value_or(false);
  return s;
}

// Overwrites just the fields the rule sets, so of several matching rules the later one wins field
// by field. If the first sets colour and scale and the second colour alone, the word keeps the
// first one's scale.
void apply_rule(const WordStyleRule& rule, WordStyle& s) {
  if (rule.color) s.color = rule.color;
  if (rule.scale) s.scale = *rule.scale;
  if (rule.weight) s.weight = *rule.weight;
  if (rule.uppercase) s.uppercase = *rule.uppercase;
  if (rule.backgroundOpacity) s.backgroundOpacity = *rule.backgroundOpacity;
  if (rule.background == WordStyleRule::Background::Set) s.background = rule.backgroundColor;
  if (rule.background == WordStyleRule::Background::Remove) s.background.reset();
}

// The conditions a rule has must all hold, and a rule with none applies to each word. A rule that
// names a cue does not apply when no cue id is given. Word indexes count from 0.
bool rule_applies(const WordStyleRule& rule, const std::optional<std::string>& cue_id, std::size_t index,
                  const std::string& norm) {
  if (rule.cueId && (!cue_id || *cue_id != *rule.cueId)) return false;
  if (rule.word && *rule.word != index) return false;
  if (rule.text && normalize_caption_word(*rule.text) != norm) return false;
  return true;
}

// bold is a complete tag appended as it stands, so one call sets or restores size and weight
// together.
std::string size_tag(double size, std::string_view bold) { return "\\fs" + fixed3(size) + std::string(bold); }

// How much a popped word grows, as a percentage written with one decimal:
// 15 % for short words, 0.252 font-size units for wide ones.
std::string pop_percent(std::string_view word) {
  const double advance = caption_text_width(word);
  // The two limits meet at a width of 1.68, such as three letters of 0.56. A word twice as wide
  // grows by 0.252 / 3.36 = 0.075, which gives 107.5 percent. Zero width must not reach the
  // division and stays at 100.
  const double p = advance > 0 ? 100 * (1 + std::min(0.15, 0.252 / advance)) : 100;
  return fixed1(p);
}

}  // namespace

// Lowercases the word and trims what is not alphanumeric from both ends, leaving the inside alone:
// "(Don't!)" becomes "don't". It works on code points, so a multi-byte character is not cut, and a
// word of punctuation gives an empty string.
std::string normalize_caption_word(std::string_view word) {
  const std::u32string lower = caption_u32(caption_lower(word));
  std::size_t b = 0, e = lower.size();
  while (b < e && !is_caption_alnum(lower[b])) ++b;
  while (e > b && !is_caption_alnum(lower[e - 1])) --e;
  return caption_utf8(std::u32string_view(lower).substr(b, e - b));
}

// A single bad member discards the whole entry, so a rule is not applied in part.
std::optional<WordStyleRule> parse_word_style_rule(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  WordStyleRule rule;
  for (const auto& [key, value] : entry.items()) {
    if (!rule_member(rule, key, value)) return std::nullopt;
  }
  return rule;
}

// All or nothing: malformed JSON, a value that is not an array, too many entries or one bad entry
// gives an empty list, the same as having no rules. Array order is kept because it decides which
// rule wins.
std::vector<WordStyleRule> collect_caption_word_styles(const json::Value& style) {
  const std::string* text = sv::text(style, "wordStyles");
  if (text == nullptr || text->empty()) return {};
  auto parsed = json::parse_value(*text);
  if (!parsed.ok() || !parsed->is_array() || parsed->size() > kMaxWordStyleRules) return {};
  std::vector<WordStyleRule> rules;
  rules.reserve(parsed->size());
  for (const json::Value& entry : *parsed) {
    std::optional<WordStyleRule> rule = parse_word_style_rule(entry);
    if (!rule) return {};
    rules.push_back(std::move(*rule));
  }
  return rules;
}

// The weight passes through the same lookup as the word weights in resolve_caption_word_styles, so
// the two can be compared for equality.
std::uint32_t caption_base_font_weight(const json::Value& style) {
  const double w = std::clamp(sv::number(style, "fontWeight").value_or(600.0), 100.0, 900.0);
  return nearest_builtin_font_weight(style, hundreds(w));
}

// nullopt means that the style asks for no word styling. Otherwise the result has one entry per
// word, in the order of words.
std::optional<std::vector<WordStyle>> resolve_caption_word_styles(const json::Value& style,
                                                                  const std::optional<std::string>& cue_id,
                                                                  const std::vector<std::string>& words) {
  const std::vector<WordStyleRule> rules = collect_caption_word_styles(style);
  if (rules.empty() && !has_emphasis_mode(style)) return std::nullopt;
  std::vector<std::string> norms;
  norms.reserve(words.size());
  for (const std::string& w : words) norms.push_back(normalize_caption_word(w));
  const std::vector<bool> flags = emphasis_flags(style, norms);
  const WordStyle emphasis = emphasis_style(style);
  WordStyle base;
  base.weight = caption_base_font_weight(style);
  std::vector<WordStyle> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Rules are laid over the emphasis or the base, so a rule can still recolour or resize an
    // emphasized word.
    WordStyle s = flags[i] ? emphasis : base;
    for (const WordStyleRule& rule : rules) {
      if (rule_applies(rule, cue_id, i, norms[i])) apply_rule(rule, s);
    }
    // Comes after the rules, because the emphasis or a rule may have replaced the weight that was
    // already looked up for the base.
    s.weight = nearest_builtin_font_weight(style, s.weight);
    out.push_back(std::move(s));
  }
  return out;
}

// Wraps one word in an opening and a closing override block. The index advances on each call, even
// for a word that stays plain, so no word may be skipped or formatted twice.
std::string format_caption_word_run(CaptionRunContext& c, std::string_view word) {
  const std::size_t i = c.running_index++;
  const bool active = c.active_word && *c.active_word == i;
  const bool other = c.isolated_word && *c.isolated_word != i;
  // Karaoke keeps started words lit: with started_words at 3 these are indexes 0, 1 and 2. Other
  // animations light the active word alone.
  const bool highlighted =
      c.word_animation == "none" ? false : (c.word_animation == "karaoke" ? i < c.started_words : active);
  // A word past the end of word_styles is formatted without a style.
  const WordStyle* style = c.word_styles != nullptr && i < c.word_styles->size() ? &(*c.word_styles)[i] : nullptr;

  std::string open_size, close_size;
  // Tags are written just when scale or weight differs from the base. With font size 50 and scale
  // 1.2 the word opens at 60 and closes at 50 with the base bold tag.
  if (style != nullptr && (std::fabs(style->scale - 1) > 1e-9 || style->weight != c.base_weight)) {
    open_size = size_tag(c.font_size * style->scale, "\\b" + std::to_string(style->weight));
    close_size = size_tag(c.font_size, c.base_bold_tag);
  }
  const std::string text = escape_ass_text(style != nullptr && style->uppercase ? caption_upper(word) : word);
  std::optional<std::string> colour;
  // The highlight takes precedence over the word's own colour.
  if (highlighted) colour = c.active_color;
  else if (style != nullptr && style->color) colour = ass_colour(json::Value(*style->color), "#ffffff");

  std::string open = open_size, close = close_size;
  switch (c.variant) {
    case CaptionVariant::Main:
    case CaptionVariant::Shadow:
      if (c.variant == CaptionVariant::Main && (other || (active && c.variant_flag))) {
        // A hidden word keeps its text and size tags, so it still takes up its width and the
        // layers stay aligned. FF is fully transparent and 00 opaque.
        open = "\\alpha&HFF&" + open_size;
        close = "\\alpha&H00&" + close_size;
      } else if (c.variant == CaptionVariant::Shadow && other) {
        // Here just the shadow's alpha is switched, and the close puts back the layer's own value
        // instead of 00.
        open = "\\4a&HFF&" + open_size;
        close = "\\4a&H" + hex_byte(c.shadow_alpha) + "&" + close_size;
      } else if (colour) {
        open = "\\1c&H" + *colour + "&" + open_size;
        close = "\\1c&H" + c.text_color + "&" + close_size;
      }
      break;
    case CaptionVariant::PopOverlay:
      if (active) {
        const std::string p = pop_percent(word);
        // variant_flag selects growth in both directions; without it the word grows in height
        // alone. The word reaches full size 60 ms after the event starts and is back at 100
        // percent at 120 ms.
        const std::string grow = c.variant_flag ? "\\fscx" + p + "\\fscy" + p : "\\fscy" + p;
        const std::string restore = c.variant_flag ? "\\fscx100\\fscy100" : "\\fscy100";
        return "{\\alpha&H00&\\1c&H" + c.active_color + "&" + open_size + "\\fscx100\\fscy100\\t(0,60," + grow +
               ")\\t(60,120," + restore + ")}" + text + "{\\alpha&HFF&" + close_size + "\\fscx100\\fscy100}";
      }
      break;
    case CaptionVariant::WordBackgrounds:
      if (style != nullptr && style->background && !other) {
        const std::uint8_t b = alpha_of_opacity(style->backgroundOpacity);
        // Fill and shadow are made transparent and just the border shows, in the background
        // colour. Its width is 15 percent of the scaled size: 50 at scale 1.2 gives 9. The close
        // needs only to hide what follows, since the next word with a background sets its own
        // colour and border.
        open = "\\1a&HFF&\\3a&H" + hex_byte(b) + "&\\4a&HFF&\\3c&H" +
               ass_colour(json::Value(*style->background), "#000000") + "&\\bord" +
               fixed3(c.font_size * style->scale * 0.15) + open_size;
        close = "\\alpha&HFF&" + close_size;
      }
      break;
    case CaptionVariant::Plain: break;
  }
  // A word without tags is returned bare, so no empty braces get into the text.
  if (open.empty() && close.empty()) return text;
  return "{" + open + "}" + text + "{" + close + "}";
}

// Joins the words with one space, placed after the closing block so that it has the restored state
// and not the word's.
std::string format_caption_line_runs(CaptionRunContext& c, std::string_view line) {
  std::string out;
  bool first = true;
  for (const std::string& word : split_caption_words(line)) {
    if (!first) out += ' ';
    first = false;
    out += format_caption_word_run(c, word);
  }
  return out;
}

// Resets running_index first, so the same context can be used again for another variant. The index
// runs on across lines and does not restart at each one.
std::string format_caption_text_variant(CaptionRunContext& c, std::string_view display_text) {
  c.running_index = c.first_word_index;
  std::string out;
  // These two layers start fully transparent, so a word that gets no tags stays hidden but still
  // holds its place.
  if (c.variant == CaptionVariant::PopOverlay || c.variant == CaptionVariant::WordBackgrounds) out = "{\\alpha&HFF&}";
  bool first = true;
  for (std::string_view line : split_caption_lines(display_text)) {
    if (!first) out += "\\N";
    first = false;
    out += format_caption_line_runs(c, line);
  }
  return out;
}

}  // namespace vexlo::nle::captions
