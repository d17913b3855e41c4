// Alphabet correction of words and lines, and text assembly from blocks.

#include <gtest/gtest.h>

#include "test_images.h"
#include "vexlo/ocr/text/ocr_alphabet.h"
#include "vexlo/ocr/text/text_assembly.h"
#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {
namespace {

std::string fix_word(std::string_view word, std::string_view alphabet, std::uint64_t latin, std::uint64_t cyrillic,
                     bool caps = false) {
  std::u32string w = to_u32(word), out;
  detect_ocr_alphabet(OcrAlphabetContext{alphabet, latin, cyrillic, caps}, w, out);
  EXPECT_TRUE(w.empty());
  return to_utf8(out);
}

TEST(OcrAlphabet, WordDecisions) {
  struct Case {
    const char* word;
    const char* alphabet;
    std::uint64_t latin, cyrillic;
    bool caps;
    const char* expected;
  };
  const Case cases[] = {
      {"РС", "english", 0, 2, false, "PC"},          // all-Cyrillic Latin form
      {"РС", "auto", 0, 2, false, "РС"},             // latinTotal 0 is never dominant
      {"сор", "auto", 0, 3, false, "сор"},
      {"Оpen", "auto", 3, 1, false, "Open"},          // strict Latin form is a known word, any setting
      {"Оpen", "cyrillic", 3, 1, false, "Open"},
      {"cop", "auto", 3, 12, false, "сор"},           // strict Cyrillic form in a Cyrillic text
      {"cop", "auto", 3, 11, false, "cop"},           // 11 Cyrillic letters: steps 4 to 7, no direction
      {"Mир", "cyrillic", 1, 2, false, "Мир"},
      {"Mир", "auto", 1, 30, false, "Мир"},
      {"Жаба", "english", 0, 4, false, "Жaбa"},       // Ж and б stay: no all-Cyrillic form, lenient to Latin
      {"ВАС", "auto", 30, 3, true, "BAC"},            // Latin dominant
      {"ВАС", "auto", 4, 3, true, "BAC"},             // capitals line with enough Latin letters
      {"вас", "auto", 4, 3, false, "вас"},
      {"вас", "russian", 40, 3, false, "вас"},        // another seven-letter alphabet keeps the word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fix_word(c.word, c.alphabet, c.latin, c.cyrillic, c.caps), c.expected) << c.word << " " << c.alphabet;
  }
}

TEST(OcrAlphabet, LinesAndCodeLikeTokens) {
  EXPECT_EQ(fix_line_alphabet("ab12cd", "auto", 4, 0), "ab12cd");
  EXPECT_EQ(fix_line_alphabet("AB12c", "auto", 3, 0), "AB12C");
  EXPECT_EQ(fix_line_alphabet("AB 12c", "auto", 3, 0), "AB 12c");
  EXPECT_EQ(fix_line_alphabet("A1", "auto", 1, 0), "A1");
  EXPECT_EQ(fix_text_alphabet("РС 12", "english"), "PC 12");
  EXPECT_EQ(fix_text_alphabet("Привет, мир\nРС", "auto"), "Привет, мир\nРС");
}

OcrTextBlock block(std::string text, float x, float y, float w, float h) {
  OcrTextBlock b;
  b.text = std::move(text);
  b.confidence = 0.95f;
  b.x = x, b.y = y, b.width = w, b.height = h;
  return b;
}

// A blank image: glued-word splitting finds no ink and leaves texts alone.
const OcrRgbaImage& blank() {
  static const OcrRgbaImage image = test::solid_image(400, 200, 255, 255, 255);
  return image;
}

TEST(OcrAssembly, BlocksOnOneLine) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Hello", "world", "Hello world"}, {"Price", ":", "Price:"}, {"(", "beta", "(beta"}};
  for (const auto& [a, b, expected] : cases) {
    // Listed right to left: assembly orders by x.
    const std::vector<OcrTextBlock> blocks = {block(b, 120, 10, 40, 20), block(a, 10, 10, 100, 20)};
    EXPECT_EQ(assemble_ocr_text(blank(), blocks, true), expected);
  }
}

TEST(OcrAssembly, OverlappingRepeatsAreRemoved) {
  const std::vector<std::tuple<std::string, std::string, float, std::string>> cases = {
      {"Continue game", "game now", 98, "Continue game now"},
      {"Con", "Continue", 98, "Continue"},
      {"item", "item", 105, "item item"},  // no overlap: both stay
  };
  for (const auto& [a, b, next_x, expected] : cases) {
    const std::vector<OcrTextBlock> blocks = {block(a, 0, 10, 100, 20), block(b, next_x, 10, 80, 20)};
    EXPECT_EQ(assemble_ocr_text(blank(), blocks, true), expected) << a << "|" << b;
  }
}

TEST(OcrAssembly, LineGroupingAndBreaks) {
  // 12..32 overlaps 0..20 by 8 = 0.4 × 20: same line. 12.5..32.5 does not.
  EXPECT_EQ(assemble_ocr_text(blank(), {block("Level", 0, 0, 50, 20), block("2", 60, 12, 10, 20)}, true),
            "Level 2");
  EXPECT_EQ(assemble_ocr_text(blank(), {block("Level", 0, 0, 50, 20), block("Open", 60, 12.5f, 40, 20)}, true),
            "Level\nOpen");
  const std::vector<OcrTextBlock> two = {block("Level 2", 0, 0, 80, 20), block("Open", 0, 40, 40, 20)};
  EXPECT_EQ(assemble_ocr_text(blank(), two, false), "Level 2 Open");
  EXPECT_EQ(assemble_ocr_text(blank(), two, true), "Level 2\nOpen");
  EXPECT_EQ(assemble_ocr_text(blank(), {}, true), "");
  EXPECT_EQ(assemble_ocr_text(blank(), {block("  ", 0, 0, 10, 10)}, true), "");
}

}  // namespace
}  // namespace vexlo::ocr
