#pragma once
// Small text operations that decide between competing readings of one
// selection and clean up the chosen words. Pure functions; none fails.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

// Levenshtein distance over characters.
unsigned char_edit_distance(std::u32string_view a, std::u32string_view b);
unsigned char_edit_distance(std::string_view a, std::string_view b);

// Whether two readings say the same thing.
bool texts_similar(std::string_view a, std::string_view b);

// White-space tokens trimmed to their alphanumeric core and lower-cased;
// tokens without a core are dropped.
std::vector<std::string> normalized_words(std::string_view text);

// The one vocabulary word an all-letter word is a single edit away from.
std::optional<std::string> vocabulary_correction(std::string_view word);

// A glued pair of words, returned as (word, "left right").
std::optional<std::pair<std::string, std::string>> split_glued_vocabulary_word(std::string_view word);

// Replaces every white-space token whose core lower-cases to `from` (already
// lower case) with `to`, keeping the token's surrounding punctuation and an
// initial capital; tokens are re-joined with single spaces.
std::string replace_word_token(std::string_view text, std::string_view from, std::string_view to);

// "0ptions" → "Options": a zero read for a capital O before lower-case letters.
std::string fix_leading_zero_words(std::string_view text);

float score_text_block(const OcrTextBlock& block);
float weighted_block_score(const std::vector<OcrTextBlock>& blocks);

bool needs_space_between(std::string_view left, std::string_view right);
std::string normalize_text_spacing(std::string_view text);
std::string normalize_line_spacing(std::string_view line);
std::u32string normalize_line_spacing(std::u32string_view line);

}  // namespace vexlo::ocr
