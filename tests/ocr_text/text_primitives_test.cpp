// Vocabulary, word filters, glyph widths and the text primitives that score
// and clean recognised blocks.

#include <gtest/gtest.h>

#include <cmath>

#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/glyph_widths.h"
#include "vexlo/ocr/text/text_primitives.h"
#include "vexlo/ocr/text/vocabulary.h"
#include "vexlo/ocr/text/word_filters.h"

namespace vexlo::ocr {
namespace {

// Sets just the text and confidence; the other fields keep their defaults, so these blocks have no
// meaningful box.
OcrTextBlock block(std::string text, float confidence) {
  OcrTextBlock b;
  b.text = std::move(text);
  b.confidence = confidence;
  return b;
}

TEST(OcrVocabulary, EmbeddedListHasItsWordsAndIsCaseSensitive) {
  // The two sizes pin the embedded list, so adding or removing a word means updating both numbers.
  EXPECT_EQ(ocr_vocabulary_text().size(), 535u);
  EXPECT_EQ(ocr_vocabulary().size(), 46u);
  EXPECT_TRUE(is_vocabulary_word("paused"));
  EXPECT_TRUE(is_vocabulary_word("game"));
  EXPECT_FALSE(is_vocabulary_word("Paused"));
  EXPECT_FALSE(is_vocabulary_word("# Common"));
}

TEST(OcrVocabulary, WordListReading) {
  VocabularySet crlf, lf;
  read_vocabulary_word_list("alpha\r\nbeta\r\n", crlf);
  read_vocabulary_word_list("alpha\nbeta\n", lf);
  EXPECT_EQ(crlf, lf);

  VocabularySet set;
  // The word gamma appears once between blanks and a tab and once bare, yet the set holds it a
  // single time.
  read_vocabulary_word_list("   \n  # note\n  gamma \t\ngamma\ndelta", set);
  EXPECT_EQ(set, (VocabularySet{"gamma", "delta"}));  // blanks and comments add nothing; last line without LF
}

TEST(OcrWordFilters, TrimAndSingleLettersAndCandidates) {
  // Marks come off both ends and the rest is lowercased, Cyrillic included; a token of marks alone
  // leaves nothing.
  EXPECT_EQ(trim_token_to_alphanumeric(std::string_view("«Привет»!")), "привет");
  EXPECT_EQ(trim_token_to_alphanumeric(std::string_view("---")), std::nullopt);
  EXPECT_EQ(trim_token_to_alphanumeric(std::string_view("AB12C")), "ab12c");

  // The comma is ignored, so "a," counts as a single letter. A lone digit passes, and so does a
  // lone é.
  EXPECT_FALSE(is_not_single_letter_token(std::string_view("a,")));
  EXPECT_TRUE(is_not_single_letter_token(std::string_view("7")));
  EXPECT_TRUE(is_not_single_letter_token(std::string_view("é")));
  EXPECT_TRUE(is_not_single_letter_token(std::string_view("ab")));

  // An accepted word carries the index and height of its line. Of the three tried, cafés with its
  // accent and the three-letter cat are refused.
  const OcrWordLine line{3, 20.0f, 0.9f};
  EXPECT_FALSE(ocr_word_candidate("cafés", line));
  const auto c = ocr_word_candidate("word", line);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->line, 3u);
  EXPECT_FLOAT_EQ(c->height, 20.0f);
  EXPECT_FALSE(ocr_word_candidate("cat", line));
}

TEST(OcrGlyphWidths, FactorsAndPixelPlanes) {
  EXPECT_TRUE(ocr_char_width_factors(U"").empty());
  // One factor comes back for each character, in order: with a at 1.0, the apostrophe takes 0.34,
  // I 0.48 and the wide M and W 1.42.
  EXPECT_EQ(ocr_char_width_factors(U"ЖAa’IJMW"),
            (std::vector<float>{1.42f, 1.12f, 1.0f, 0.34f, 0.48f, 0.68f, 1.42f, 1.42f}));
  // Seven bytes make two whole RGB pixels, and the seventh byte is dropped: the reds are 1 and 4,
  // the blues 3 and 6.
  const std::uint8_t seven[] = {1, 2, 3, 4, 5, 6, 7};
  const std::basic_string_view<std::uint8_t> pixels(seven, 7);
  EXPECT_EQ(rgb_red_plane(pixels), (std::vector<std::uint8_t>{1, 4}));
  EXPECT_EQ(rgb_blue_plane(pixels), (std::vector<std::uint8_t>{3, 6}));
  const std::uint8_t px[] = {10, 200, 30};
  // The channels differ by 10, 10 and 0. The expected 10 is the largest difference, not the sum of
  // 20.
  EXPECT_EQ(rgb_distance_plane({px, 3}, {20, 190, 30}), (std::vector<std::uint8_t>{10}));
  EXPECT_TRUE(rgb_green_plane({}).empty());
}

TEST(OcrTextPrimitives, VocabularyCorrection) {
  // The corrected words each lose one doubled letter, as kkey becomes key. A missing letter
  // (swrd), swapped letters (itme), a stray ending (stackx) or a digit (k3y) gives no correction,
  // and neither does a word that is already right.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"kkey", "key"}, {"sttack", "stack"}, {"swrd", std::nullopt}, {"itme", std::nullopt},
      {"stak", std::nullopt}, {"stackx", std::nullopt}, {"k3y", std::nullopt}, {"levl2", std::nullopt},
      {"ssword", "sword"}, {"sword", std::nullopt}};
  for (const auto& [word, expected] : cases) EXPECT_EQ(vocabulary_correction(word), expected) << word;
}

TEST(OcrTextPrimitives, GluedVocabularyWords) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"magicsword", "magic sword"}, {"pausedgame", "paused game"}, {"keyitem", "key item"},
      {"magicswor", std::nullopt}, {"mykey", std::nullopt}, {"swordd", std::nullopt}};
  for (const auto& [word, expected] : cases) {
    const auto split = split_glued_vocabulary_word(word);
    // Only the second member of the split, the text with its space put in, is compared.
    EXPECT_EQ(split ? std::optional(split->second) : std::nullopt, expected) << word;
  }
}

TEST(OcrTextPrimitives, SimilarityAndDistance) {
  EXPECT_TRUE(texts_similar("Options", "0ptions!"));
  // Even identical texts do not count as similar when they are this short.
  EXPECT_FALSE(texts_similar("ok", "ok"));
  EXPECT_TRUE(texts_similar("level 12", "Level12"));
  EXPECT_FALSE(texts_similar("Continue", "Settings"));
  EXPECT_EQ(char_edit_distance("привет", "привед"), 1u);  // characters, not bytes
  EXPECT_EQ(char_edit_distance("", "abc"), 3u);
}

TEST(OcrTextPrimitives, TokenReplacementAndLeadingZeros) {
  // The token is matched without its marks or case. The bracket and comma stay, the capital S
  // passes to the new word, and the double space becomes one.
  EXPECT_EQ(replace_word_token("(Swrod),  now", "swrod", "sword"), "(Sword), now");
  EXPECT_EQ(replace_word_token("  the pausedgame\nnow ", "pausedgame", "paused game"), "the paused game now");
  // Only 0ptions changes: 0k is left as it is, and 0123 is a number.
  EXPECT_EQ(fix_leading_zero_words("0ptions 0k 0123"), "Options 0k 0123");
  EXPECT_EQ(fix_leading_zero_words(" \n "), "");
  EXPECT_EQ(normalized_words("  Hello, WORLD!  -- 12a "), (std::vector<std::string>{"hello", "world", "12a"}));
}

TEST(OcrTextPrimitives, BlockScores) {
  // Confidence is fixed at 0.9, so the differences come from the text: paused gains 0.045,
  // pausedgame loses 0.035 and a lone dash loses 0.1.
  const std::vector<std::pair<std::string, float>> cases = {
      {"-", 0.8f}, {"paused", 0.945f}, {"pausedgame", 0.865f}, {"ssword x", 0.865f}, {"", 0.8f},
      {"Mир", 0.8f}};  // mixed scripts cost 0.1
  for (const auto& [text, expected] : cases) EXPECT_NEAR(score_text_block(block(text, 0.9f)), expected, 1e-5) << text;

  EXPECT_EQ(weighted_block_score({}), 0.0f);
  // The empty sum is negative zero, which compares equal to 0.0f, so the sign needs a check of its
  // own.
  EXPECT_TRUE(std::signbit(weighted_block_score({})));
  // 'paused' (6 characters, 0.945) and '-' (1 character, 0.8).
  EXPECT_NEAR(weighted_block_score({block("paused", 0.9f), block("-", 0.9f)}), (6 * 0.945f + 0.8f) / 7, 1e-5);
}

TEST(OcrTextPrimitives, SpacingRules) {
  EXPECT_TRUE(needs_space_between("Hello", "world"));
  EXPECT_FALSE(needs_space_between("Price", ":"));
  EXPECT_FALSE(needs_space_between("(", "beta"));
  EXPECT_FALSE(needs_space_between("", "x"));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Hello ,  world ( beta )  ！", "Hello, world (beta)!"},
      {"don ’ t", "don’t"},
      {"well - known", "well-known"},
      {"a\u00a0\u00a0b  ", "a b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_line_spacing(in), out) << in;
  // Each line is tidied separately, and the empty line between paragraphs survives.
  EXPECT_EQ(normalize_text_spacing(" a  b \n\n c ,"), "a b\n\nc,");
}

TEST(OcrTextPrimitives, DictionaryGetsItsSpaceKey) {
  // The dictionary holds one key a line and the space must be the last. An existing line end is
  // not doubled, and a list already ending in the space key comes back unchanged.
  EXPECT_EQ(ocr_dictionary_with_space("a\nb"), "a\nb\n ");
  EXPECT_EQ(ocr_dictionary_with_space("a\n"), "a\n ");
  EXPECT_EQ(ocr_dictionary_with_space("a\n "), "a\n ");
  EXPECT_EQ(ocr_dictionary_with_space(""), "\n ");
}

}  // namespace
}  // namespace vexlo::ocr
