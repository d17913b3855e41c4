// The font library's index and records through their one field table: a
// stored index read and written back byte for byte, the record and entry
// replies, and the reader's refusals.
#include <gtest/gtest.h>

#include "vexlo/image_editor/font_library.h"

namespace vexlo::image_editor {
namespace {

// The last test compares the writer's output with this text, so the two-space indent, the key
// order, the raw Cyrillic letters and the missing final newline all count. Changing any of them
// here breaks the comparison.
const char* const kStoredIndex =
    "{\n"
    "  \"version\": 1,\n"
    "  \"fonts\": [\n"
    "    {\n"
    "      \"schemaVersion\": 1,\n"
    "      \"fontId\": \"f1\",\n"
    "      \"sha256\": \"aa\",\n"
    "      \"format\": \"ttf\",\n"
    "      \"mediaType\": \"font/ttf\",\n"
    "      \"byteLength\": 8,\n"
    "      \"fileName\": \"My \\\"Font\\\".ttf\",\n"
    "      \"displayName\": \"My Шрифт\",\n"
    "      \"installedAt\": \"2026-01-02T03:04:05Z\"\n"
    "    }\n"
    "  ]\n"
    "}";

// The same nine values as the one font in kStoredIndex, given by position, so they must follow the
// order of the struct's members.
ApplicationFontRecord record() {
  return ApplicationFontRecord{1, "f1", "aa", "ttf", "font/ttf", 8, "My \"Font\".ttf", "My Шрифт", "2026-01-02T03:04:05Z"};
}

TEST(FontIndex, StoredIndexReadsAndWritesBackByteForByte) {
  auto index = json::read_text<ApplicationFontIndex>(kStoredIndex);
  ASSERT_TRUE(index.ok()) << index.error().message;
  EXPECT_EQ(index->version, 1u);
  ASSERT_EQ(index->fonts.size(), 1u);
  EXPECT_EQ(index->fonts[0].display_name, "My Шрифт");
  EXPECT_EQ(font_index_json(*index), kStoredIndex);
  // A default index already carries version 1, and its empty list is written as [] on the same
  // line.
  EXPECT_EQ(font_index_json(ApplicationFontIndex{}), "{\n  \"version\": 1,\n  \"fonts\": []\n}");
}

TEST(FontIndex, RecordAndEntryReplies) {
  // Kept without the outer braces so that the entry reply can be built from the same text with
  // dataUrl added at the end.
  const std::string members =
      R"("schemaVersion":1,"fontId":"f1","sha256":"aa","format":"ttf","mediaType":"font/ttf","byteLength":8,)"
      R"("fileName":"My \"Font\".ttf","displayName":"My Шрифт","installedAt":"2026-01-02T03:04:05Z")";
  EXPECT_EQ(font_record_json(record()), "{" + members + "}");
  // The three bytes "abc" encode to YWJj. The record's byteLength stays 8, so the entry reply
  // copies the record and does not measure the bytes it is given.
  EXPECT_EQ(font_entry_json(record(), "abc"), "{" + members + R"(,"dataUrl":"data:font/ttf;base64,YWJj"})");
  auto back = json::read_text<ApplicationFontRecord>(font_record_json(record()));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(font_record_json(*back), font_record_json(record()));
}

TEST(FontIndex, ReaderRefusals) {
  // Columns count from one. In the first text, column 24 is the brace that closes the font, where
  // the missing field becomes certain; in the second, column 14 is the closing quote of the
  // wrongly typed value.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"fonts":[{"fontId":"x"}]})", "missing field `schemaVersion` at line 1 column 24"},
      {R"({"version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
      {R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 24"},
      {R"({"fonts":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
  };
  for (const auto& [text, refusal] : cases) {
    auto read = json::read_text<ApplicationFontIndex>(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message, refusal) << text;
  }
  // Members it does not know are passed over, and a positional index reads.
  auto extra = json::read_text<ApplicationFontIndex>(R"({"version":1,"note":true})");
  EXPECT_TRUE(extra.ok());
  // The array gives the members in table order: version first, then fonts.
  auto positional = json::read_text<ApplicationFontIndex>(R"([1,[]])");
  ASSERT_TRUE(positional.ok());
  EXPECT_TRUE(positional->fonts.empty());
}

}  // namespace
}  // namespace vexlo::image_editor
