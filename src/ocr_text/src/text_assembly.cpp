/*
 * Builds the final text from recognised blocks and then repairs its letters. assemble_ocr_text
 * groups blocks into lines by vertical position, and build_line_text joins each line from left to
 * right, using the image to restore spaces and the box positions to remove text read twice.
 * fix_text_alphabet runs afterwards on the finished string: it counts Latin and Cyrillic letters
 * over the whole text and passes the counts to the fix of each line. Blocks are handled through
 * pointers into the caller's vector, which must not change meanwhile.
 */
#include "vexlo/ocr/text/text_assembly.h"

#include <algorithm>
#include <cmath>

#include "line_map.h"
#include "vexlo/ocr/text/glued_words.h"
#include "vexlo/ocr/text/ocr_alphabet.h"
#include "vexlo/ocr/text/text_chars.h"
#include "vexlo/ocr/text/text_primitives.h"
#include "vexlo/ocr/text/word_gaps.h"

namespace vexlo::ocr {
namespace {

// Total order on floats (NaN last), as the sorts need a strict weak order.
bool float_less(float a, float b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return !na && nb;
  return a < b;
}

// Accepts a block that shares at least 40% of the smaller height with the line, or whose centre
// lies near the line's. For a line from 100 to 120 and a block 20 high, y = 110 overlaps by 10 and
// fits; y = 115 overlaps by 5 with centres 15 apart and does not. A block of zero height has no
// overlap, so its centre decides.
bool line_fits(const TextLine& line, float y, float h) {
  const float t = line.top, u = line.bottom;
  const float overlap = std::min(u, y + h) - std::max(t, y);
  if (overlap >= std::max(std::min(u - t, h), 1.0f) * 0.4f) return true;
  const float e = y + h * 0.5f;
  return std::fabs((t + u) * 0.5f - e) <= std::max(u - t, h) * 0.42f;
}

// The span [begin, end) of the last alphanumeric run of `text`.
std::optional<std::pair<std::size_t, std::size_t>> last_word(const std::u32string& text) {
  std::size_t end = text.size();
  while (end > 0 && !is_ocr_alnum(text[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && is_ocr_alnum(text[begin - 1])) --begin;
  return std::pair{begin, end};
}

// Counterpart of last_word for the start of a text: "- ab c" gives [2, 4). Nothing is returned
// when there is no letter or digit.
std::optional<std::pair<std::size_t, std::size_t>> first_word(const std::u32string& text) {
  std::size_t begin = 0;
  while (begin < text.size() && !is_ocr_alnum(text[begin])) ++begin;
  if (begin == text.size()) return std::nullopt;
  std::size_t end = begin;
  while (end < text.size() && is_ocr_alnum(text[end])) ++end;
  return std::pair{begin, end};
}

std::u32string trim_start_ws(std::u32string s) {
  std::size_t b = 0;
  while (b < s.size() && is_ocr_whitespace(s[b])) ++b;
  return s.substr(b);
}

}  // namespace

// Removes a word that two overlapping boxes both read. It may shorten `line` in place and returns
// what is left to append, possibly nothing. Boxes that do not overlap are left alone, so a
// genuinely repeated word survives.
std::string merge_overlapping_texts(std::string& line, std::string_view next_text, const OcrTextBlock& previous,
                                    const OcrTextBlock& next) {
  const float reach = previous.x + previous.width - next.x;
  // The boxes must overlap by 8% of the smaller height and at least one pixel: heights 20 and 30
  // need 1.6. Slight contact between neighbouring words is not enough.
  if (!(reach >= std::max(0.08f * std::min(previous.height, next.height), 1.0f))) return std::string(next_text);
  std::u32string l = to_u32(line), t = to_u32(next_text);
  const auto lw = last_word(l);
  if (!lw) return std::string(next_text);
  const auto fw = first_word(t);
  if (!fw) return std::string(next_text);
  // The lower-case copies serve for comparison alone. Lower-casing can change the length, so the
  // erasures use positions in the original strings.
  const std::u32string a = unicode_lower(std::u32string_view(l).substr(lw->first, lw->second - lw->first));
  const std::u32string b = unicode_lower(std::u32string_view(t).substr(fw->first, fw->second - fw->first));
  const auto drop_first = [&] {
    t.erase(fw->first, fw->second - fw->first);
    return to_utf8(trim_start_ws(t));
  };
  if (a == b) return drop_first();
  // A short fragment at the end of the line gives way to the full word: "Fi" followed by "File
  // menu" drops "Fi". The spaces before it go too, so the caller decides afresh whether one is
  // needed. The limit of four characters protects longer words that happen to be a prefix.
  if (a.size() <= 4 && b.starts_with(a)) {
    l.erase(lw->first, lw->second - lw->first);
    while (!l.empty() && is_ocr_whitespace(l.back())) l.pop_back();
    line = to_utf8(l);
    return std::string(next_text);
  }
  // The reverse case: the next block starts with a short piece of the word already in the line, so
  // that piece is dropped.
  if (b.size() <= 4 && a.starts_with(b)) return drop_first();
  return std::string(next_text);
}

std::optional<std::string> build_line_text(const OcrRgbaImage& image, const TextLine& line) {
  // Copies the list of pointers, so sorting by x leaves the line itself as it was.
  auto blocks = line.blocks;
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const OcrTextBlock* a, const OcrTextBlock* b) { return float_less(a->x, b->x); });
  std::string text;
  const OcrTextBlock* previous = nullptr;
  for (const OcrTextBlock* block : blocks) {
    // Word gaps the recogniser doubted come back first; a block that still
    // reads as one run may then be split by its ink alone. The first step
    // earns its place: on bench/ocr_text (seed 20261216) the pipeline's
    // character error rate is 0.0031 with it and 0.0057 without over 60
    // images, 0.0065 and 0.0111 over 200 (dialogs, menu bars, paragraphs).
    const std::u32string raw = to_u32(
        restore_word_spaces(image, block->text, box_of(*block), block->positions, block->space_evidence));
    std::string t = split_glued_words_by_image(image, to_utf8(trim_whitespace(raw)), box_of(*block), block->positions);
    if (t.empty()) continue;
    if (previous) {
      t = merge_overlapping_texts(text, t, *previous, *block);
      // The block held nothing beyond the repeated word. `previous` stays on the block that last
      // gave text, and the next overlap is measured against that one.
      if (t.empty()) continue;
      if (needs_space_between(text, t)) text.push_back(' ');
    }
    text += t;
    previous = block;
  }
  const std::u32string u = to_u32(text);
  const auto trimmed = trim_whitespace(u);
  if (trimmed.empty()) return std::nullopt;
  return to_utf8(trimmed);
}

// Blocks are taken in order of their vertical centre, and each joins the fitting line with the
// nearest centre or opens a new one. Lines grow as blocks join, so this order affects the
// grouping.
std::string assemble_ocr_text(const OcrRgbaImage& image, const std::vector<OcrTextBlock>& blocks,
                              bool preserve_line_breaks) {
  std::vector<const OcrTextBlock*> order;
  for (const auto& b : blocks) order.push_back(&b);
  std::stable_sort(order.begin(), order.end(), [](const OcrTextBlock* a, const OcrTextBlock* b) {
    const float ca = a->y + a->height * 0.5f, cb = b->y + b->height * 0.5f;
    if (float_less(ca, cb)) return true;
    if (float_less(cb, ca)) return false;
    return float_less(a->x, b->x);
  });
  std::vector<TextLine> lines;
  for (const OcrTextBlock* block : order) {
    const float y = block->y, h = block->height, e = y + h * 0.5f;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!line_fits(lines[i], y, h)) continue;
      if (!best) {
        best = i;
        continue;
      }
      const float d = std::fabs((lines[i].top + lines[i].bottom) * 0.5f - e);
      const float best_d = std::fabs((lines[*best].top + lines[*best].bottom) * 0.5f - e);
      // The strict comparison keeps the earlier line when two are equally near.
      if (d < best_d) best = i;
    }
    if (!best) {
      lines.push_back(TextLine{{block}, y, y + h});
      continue;
    }
    auto& line = lines[*best];
    line.blocks.push_back(block);
    // Widening the line to take in the new block also shifts its centre, which the following
    // blocks are measured against.
    line.top = std::min(line.top, y);
    line.bottom = std::max(line.bottom, y + h);
  }
  // Lines were opened in order of block centres, but a tall block joining later can move a top
  // edge upwards, so they are sorted again.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TextLine& a, const TextLine& b) { return float_less(a.top, b.top); });
  std::string joined;
  bool any = false;
  for (const auto& line : lines) {
    auto text = build_line_text(image, line);
    if (!text) continue;
    // The separator depends on text already written, not on the line's index, so lines without
    // text leave no blank line or leading space.
    if (any) joined += preserve_line_breaks ? "\n" : " ";
    joined += *text;
    any = true;
  }
  return normalize_text_spacing(joined);
}

// Passes each run of letters to detect_ocr_alphabet and copies all other characters unchanged. The
// counts come from the whole text, which gives a short line more to go on than its own few
// letters.
std::string fix_line_alphabet(std::string_view line, std::string_view alphabet, std::uint64_t latin_count,
                              std::uint64_t cyrillic_count) {
  const std::u32string chars = to_u32(line);
  // Tests for the absence of ASCII small letters, so digits and letters of other scripts do not
  // prevent it.
  const bool all_caps = chars.size() >= 4 && std::none_of(chars.begin(), chars.end(), [](char32_t c) {
                          return c >= U'a' && c <= U'z';
                        });
  const OcrAlphabetContext context{alphabet, latin_count, cyrillic_count, all_caps};
  std::u32string out, word;
  for (char32_t c : chars) {
    if (is_ocr_letter(c)) {
      word.push_back(c);
      continue;
    }
    // `word` is not cleared here: the call is relied on to append the run to `out` and leave
    // `word` empty for the next one.
    detect_ocr_alphabet(context, word, out);
    out.push_back(c);
  }
  // A line ending in a letter still has its last run pending; without this call it would be lost.
  detect_ocr_alphabet(context, word, out);

  // Code-like tokens (licence keys, level codes) read best in capitals.
  const bool has_space = std::any_of(out.begin(), out.end(), is_ocr_whitespace);
  const bool has_digit = std::any_of(out.begin(), out.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  if (!has_space && out.size() >= 4 && out.size() <= 12 && has_digit) {
    std::size_t latin = 0, capitals = 0;
    for (char32_t c : out) {
      if (is_latin_letter(c)) ++latin;
      if (c >= U'A' && c <= U'Z') ++capitals;
    }
    // One small letter is tolerated: "AB1c" has 3 Latin letters and 2 capitals and becomes "AB1C".
    // "Ab1c", with a single capital, stays, and so does "v2.10" with its single letter.
    if (latin >= 2 && capitals + 1 >= latin) {
      for (char32_t& c : out) {
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      }
    }
  }
  return to_utf8(out);
}

std::string fix_text_alphabet(std::string_view text, std::string_view alphabet) {
  // Both counts must be complete before the first line is rewritten, hence the separate pass.
  std::uint64_t latin = 0, cyrillic = 0;
  for (char32_t c : to_u32(text)) {
    if (is_latin_letter(c)) ++latin;
    if (is_cyrillic_letter(c)) ++cyrillic;
  }
  const std::string out = rewrite_lines(
      text, [&](std::string_view line) { return fix_line_alphabet(line, alphabet, latin, cyrillic); });
  return normalize_text_spacing(out);
}

}  // namespace vexlo::ocr
