// Asset path rules, the font registry and the font tables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vexlo/lottie/assets.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

// Success and failure are both turned into a string, so one table can hold either. The brackets
// show where one component ends, which a plain join would hide.
std::string path_result(std::string_view path) {
  auto r = validate_lottie_asset_path(path);
  if (!r.ok()) return r.error().message;
  std::string joined;
  for (const auto& c : *r) joined += "[" + c + "]";
  return joined;
}

TEST(LottieAssetPath, Table) {
  // Some rows fix the order of the checks. The 1025 byte path ending in ':' reports its length,
  // not the colon, and ".." is reported as a parent directory although it also ends with a dot.
  // Device names match without regard to case or extension, but as whole names: com0 is reserved
  // while com10 and console are not.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"images\\a.png", "[images][a.png]"},
      {"./images//a.png", "[images][a.png]"},
      {"com10.png", "[com10.png]"},
      {"console.png", "[console.png]"},
      {"C:x.png", "asset path contains ':' (URLs, schemes, drive letters and streams are not allowed)"},
      {std::string("a\x01.png"), "asset path contains '\\u{1}' (URLs, schemes, drive letters and streams are not allowed)"},
      {"/a.png", "absolute or UNC asset paths are not allowed"},
      {"a/../b.png", "parent-directory (`..`) components are not allowed"},
      {"a./b.png", "path component \"a.\" ends with '.' or space"},
      {"nul.txt", "path component \"nul.txt\" is a reserved device name"},
      {"com0.png", "path component \"com0.png\" is a reserved device name"},
      {"Lpt9", "path component \"Lpt9\" is a reserved device name"},
      {"conout$.png", "path component \"conout$.png\" is a reserved device name"},
      {"./", "asset path has no file component"},
      {"", "empty asset path"},
      {std::string(1024, 'a'), "[" + std::string(1024, 'a') + "]"},
      {std::string(1024, 'a') + ":", "asset path longer than 1024 bytes"},
  };
  for (const auto& [path, expected] : table) EXPECT_EQ(path_result(path), expected) << path;
  // The components are joined with '/' again for the message.
  EXPECT_EQ(reject_external_lottie_asset({"images", "a.png"}),
            "external asset \"images/a.png\" not allowed (no asset directory configured)");
}

// A file that cannot be opened gives an empty string, which is why the caller checks the size
// before using the font.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string font_error(std::string_view name, std::string_view bytes) {
  auto r = register_lottie_font(name, bytes);
  return r.ok() ? "ok" : r.error().message;
}

TEST(LottieFonts, RegistryKeepsOneContentPerName) {
  const std::string sans = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // This stops the test here if the font file is absent, before the later checks fail for a
  // misleading reason.
  ASSERT_GT(sans.size(), 1000u);
  // The registry outlives a single test, so this name must not be registered elsewhere in the same
  // process.
  EXPECT_FALSE(lottie_font_is_registered("RegTest"));
  EXPECT_EQ(font_error("RegTest", sans), "ok");
  // Registering the same bytes under the same name again is accepted.
  EXPECT_EQ(font_error("RegTest", sans), "ok");
  EXPECT_TRUE(lottie_font_is_registered("RegTest"));
  // Names are compared with their case.
  EXPECT_FALSE(lottie_font_is_registered("regtest"));
  std::string changed = sans;
  // One flipped bit keeps the length the same, so the refusal must come from comparing contents.
  changed[1000] ^= 1;
  EXPECT_EQ(font_error("RegTest", changed), "font error: font name \"RegTest\" is already registered with different data");

  const std::string name_msg = " must be 1..=256 bytes without control characters";
  EXPECT_EQ(font_error(std::string(256, 'n'), sans), "ok");
  EXPECT_EQ(font_error(std::string(257, 'n'), sans), "font error: font name \"" + std::string(257, 'n') + "\"" + name_msg);
  EXPECT_EQ(font_error("", sans), "font error: font name \"\"" + name_msg);
  EXPECT_EQ(font_error("a\tb", sans), "font error: font name \"a\\tb\"" + name_msg);
  // The bytes C2 85 are U+0085 in UTF-8, a control character beyond ASCII, so the check must look
  // at characters, not single bytes below 32. The literal is split because "b" would otherwise be
  // read as another hex digit of the escape.
  EXPECT_EQ(font_error("a\xC2\x85" "b", sans), "font error: font name \"a\xC2\x85" "b\"" + name_msg);
  EXPECT_EQ(font_error("Empty", ""), "font error: font \"Empty\" is 0 bytes, expected 1..=67108864");
  // The limit is 64 MiB, 67108864 bytes, and this is one byte more.
  EXPECT_EQ(font_error("Huge", std::string(67108865, '\0')),
            "font error: font \"Huge\" is 67108865 bytes, expected 1..=67108864");
  EXPECT_EQ(font_error("Short", "tru"), "font error: font \"Short\" is not a TrueType/OpenType font");
  // Only the four byte tag is replaced, so the refusal rests on the tag "ttcf" of a font
  // collection.
  EXPECT_EQ(font_error("Collection", "ttcf" + sans.substr(4)),
            "font error: font \"Collection\" is not a TrueType/OpenType font");
  // A correct TrueType tag passes the signature check, so the failure comes from FreeType when it
  // opens the face. The name must stay free afterwards. The length 4 keeps the zero bytes in the
  // tag.
  EXPECT_TRUE(font_error("Broken", std::string("\0\1\0\0", 4) + "garbage").starts_with("rlottie FT_New_Memory_Face failed"));
  EXPECT_FALSE(lottie_font_is_registered("Broken"));
}

TEST(LottieFonts, FingerprintIsSipHash13OverLengthAndBytes) {
  // Reference values: Python's own SipHash-1-3 with a zero key
  // (PYTHONHASHSEED=0) over the 8-byte little-endian length and the bytes.
  EXPECT_EQ(lottie_font_fingerprint(""), 0xbd60acb658c79e45ull);
  EXPECT_EQ(lottie_font_fingerprint("a"), 0xbeb9a6bbf61b58b4ull);
  // With the 8 byte length in front, 17 letters make 25 bytes: three full 8 byte words and one
  // byte left over. This covers both the word loop and the tail.
  EXPECT_EQ(lottie_font_fingerprint("abcdefghijklmnopq"), 0x9706965fd1cb268bull);
}

json::Node node(const std::string& text) { return json::parse_document(text).value(); }

TEST(LottieFonts, RequiredFontsSkipEmbeddedGlyphs) {
  // Only the family Fa has embedded glyphs here; the second entry names no family.
  const json::Node chars = node(R"([{"ch":"a","fFamily":"Fa"},{"ch":"b"}])");
  const std::vector<std::string> used = {"B", "A", "B"};
  // Font A may be skipped because its family has embedded glyphs, but only if its origin is 0, 0.0
  // or absent; 3 and -1 make it required. B is required in each row, even where the list does not
  // mention it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {R"([{"fName":"A","fFamily":"Fa","origin":0},{"fName":"B","fFamily":"Fb"}])", {"B"}},
      {R"([{"fName":"A","fFamily":"Fa","origin":3},{"fName":"B","fFamily":"Fb"}])", {"A", "B"}},
      {R"([{"fName":"A","fFamily":"Fa","origin":0.0},{"fName":"B","fFamily":"Fb"}])", {"B"}},
      {R"([{"fName":"A","fFamily":"Fa","origin":-1}])", {"A", "B"}},
      {R"([{"fName":"A","fFamily":"Fa"}])", {"B"}},
  };
  for (const auto& [list, expected] : table) {
    const json::Node l = node(list);
    EXPECT_EQ(required_lottie_fonts(used, &chars, &l), expected) << list;
  }
  // Without glyphs or a font list, each used name is required. The result is sorted and holds B
  // once, although it was used twice.
  EXPECT_EQ(required_lottie_fonts(used, nullptr, nullptr), (std::vector<std::string>{"A", "B"}));
}

TEST(LottieFonts, SortByNameIsStableWithNamelessFirst) {
  const json::Node list = node(R"([{"fName":"b","i":0},{"i":1},{"fName":"B","i":2},{"fName":"b","i":3},{"fName":5,"i":4}])");
  std::vector<const json::Node*> entries;
  for (const json::Node& e : list.items) entries.push_back(&e);
  // The entries point into list, which must outlive them; sorting moves the pointers and leaves
  // the nodes in place.
  sort_lottie_fonts_by_name(entries);
  std::vector<std::uint64_t> order;
  for (const json::Node* e : entries) order.push_back(e->find("i")->unsigned_value);
  // Entries 1 and 4 come first, as a missing fName and a number both count as nameless. "B"
  // precedes "b", and the two entries named "b" keep their order, 0 before 3.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 4, 2, 0, 3}));
}

}  // namespace
}  // namespace vexlo::lottie
