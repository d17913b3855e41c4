/*
 * Checks how dictionary text becomes the recogniser's list of keys, how a space key is appended to
 * that text, and how error kinds show in messages. The splitting and the appending must agree,
 * because a key's position in the list decides which class it stands for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {
namespace {

TEST(DictionaryKeys, SplitsLinesAsTheRecogniserCountsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
  };
  // A line feed ends a key and does not open another, yet an empty line still counts as one.
  // Dropping it from "a\n\nb\n" would move "b" from third place to second and shift every key
  // after it.
  const Case cases[] = {
      {"final LF starts no key", "a\nb\nc\n", {"a", "b", "c"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"empty line in the middle", "a\n\nb\n", {"a", "", "b"}},
      {"empty text", "", {}},
      {"a lone LF is one empty key", "\n", {""}},
      {"space key", "a\n ", {"a", " "}},
      {"multi-byte keys", "ё\nї\n", {"ё", "ї"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = dictionary_keys(c.bytes);
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    EXPECT_EQ(*keys, c.keys);
  }
}

TEST(DictionaryKeys, RefusesInvalidUtf8) {
  // In turn: a byte UTF-8 never uses, a sequence cut short, an encoded surrogate and an overlong
  // form.
  for (const std::string& bad : {std::string("a\n\xff\n"), std::string("ok\n\xc3"), std::string("\xed\xa0\x80"),
                                std::string("\xc0\xaf")}) {
    auto keys = dictionary_keys(bad);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(ocr_error_kind(keys.error()), OcrErrorKind::Utf8Conversion);
    EXPECT_EQ(keys.error().message.rfind("UTF-8 conversion failed: ", 0), 0u) << keys.error().message;
  }
}

TEST(DictionaryWithSpace, EndsWithOneSpaceLine) {
  EXPECT_EQ(ocr_dictionary_with_space("a\nb"), "a\nb\n ");
  EXPECT_EQ(ocr_dictionary_with_space("a\nb\n"), "a\nb\n ");
  // A space line already at the end is not doubled.
  EXPECT_EQ(ocr_dictionary_with_space("a\n "), "a\n ");
  EXPECT_EQ(ocr_dictionary_with_space(""), "\n ");
}

TEST(OcrErrors, DisplayKindPrefixes) {
  EXPECT_EQ(make_ocr_error(OcrErrorKind::Model, "x").message, "model error: x");
  EXPECT_EQ(make_ocr_error(OcrErrorKind::Utf8Conversion, "x").message, "UTF-8 conversion failed: x");
  EXPECT_EQ(make_ocr_error(OcrErrorKind::DegenerateTextRegion, "x").message, "degenerate text region: x");
  EXPECT_EQ(make_ocr_error(OcrErrorKind::Projection, "x").message, "projection failed: x");
  EXPECT_EQ(make_ocr_error(OcrErrorKind::General, "x").message, "general error: x");
}

}  // namespace
}  // namespace vexlo::ocr
