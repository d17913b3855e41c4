/*
 * Scores how far a text repeats itself, from lowercased words, as the larger of two counts divided
 * by the number of words.
 */
#include <unicode/unistr.h>

#include <set>
#include <vector>

#include "vexlo/nle/speech/mixed/candidate.h"
#include "vexlo/nle/speech/words/whisper_words.h"

namespace vexlo::nle::speech::mixed {

double transcript_repetition_ratio(std::string_view text) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower().toUTF8String(lowered);
  // collapse_whitespace splits at Unicode white space and keeps the pieces.
  const std::string joined = speech::words::collapse_whitespace(lowered);
  // The views point into `joined`, which must stay unchanged while they are used.
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < joined.size();) {
    std::size_t j = joined.find(' ', i);
    if (j == std::string::npos) j = joined.size();
    words.emplace_back(joined.data() + i, j - i);
    i = j + 1;
  }
  const std::size_t n = words.size();
  // Up to three words score zero, so a short "no no no" is not counted as repetition.
  if (n <= 3) return 0.0;
  std::size_t adjacent = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) adjacent += words[i] == words[i + 1];
  std::size_t repeated = 0;
  std::set<std::vector<std::string_view>> seen;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    std::vector<std::string_view> run{words[i], words[i + 1], words[i + 2]};
    if (!seen.insert(std::move(run)).second) ++repeated;
  }
  // "a a a a" has 3 equal neighbours and 1 repeated triple, giving 3/4. "a b c a b c" has no equal
  // neighbours but repeats one triple, giving 1/6.
  return static_cast<double>(std::max(adjacent, repeated)) / static_cast<double>(n);
}

}  // namespace vexlo::nle::speech::mixed
