#include "vexlo/core/text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vexlo {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\r\v\f x", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},          // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},      // zero-width space is not white space
      {"x\xE2\x80\xA8", "x"},                  // line separator
      {"\xD0\x9F\xD1\x80", "\xD0\x9F\xD1\x80"},  // Cyrillic letters stay
      {"a\xFF ", "a\xFF"},                     // invalid byte stops trimming
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank("\xE2\x80\x83"));
  EXPECT_TRUE(equals_ascii_case_insensitive("#FFaa00", "#ffAA00"));
  EXPECT_FALSE(equals_ascii_case_insensitive("#ffaa00", "#ffaa0"));
}

TEST(Text, DebugQuotedEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quoted(""), "\"\"");
  EXPECT_EQ(debug_quoted("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
  EXPECT_EQ(debug_quoted("\n\r\t"), "\"\\n\\r\\t\"");
  EXPECT_EQ(debug_quoted(std::string("\0\x1b", 2)), "\"\\u{0}\\u{1b}\"");
  // Only bytes below 0x20 are spelled out: DEL and UTF-8 stay as they are.
  EXPECT_EQ(debug_quoted("\x7f\xC3\xA9"), "\"\x7f\xC3\xA9\"");
}

TEST(Text, SplitsTextLinesAtLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_text_lines(""), Lines{});
  EXPECT_EQ(split_text_lines("a"), Lines{"a"});
  EXPECT_EQ(split_text_lines("a\n"), Lines{"a"});
  EXPECT_EQ(split_text_lines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
  EXPECT_EQ(split_text_lines("\n\n"), (Lines{"", ""}));
  // Only a carriage return that ends a line is dropped.
  EXPECT_EQ(split_text_lines("a\rb\r"), Lines{"a\rb\r"});
  EXPECT_EQ(split_text_lines("a\r\r\n"), Lines{"a\r"});
}

TEST(Text, SplitsPathPartsLeavingEmptyOnesOut) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_path_parts(""), Parts{});
  EXPECT_EQ(split_path_parts("/"), Parts{});
  EXPECT_EQ(split_path_parts("//a///b/"), (Parts{"a", "b"}));
  EXPECT_EQ(split_path_parts("a/../b"), (Parts{"a", "..", "b"}));
}

// Quoted texts are cut to a byte budget and never inside a character.
TEST(Text, CutsAtTheLastCharacterBoundaryWithinTheBudget) {
  struct Case {
    std::string in;
    std::size_t budget;
    std::string out;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const Case cases[] = {
      {std::string(400, 'a'), 400, std::string(400, 'a')},
      {std::string(401, 'a'), 400, std::string(400, 'a') + "\xE2\x80\xA6"},
      {std::string(599, 'a') + euro, 600, std::string(599, 'a') + "\xE2\x80\xA6"},
      {std::string(597, 'a') + euro + "b", 600, std::string(597, 'a') + euro + "\xE2\x80\xA6"},
      {"", 0, ""},
      {euro, 2, "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_utf8_with_ellipsis(c.in, c.budget), c.out) << c.in.size();
}

}  // namespace
}  // namespace vexlo
