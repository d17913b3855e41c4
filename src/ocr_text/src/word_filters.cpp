/*
 * Trims and filters single recognised tokens; the UTF-8 overloads decode and hand over to the
 * UTF-32 ones, so each rule exists once.
 */
#include "vexlo/ocr/text/word_filters.h"

#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {

std::optional<std::u32string> trim_token_to_alphanumeric(std::u32string_view token) {
  const auto core = trim_to_alnum(token);
  if (core.empty()) return std::nullopt;
  return unicode_lower(core);
}

std::optional<std::string> trim_token_to_alphanumeric(std::string_view token) {
  auto trimmed = trim_token_to_alphanumeric(std::u32string_view(to_u32(token)));
  if (!trimmed) return std::nullopt;
  return to_utf8(*trimmed);
}

bool is_not_single_letter_token(std::u32string_view token) {
  const auto core = trim_to_alnum(token);
  // A token with no alphanumeric core passes, as does a lone digit; "(a)" is rejected because its
  // core is one letter.
  return !(core.size() == 1 && is_latin_letter(core[0]));
}

bool is_not_single_letter_token(std::string_view token) {
  return is_not_single_letter_token(std::u32string_view(to_u32(token)));
}

std::optional<OcrWordCandidate> ocr_word_candidate(std::string_view word, const OcrWordLine& line) {
  // This counts bytes, so it needs at least four: "key" is refused, "item" goes on to the letter
  // test.
  if (word.size() <= 3) return std::nullopt;
  for (char c : word) {
    if (!is_latin_letter(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return OcrWordCandidate{std::string(word), line.index, line.height, line.confidence};
}

}  // namespace vexlo::ocr
