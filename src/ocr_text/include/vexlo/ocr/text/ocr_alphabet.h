#pragma once
// Moving Latin and Cyrillic look-alike letters of a recognised word into the
// script that the whole text and the user's alphabet setting call for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::ocr {

// Facts about the whole recognised text that every word's decision uses.
struct OcrAlphabetContext {
  std::string_view alphabet;   // the `ocrAlphabet` setting: "auto", "english", "cyrillic"
  std::uint64_t latinTotal = 0;     // ASCII letters of the whole text
  std::uint64_t cyrillicTotal = 0;  // characters U+0400..U+052F of the whole text
  bool lineAllCaps = false;
};

// Appends the corrected `word` to `output` and empties `word`.
void detect_ocr_alphabet(const OcrAlphabetContext& context, std::u32string& word, std::u32string& output);

// The Cyrillic letter a Latin letter is taken for (22 rows), and the reverse
// table used when a word goes to Latin.
std::optional<char32_t> latin_to_cyrillic_lookalike(char32_t c);
std::optional<char32_t> cyrillic_to_latin_lookalike(char32_t c);

}  // namespace vexlo::ocr
