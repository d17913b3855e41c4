#pragma once
// Word filters used when readings are compared word by word.

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::ocr {

// The token without leading and trailing non-alphanumeric characters,
// lower-cased; none when nothing is left.
std::optional<std::u32string> trim_token_to_alphanumeric(std::u32string_view token);
std::optional<std::string> trim_token_to_alphanumeric(std::string_view token);

// False exactly when the trimmed token is one ASCII letter.
bool is_not_single_letter_token(std::u32string_view token);
bool is_not_single_letter_token(std::string_view token);

// The facts of the recognised line a word came from: its index and the two
// scores that candidates are compared by (box height between lines, the
// recognition confidence against a fixed floor).
struct OcrWordLine {
  std::size_t index = 0;
  float height = 0;
  float confidence = 0;
};

struct OcrWordCandidate {
  std::string word;
  std::size_t line = 0;
  float height = 0;
  float confidence = 0;
};

// Longer than 3 bytes and ASCII letters only; otherwise none.
std::optional<OcrWordCandidate> ocr_word_candidate(std::string_view word, const OcrWordLine& line);

}  // namespace vexlo::ocr
