#pragma once
// The built-in list of common English interface words. It only ranks
// competing readings and corrects near misses; it never replaces an
// arbitrary word.

#include <string_view>
#include <unordered_set>

namespace vexlo::ocr {

using VocabularySet = std::unordered_set<std::string_view>;

// Adds every word of a one-word-a-line list to `set`: LF or CR LF line ends,
// white space trimmed, empty lines and lines starting with "#" skipped. The
// entries are slices of `text`, which must outlive the set.
void read_vocabulary_word_list(std::string_view text, VocabularySet& set);

// The embedded list, as the program carries it.
std::string_view ocr_vocabulary_text();

// The set built once from the embedded list (thread-safe on first use).
const VocabularySet& ocr_vocabulary();

// Exact, case-sensitive membership; callers pass lower-case words.
bool is_vocabulary_word(std::string_view word);
bool is_vocabulary_word(std::u32string_view word);

}  // namespace vexlo::ocr
