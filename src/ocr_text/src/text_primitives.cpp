/*
 * Cleans up, compares and scores recognised text, using a small vocabulary as the yardstick.
 * score_text_block takes the lower-case words from normalized_words and counts the known ones, the
 * near misses or glued ones, and those mixing scripts; weighted_block_score then averages such
 * scores by text length. Correction and splitting only propose a spelling, while
 * replace_word_token puts one into a text. The spacing functions work separately, one line at a
 * time. No function keeps state between calls; the vocabulary set is all they share.
 */
#include "vexlo/ocr/text/text_primitives.h"

#include <algorithm>
#include <cmath>

#include "line_map.h"
#include "vexlo/ocr/text/text_chars.h"
#include "vexlo/ocr/text/vocabulary.h"
#include "vexlo/ocr/text/word_filters.h"

namespace vexlo::ocr {
namespace {

std::u32string alnum_lower(std::string_view text) {
  std::u32string kept;
  for (char32_t c : to_u32(text)) {
    if (is_ocr_alnum(c)) kept.push_back(c);
  }
  return unicode_lower(kept);
}

bool all_ascii(std::string_view s) {
  // Where char is signed, the bytes of a multi-byte character are negative and would pass the
  // comparison without this cast.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool all_ascii_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_latin_letter(static_cast<unsigned char>(c)); });
}

std::string join_tokens(const std::vector<std::u32string>& tokens) {
  std::u32string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) out.push_back(U' ');
    out += tokens[i];
  }
  return to_utf8(out);
}

// A word that reads as two vocabulary words glued, one of them possibly a
// near miss.
bool looks_glued(std::string_view word) {
  if (word.size() < 7 || !all_ascii_letters(word)) return false;
  // Leaves at least two letters on the left and three on the right. "bosslevek" matches at k = 4:
  // "boss" is an entry and "levek" is one edit from "level".
  for (std::size_t k = 2; k + 3 <= word.size(); ++k) {
    const auto left = word.substr(0, k), right = word.substr(k);
    const bool lv = is_vocabulary_word(left), rv = is_vocabulary_word(right);
    if (lv && (rv || vocabulary_correction(right))) return true;
    if (rv && (lv || vocabulary_correction(left))) return true;
  }
  return false;
}

}  // namespace

unsigned char_edit_distance(std::u32string_view a, std::u32string_view b) {
  if (a.empty()) return static_cast<unsigned>(b.size());
  if (b.empty()) return static_cast<unsigned>(a.size());
  std::vector<unsigned> prev(b.size() + 1), cur(b.size() + 1);
  // Row for an empty prefix of a: reaching the first j characters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<unsigned>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<unsigned>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const unsigned sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    // Two rows are enough because a cell looks only at its own row and the one above. After the
    // swap prev is the finished row, hence the return from prev, and the next pass overwrites cur
    // from index 0.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

unsigned char_edit_distance(std::string_view a, std::string_view b) {
  // The decoded strings are temporaries that live until the end of this full expression, so both
  // views stay valid during the call.
  return char_edit_distance(std::u32string_view(to_u32(a)), std::u32string_view(to_u32(b)));
}

bool texts_similar(std::string_view a, std::string_view b) {
  const auto ka = alnum_lower(a), kb = alnum_lower(b);
  const std::size_t ca = ka.size(), cb = kb.size();
  // Very short keys would be contained in almost anything, so two characters or fewer never match,
  // not even when equal. This also keeps an empty key out of the find calls, where it would match
  // everything.
  if (std::min(ca, cb) <= 2) return false;
  if (ka.find(kb) != std::u32string::npos || kb.find(ka) != std::u32string::npos) return true;
  const std::size_t diff = ca > cb ? ca - cb : cb - ca;
  // Equal keys have already matched by containment, so this accepts exactly one edit, as between
  // "level" and "levek".
  if (diff < 2) return char_edit_distance(ka, kb) < 2;
  return false;
}

std::vector<std::string> normalized_words(std::string_view text) {
  std::vector<std::string> words;
  const auto u = to_u32(text);
  for (auto token : whitespace_tokens(u)) {
    if (auto word = trim_token_to_alphanumeric(token)) words.push_back(to_utf8(*word));
  }
  return words;
}

// Returns the single entry exactly one edit away, or nothing when the word is short, already
// known, not all letters, or close to several entries. Entries are lower case and the comparison
// is case-sensitive, so a capital counts as an edit.
std::optional<std::string> vocabulary_correction(std::string_view word) {
  const auto chars = to_u32(word);
  const std::size_t n = chars.size();
  if (n <= 3) return std::nullopt;
  // Four-letter words have many chance neighbours, so only a doubled first consonant is
  // considered: "kkey" goes on to match "key", while "itex" stops here although "item" is one edit
  // away.
  if (n == 4) {
    const auto lower = [](char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; };
    const char32_t first = lower(chars[0]);
    if (!is_latin_letter(chars[0]) || first != lower(chars[1])) return std::nullopt;
    if (first == U'a' || first == U'e' || first == U'i' || first == U'o' || first == U'u') return std::nullopt;
  }
  if (is_vocabulary_word(word)) return std::nullopt;
  if (!std::all_of(chars.begin(), chars.end(), is_ocr_letter)) return std::nullopt;
  std::optional<std::string> found;
  for (std::string_view entry : ocr_vocabulary()) {
    const std::size_t m = entry.size();  // entries are ASCII: bytes are characters
    const std::size_t diff = m > n ? m - n : n - m;
    // Each edit changes the length by at most one, so these entries cannot be at distance 1 and
    // the costlier comparison is skipped.
    if (diff >= 2) continue;
    const std::u32string e(entry.begin(), entry.end());
    if (char_edit_distance(std::u32string_view(chars), std::u32string_view(e)) != 1) continue;
    // "stacky" is one edit from both "stack" and "stacks", so neither is chosen. Stopping at the
    // second hit also makes the result independent of the set's iteration order.
    if (found) return std::nullopt;  // ambiguous
    found = std::string(entry);
  }
  return found;
}

std::optional<std::pair<std::string, std::string>> split_glued_vocabulary_word(std::string_view word) {
  // With ASCII only, every byte offset is a character boundary, so substr below cannot cut a
  // character in half.
  if (word.size() < 6 || !all_ascii(word) || is_vocabulary_word(word)) return std::nullopt;
  for (std::size_t k = 2; k + 2 < word.size(); ++k) {
    const auto left = word.substr(0, k), right = word.substr(k);
    const bool lv = is_vocabulary_word(left), rv = is_vocabulary_word(right);
    if (!lv && !rv) continue;
    // At least one half is an exact entry here; the other may be corrected, but never when it has
    // three letters or fewer. The first cut that works wins: "bosslevek" gives "boss level" at k =
    // 4.
    const auto l = lv ? std::optional<std::string>(std::string(left)) : vocabulary_correction(left);
    const auto r = rv ? std::optional<std::string>(std::string(right)) : vocabulary_correction(right);
    if (l && r) return std::pair{std::string(word), *l + " " + *r};
  }
  return std::nullopt;
}

// Replaces every token whose trimmed, lower-cased core equals from, so from must itself be lower
// case. Punctuation around the core survives: with "stak" and "stack", "(Stak)" becomes "(Stack)".
// Tokens are rejoined with single spaces, so the original white space is not kept.
std::string replace_word_token(std::string_view text, std::string_view from, std::string_view to) {
  const auto u = to_u32(text);
  std::vector<std::u32string> tokens;
  for (auto token : whitespace_tokens(u)) {
    auto core = trim_to_alnum(token);
    if (core.empty()) core = token;  // no alphanumeric character: its own core
    // The core is a view into the token, so the pointer difference is the length of the leading
    // punctuation. A core that pointed to other storage would make this meaningless.
    const std::size_t prefix = static_cast<std::size_t>(core.data() - token.data());
    const std::size_t suffix_at = prefix + core.size();
    if (to_utf8(unicode_lower(core)) == from) {
      std::string replacement(to);
      // Only the first letter's case carries over, and only within ASCII: "STAK" also becomes
      // "Stack".
      if (core[0] >= U'A' && core[0] <= U'Z' && !replacement.empty() && replacement[0] >= 'a' &&
          replacement[0] <= 'z') {
        replacement[0] = static_cast<char>(replacement[0] - 'a' + 'A');
      }
      std::u32string rebuilt(token.substr(0, prefix));
      rebuilt += to_u32(replacement);
      rebuilt += token.substr(suffix_at);
      tokens.push_back(std::move(rebuilt));
    } else {
      tokens.emplace_back(token);
    }
  }
  return join_tokens(tokens);
}

std::string fix_leading_zero_words(std::string_view text) {
  const auto u = to_u32(text);
  std::vector<std::u32string> tokens;
  for (auto token : whitespace_tokens(u)) {
    std::u32string t(token);
    // "0pen" becomes "Open"; "0k" is too short, and "0x1f" keeps its zero because a digit follows.
    // Trailing punctuation also prevents the change, since the whole token is tested.
    if (t.size() >= 3 && t[0] == U'0' &&
        std::all_of(t.begin() + 1, t.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; })) {
      t[0] = U'O';
    }
    tokens.push_back(std::move(t));
  }
  return join_tokens(tokens);
}

float score_text_block(const OcrTextBlock& block) {
  const auto words = normalized_words(block.text);
  const std::size_t n = words.size();
  std::size_t v = 0, g = 0, m = 0;
  for (const auto& w : words) {
    const bool vocab = is_vocabulary_word(w);
    if (vocab) ++v;
    // Near misses and glued words share one count, so a word is penalised once even if it is both.
    if (!vocab && (vocabulary_correction(w) || looks_glued(w))) ++g;
    bool latin = false, cyrillic = false;
    for (char32_t c : to_u32(w)) {
      latin = latin || is_latin_letter(c);
      cyrillic = cyrillic || is_cyrillic_any(c);
    }
    if (latin && cyrillic) ++m;
  }
  std::size_t alnum = 0;
  for (char32_t c : to_u32(block.text)) {
    if (is_ocr_alnum(c)) ++alnum;
  }
  const float p = alnum <= 1 ? 0.1f : 0.0f;
  const float vocab_term = n == 0 ? 0.0f : static_cast<float>(v) / static_cast<float>(n) * 0.045f;
  // For "open game" at confidence 0.9 this gives 0.945, both words being known; "openitem" gives
  // 0.865, one glued word costing 0.035. The result is not clamped and can leave the range 0 to 1.
  return vocab_term + block.confidence - 0.035f * static_cast<float>(g) - 0.1f * static_cast<float>(m) - p;
}

float weighted_block_score(const std::vector<OcrTextBlock>& blocks) {
  if (blocks.empty()) return -0.0f;
  // Negative zero is the exact identity of float addition: starting from +0.0 would turn a sum of
  // -0.0 into +0.0.
  float sum = -0.0f;
  std::size_t total = 0;
  for (const auto& block : blocks) {
    const std::size_t chars = char_count(block.text);
    total += chars;
    sum += score_text_block(block) * static_cast<float>(std::max<std::size_t>(chars, 1));
  }
  return sum / static_cast<float>(std::max<std::size_t>(total, 1));
}

bool needs_space_between(std::string_view left, std::string_view right) {
  if (left.empty() || right.empty()) return false;
  const auto l = to_u32(left), r = to_u32(right);
  if (is_opening_bracket_or_quote(l.back())) return false;
  if (is_closing_punctuation(r.front())) return false;
  return true;
}

std::u32string normalize_line_spacing(std::u32string_view line) {
  std::u32string out;
  bool pending = false;
  for (char32_t c : line) {
    if (is_ocr_whitespace(c)) {
      if (!out.empty()) pending = true;
      continue;
    }
    // Full-width punctuation is folded before the spacing tests, so they see the ASCII form.
    switch (c) {
      case 0xFF01: c = U'!'; break;
      case 0xFF08: c = U'('; break;
      case 0xFF09: c = U')'; break;
      case 0xFF0C: c = U','; break;
      case 0xFF0E: c = U'.'; break;
      case 0xFF1A: c = U':'; break;
      case 0xFF1B: c = U';'; break;
      case 0xFF1F: c = U'?'; break;
      default: break;
    }
    if (pending) {
      const bool joins_left = c == U'\'' || c == U'-' || c == 0x2011 || c == 0x2019 || is_closing_punctuation(c);
      // pending is set only once out has a character, so back() is valid here. For the same reason
      // leading white space vanishes, and trailing white space is never written because no
      // character follows it.
      const char32_t last = out.back();
      const bool joins_right = last == U'\'' || last == U'(' || last == U'-' || last == U'[' || last == U'{' ||
                               last == 0x00AB || last == 0x2011 || last == 0x2019 || last == 0x201C ||
                               last == 0x201E;
      // One joining side is enough to drop the space: "cool - down" becomes "cool-down", the
      // hyphen joining left and then right.
      if (!joins_left && !joins_right) out.push_back(U' ');
    }
    out.push_back(c);
    pending = false;
  }
  return out;
}

std::string normalize_line_spacing(std::string_view line) {
  return to_utf8(normalize_line_spacing(std::u32string_view(to_u32(line))));
}

std::string normalize_text_spacing(std::string_view text) {
  return rewrite_lines(text, [](std::string_view line) { return normalize_line_spacing(line); });
}

}  // namespace vexlo::ocr
