/*
 * Puts the look-alike letters of one word into a single script and appends the word to the output.
 * detect_ocr_alphabet counts the word's Latin and Cyrillic letters, tries whole-word conversions
 * first, and falls back to mapping letter by letter. The choice rests on the letter totals in the
 * context, the alphabet setting and the vocabulary. Each path writes as many characters as the
 * word had.
 */
#include "vexlo/ocr/text/ocr_alphabet.h"

#include <algorithm>
#include <limits>

#include "vexlo/ocr/text/text_chars.h"
#include "vexlo/ocr/text/vocabulary.h"

namespace vexlo::ocr {
namespace {

// Saturates instead of wrapping, so a huge total cannot turn into a small product and pass the
// ratio tests below.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// The lenient table leaves b, i and m alone: as Cyrillic в, і and т they are
// wrong more often than right.
std::optional<char32_t> lenient_latin_to_cyrillic(char32_t c) {
  if (c == U'b' || c == U'i' || c == U'm') return std::nullopt;
  return latin_to_cyrillic_lookalike(c);
}

// Every character mapped by `map`, or none when one has no mapping.
template <class Map>
std::optional<std::u32string> mapped_form(std::u32string_view word, Map map) {
  // One character without a mapping rejects the whole word. Digits are in neither look-alike
  // table, so a word with a digit is left to the letter-by-letter step.
  std::u32string out;
  for (char32_t c : word) {
    auto m = map(c);
    if (!m) return std::nullopt;
    out.push_back(*m);
  }
  return out;
}

enum class Direction { None, ToLatin, ToCyrillic };

}  // namespace

std::optional<char32_t> latin_to_cyrillic_lookalike(char32_t c) {
  switch (c) {
    case U'A': return 0x0410; case U'B': return 0x0412; case U'C': return 0x0421; case U'E': return 0x0415;
    case U'H': return 0x041D; case U'K': return 0x041A; case U'M': return 0x041C; case U'O': return 0x041E;
    case U'P': return 0x0420; case U'T': return 0x0422; case U'X': return 0x0425; case U'Y': return 0x0423;
    case U'a': return 0x0430; case U'b': return 0x0432; case U'c': return 0x0441; case U'e': return 0x0435;
    case U'i': return 0x0456; case U'm': return 0x0442; case U'o': return 0x043E; case U'p': return 0x0440;
    case U'x': return 0x0445; case U'y': return 0x0443;
    default: return std::nullopt;
  }
}

// Not the inverse of the table above: m becomes 0x0442 there, while here 0x043C gives m and 0x0442
// has no entry. Converting there and back can therefore change a word.
std::optional<char32_t> cyrillic_to_latin_lookalike(char32_t c) {
  switch (c) {
    case 0x0410: return U'A'; case 0x0411: return U'D'; case 0x0412: return U'B'; case 0x0415: return U'E';
    case 0x041A: return U'K'; case 0x041C: return U'M'; case 0x041D: return U'H'; case 0x041E: return U'O';
    case 0x0420: return U'P'; case 0x0421: return U'C'; case 0x0422: return U'T'; case 0x0423: return U'Y';
    case 0x0425: return U'X'; case 0x0430: return U'a'; case 0x0435: return U'e'; case 0x043C: return U'm';
    case 0x043D: return U'n'; case 0x043E: return U'o'; case 0x0440: return U'p'; case 0x0441: return U'c';
    case 0x0443: return U'y'; case 0x0445: return U'x';
    default: return std::nullopt;
  }
}

void detect_ocr_alphabet(const OcrAlphabetContext& ctx, std::u32string& word, std::u32string& output) {
  if (word.empty()) return;
  std::uint64_t i = 0, j = 0;
  for (char32_t c : word) {
    if (is_latin_letter(c)) ++i;
    if (is_cyrillic_letter(c)) ++j;
  }
  const auto finish = [&](std::u32string_view text) {
    // The text may be a view of word itself, so it must be appended before word is cleared.
    output += text;
    word.clear();
  };
  if (i == 0 && j == 0) return finish(word);

  if (j > 0) {
    auto strict_latin = mapped_form(word, [](char32_t c) -> std::optional<char32_t> {
      if (is_latin_letter(c)) return c;
      return cyrillic_to_latin_lookalike(c);
    });
    // Runs before the alphabet setting is looked at, so a listed English word wins under any
    // setting: Cyrillic "Сору" maps to "Copy" and is replaced if "copy" is in the vocabulary.
    if (strict_latin && is_vocabulary_word(std::u32string_view(unicode_lower(*strict_latin)))) {
      return finish(*strict_latin);
    }
  } else if (ctx.cyrillicTotal > 11 && i > 2 && ctx.cyrillicTotal >= sat_mul(2, ctx.latinTotal)) {
    // A purely Latin word of three letters or more turns Cyrillic when the context has at least 12
    // Cyrillic letters and twice as many as Latin ones. Every letter must map: "CAT" can convert,
    // "CAR" cannot because R has no look-alike.
    if (auto strict_cyrillic = mapped_form(word, latin_to_cyrillic_lookalike)) return finish(*strict_cyrillic);
  }

  // With 24 Latin letters, up to 4 Cyrillic ones still count as Latin dominance; 5 need 30.
  const bool latin_dominant =
      ctx.latinTotal >= 24 && ctx.latinTotal >= std::max<std::uint64_t>(6, sat_mul(6, ctx.cyrillicTotal));

  if (i == 0 && j >= 2) {
    bool convert = false;
    bool keep = false;
    if (ctx.alphabet == "auto") {
      convert = latin_dominant ||
                (ctx.latinTotal >= std::max<std::uint64_t>(4, ctx.cyrillicTotal) && ctx.lineAllCaps);
    } else if (ctx.alphabet == "english") {
      convert = true;
    } else if (ctx.alphabet.size() == 7) {
      // "english" also has seven letters, so its test has to stay before this length test.
      keep = true;
    }
    if (keep) return finish(word);
    if (convert) {
      // If a letter has no look-alike the word falls through: under "auto" it stays unchanged,
      // under "english" the last loop maps the letters it can.
      if (auto latin = mapped_form(word, cyrillic_to_latin_lookalike)) {
        if (ctx.lineAllCaps) {
          // The table keeps case, so lower-case readings are raised to match a line in capitals.
          for (char32_t& c : *latin) {
            if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
          }
        }
        return finish(*latin);
      }
    }
  }

  Direction direction = Direction::None;
  if (ctx.alphabet == "auto") {
    if (i > 0 && j > 0) {
      // Latin is tested first and wins when both sides qualify. Three Latin letters and one
      // Cyrillic give 3 >= 2 and go to Latin; two of each, with neither total three times the
      // other, leave the word mixed.
      const bool prefer_latin =
          i >= sat_mul(2, j) || ctx.latinTotal >= std::max<std::uint64_t>(3, sat_mul(3, ctx.cyrillicTotal));
      const bool prefer_cyrillic =
          j >= sat_mul(2, i) || ctx.cyrillicTotal >= std::max<std::uint64_t>(3, sat_mul(3, ctx.latinTotal));
      direction = prefer_latin ? Direction::ToLatin : prefer_cyrillic ? Direction::ToCyrillic : Direction::None;
    }
  } else if (ctx.alphabet == "english") {
    direction = Direction::ToLatin;
  } else if (ctx.alphabet == "cyrillic") {
    direction = Direction::ToCyrillic;
  }
  std::u32string lenient;
  for (char32_t c : word) {
    std::optional<char32_t> m;
    if (direction == Direction::ToLatin) m = cyrillic_to_latin_lookalike(c);
    if (direction == Direction::ToCyrillic) m = lenient_latin_to_cyrillic(c);
    lenient.push_back(m.value_or(c));
  }
  finish(lenient);
}

}  // namespace vexlo::ocr
