// The application font library through its two commands, on real files
// under the test's own XDG folders.
#include <gtest/gtest.h>

#include <atomic>

#include "command_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/image_editor/font_library.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Builds a font of `size` bytes that passes the signature check and is otherwise filler. The
// literal needs its explicit length 4, since it contains zero bytes that would end it early. A
// size below 4 still yields four bytes. Another `fill` gives the same length with a different
// digest.
std::string ttf(std::size_t size, char fill = 'a') {
  std::string bytes(size, fill);
  bytes.replace(0, 4, std::string("\x00\x01\x00\x00", 4));
  return bytes;
}

TEST(FontChecks, NamesAndFormats) {
  // Only the part after the last separator is kept, then the blanks around it are trimmed; both
  // kinds of slash count on every platform.
  EXPECT_EQ(sanitize_font_file_name("C:\\Users\\me\\Fonts\\  My Font.ttf \t").value(), "My Font.ttf");
  EXPECT_EQ(sanitize_font_file_name("/home/me/x.otf").value(), "x.otf");
  // The first name is 177 + 4 = 181 characters, one too many. The others hold a tab, end in ".."
  // or in nothing after the slash, or contain the control character U+0085, a zero byte (hence the
  // length 7) or invalid UTF-8.
  for (const std::string& bad : {std::string(177, 'a') + ".ttf", std::string("a\tb.ttf"), std::string("dir/.."),
                                std::string("dir/"), std::string("a\xc2\x85.ttf"), std::string("a\0b.ttf", 7),
                                std::string("a\xff.ttf")})
    EXPECT_EQ(sanitize_font_file_name(bad).error().message, "Font file name is invalid") << bad;
  // 176 + 4 = 180 characters is the longest name accepted.
  EXPECT_TRUE(sanitize_font_file_name(std::string(176, 'a') + ".ttf").ok());

  struct Case {
    std::string name, media, bytes, reply;
  };
  // `reply` is either the detected format or the refusal. In the first case both the extension and
  // the media type disagree with the bytes, and the extension is the one reported. Case is ignored
  // in both, "true" is a second TTF signature, and three bytes are too few to hold a signature at
  // all.
  const Case cases[] = {
      {"a.otf", "font/otf", ttf(8), "Font extension does not match its contents"},
      {"a.TTF", "FONT/TTF", ttf(8), "ttf"},
      {"a.ttf", "font/ttf", "true" + std::string(4, 'x'), "ttf"},
      {"a.otf", "application/x-font-opentype", "OTTO....", "otf"},
      {"a.woff", "application/font-woff", "wOFF....", "woff"},
      {"a.woff2", "application/font-woff", "wOF2....", "Font media type does not match its contents"},
      {"a.woff2", "", "wOF2....", "Font media type does not match its contents"},
      {"a", "font/ttf", ttf(8), "Font extension does not match its contents"},
      {"a.ttf", "font/ttf", "GIF8....", "Font signature is invalid"},
      {"a.ttf", "font/ttf", std::string("\x00\x01\x00", 3), "Font file is malformed"},
  };
  for (const Case& c : cases) {
    auto format = detect_font_format(c.name, c.media, c.bytes);
    EXPECT_EQ(format.ok() ? *format : format.error().message, c.reply) << c.name << " " << c.media;
  }
}

// Each test starts with no library folder. `fonts` is declared last but is still initialised
// before the constructor body runs, so remove_all sees the right path.
struct FontCommands : testing::EditorCommandFixture {
  FontCommands() {
    std::error_code ec;
    fs::remove_all(fonts, ec);
  }
  // Sends the bytes through the real command as base64 and returns the raw reply, which starts
  // with "ERR" on failure.
  std::string import(const std::string& name, const std::string& bytes, const std::string& media = "font/ttf") {
    return call("import_application_font", {{"fileName", name}, {"mediaType", media}, {"base64", encode_base64(bytes)}});
  }
  std::vector<Value> font_events() {
    std::vector<Value> out;
    for (const auto& [name, payload] : host.events())
      if (name == kFontLibraryChangedEvent) out.push_back(payload);
    return out;
  }
  const fs::path fonts = font_library_dir(roaming_app_data_dir().value());
};

TEST_F(FontCommands, ImportStoresOnceAndListsWithDataUrls) {
  EXPECT_EQ(call("list_application_fonts", Value::object()), "[]");
  const std::string bytes = ttf(40);
  // The generic media type is accepted in any case, and the entry below still says font/ttf,
  // because the stored type follows the detected format.
  const std::string first = import(" C:\\Fonts\\My Font.TTF ", bytes, "Application/Octet-Stream");
  ASSERT_EQ(first.rfind("ERR", 0), std::string::npos) << first;
  const Value entry = json::parse_value(first).value();
  const std::string digest = sha256_hex(bytes);
  // The id is derived from the bytes alone, which is how a second import of the same content finds
  // the first record.
  EXPECT_EQ(entry["fontId"], "font:" + digest);
  EXPECT_EQ(entry["format"], "ttf");
  EXPECT_EQ(entry["mediaType"], "font/ttf");
  EXPECT_EQ(entry["byteLength"], 40);
  EXPECT_EQ(entry["fileName"], "My Font.TTF");
  EXPECT_EQ(entry["displayName"], "My Font");
  EXPECT_EQ(entry["dataUrl"], "data:font/ttf;base64," + encode_base64(bytes));
  const std::string at = entry["installedAt"];
  EXPECT_EQ(at.substr(at.size() - 6), "+00:00");
  // Read from the raw reply: the 17 characters are the opening brace, the quoted key and the
  // colon.
  EXPECT_EQ(first.substr(0, 17), R"({"schemaVersion":)");  // declared order
  EXPECT_EQ(vexlo::fs::read_file_bounded(fonts / "objects" / (digest + ".ttf"), 100).value(), bytes);

  // The same bytes again: the first record, nothing written, no event.
  EXPECT_EQ(import("Other.ttf", bytes), first);
  ASSERT_EQ(font_events().size(), 1u);
  // The event carries the record without the font's data, so the expected payload is the reply
  // with dataUrl removed.
  Value record = entry;
  record.erase("dataUrl");
  EXPECT_EQ(font_events()[0], record);
  EXPECT_EQ(call("list_application_fonts", Value::object()), "[" + first + "]");

  // The index is sorted by installation time, then by id.
  const std::string index = vexlo::fs::read_file_bounded(fonts / "index-v1.json", 100000).value();
  EXPECT_EQ(index.substr(0, 20), "{\n  \"version\": 1,\n  ");
  EXPECT_NE(index.back(), '\n');
  import("b.ttf", ttf(41));
  auto listed = json::parse_value(call("list_application_fonts", Value::object())).value();
  ASSERT_EQ(listed.size(), 2u);
  // Less-or-equal, because two imports may get the same time.
  EXPECT_LE(listed[0]["installedAt"].get<std::string>(), listed[1]["installedAt"].get<std::string>());

  // A flipped byte fails the listing as a whole; so does a missing object.
  const fs::path object = fonts / "objects" / (digest + ".ttf");
  // The replacement is also 40 bytes with the same signature, so only the digest can reveal it.
  // The intact b.ttf is not listed either.
  testing::write_file(object, ttf(40, 'b'));
  EXPECT_EQ(call("list_application_fonts", Value::object()),
            "ERR Font object font:" + digest + " failed its integrity check");
  fs::remove(object);
  EXPECT_EQ(call("list_application_fonts", Value::object()).rfind("ERR Font object font:" + digest + " is unavailable: ", 0),
            0u);
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

TEST_F(FontCommands, ImportRefusals) {
  // Building this array runs all the imports, in order, before the first check. An empty font
  // shares the size limit's message. Base64 with a line break or with its padding missing is
  // refused, and so is a text of exactly kFontBase64Limit characters.
  const std::pair<std::string, std::string> cases[] = {
      {import("a.otf", ttf(8)), "ERR Font extension does not match its contents"},
      {import("a\tb.ttf", ttf(8)), "ERR Font file name is invalid"},
      {import("a.ttf", ""), "ERR Font exceeds the 10 MB limit"},
      {call("import_application_font", {{"fileName", "a.ttf"}, {"mediaType", "font/ttf"}, {"base64", "AAEAAA\nA="}}),
       "ERR Font payload is not valid base64: "},
      {call("import_application_font", {{"fileName", "a.ttf"}, {"mediaType", "font/ttf"}, {"base64", "AAEAAAA"}}),
       "ERR Font payload is not valid base64: "},
      {call("import_application_font",
            {{"fileName", "a.ttf"}, {"mediaType", "font/ttf"}, {"base64", std::string(kFontBase64Limit, 'A')}}),
       "ERR Font exceeds the 10 MB limit"},
      {import("a.ttf", ttf(kFontLimit + 1)), "ERR Font exceeds the 10 MB limit"},
  };
  // Only the beginning is compared, since the base64 refusals go on with a detail after the colon.
  for (const auto& [reply, expected] : cases) EXPECT_EQ(reply.substr(0, expected.size()), expected) << reply;
  // No refused import has even created the library folder.
  EXPECT_FALSE(fs::exists(fonts));
  // A font of exactly kFontLimit bytes is accepted, and it alone accounts for the single event
  // below.
  EXPECT_EQ(import("big.ttf", ttf(kFontLimit)).rfind("ERR", 0), std::string::npos);
  EXPECT_TRUE(font_events().size() == 1);
}

// The lease's completion is the last step of an import: when it fails, that
// failure is the reply, though the font is installed and its event sent.
TEST_F(FontCommands, ALeaseThatCannotBeCompletedIsTheImportsFailure) {
  // Shared with the clock's closure, which holds its own reference, so the test can stop and
  // restart the clock while the registry uses it.
  auto clock_broken = std::make_shared<std::atomic<bool>>(false);
  const auto clocked = update_safety::UpdateSafety::create_with_clock(
      [clock_broken]() { return clock_broken->load() ? std::nullopt : std::optional<std::uint64_t>(1000); });
  const std::string bytes = ttf(12);
  int announced = 0;
  // The registry's clock stops while the event goes out.
  auto first = install_application_font(clocked, fonts, "a.ttf", "font/ttf", bytes, [&](const ApplicationFontRecord&) {
    ++announced;
    *clock_broken = true;
  });
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, "Font import cleanup: ClockOverflow");
  EXPECT_EQ(announced, 1);
  *clock_broken = false;
  // The same bytes under another name: `added` is false, the record keeps the name a.ttf and
  // nothing is announced, which shows that the failed call had installed the font.
  auto again = install_application_font(clocked, fonts, "b.ttf", "font/ttf", bytes,
                                        [&](const ApplicationFontRecord&) { ++announced; });
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_FALSE(again->added);
  EXPECT_EQ(again->record.file_name, "a.ttf");
  EXPECT_EQ(announced, 1);
}

TEST_F(FontCommands, LibraryLimitAndForeignObjects) {
  // A library already holding 299,999,990 bytes (its objects are not read
  // by an import).
  fs::create_directories(fonts);
  // The limit is reckoned from the byte lengths recorded in the index, so one invented record
  // fills the library without a large file. 299,999,990 + 11 is one byte over 300,000,000 and is
  // refused, while the 10-byte font below reaches the limit exactly and fits.
  ApplicationFontIndex index;
  ApplicationFontRecord big;
  big.font_id = "font:" + std::string(64, '0');
  big.sha256 = std::string(64, '0');
  big.format = "ttf";
  big.media_type = "font/ttf";
  big.byte_length = 299'999'990;
  big.file_name = "big.ttf";
  big.display_name = "big";
  big.installed_at = "2020-01-01T00:00:00+00:00";
  index.fonts.push_back(big);
  ASSERT_TRUE(write_font_library_index(fonts, index).ok());
  EXPECT_EQ(import("eleven.ttf", ttf(11)), "ERR Font library exceeds the 300 MB limit");

  // An object of other content already under the new font's name.
  fs::create_directories(fonts / "objects");
  // The file name promises the digest of ttf(10) but the content differs. The import checks an
  // object it finds there and refuses, neither adopting nor replacing it; once the file is
  // removed, the same import succeeds.
  testing::write_file(fonts / "objects" / (sha256_hex(ttf(10)) + ".ttf"), "other");
  EXPECT_EQ(import("ten.ttf", ttf(10)), "ERR Existing font object failed its integrity check");
  fs::remove(fonts / "objects" / (sha256_hex(ttf(10)) + ".ttf"));
  EXPECT_EQ(import("ten.ttf", ttf(10)).rfind("ERR", 0), std::string::npos);
  EXPECT_EQ(read_font_library_index(fonts).value().fonts.size(), 2u);
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

TEST_F(FontCommands, IndexForms) {
  fs::create_directories(fonts);
  // A missing version is taken as the supported one, so {} is an empty library. The oversized text
  // is all spaces and gets the size refusal, not the invalid-index one. It must stay last, because
  // the import after the loop relies on that file still being in place.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "[]"},
      {R"({"version":2,"fonts":[]})", "ERR Unsupported font library index version"},
      {R"({"fonts":[{"fontId":"x"}]})", "ERR Font library index is invalid: "},
      {R"({"version":1,"version":1})", "ERR Font library index is invalid: "},
      {R"([1,[]])", "[]"},
      {std::string(kFontIndexLimit + 1, ' '), "ERR Font library index exceeds the safety limit"},
  };
  for (const auto& [text, expected] : cases) {
    testing::write_file(fonts / "index-v1.json", text);
    const std::string reply = call("list_application_fonts", Value::object());
    // The failure message shows at most 40 characters of the text, so the oversized case cannot
    // flood the output.
    EXPECT_EQ(reply.substr(0, expected.size()), expected) << text.substr(0, 40);
  }
  // The import never writes over an index it cannot read.
  EXPECT_EQ(import("a.ttf", ttf(8)), "ERR Font library index exceeds the safety limit");
}

}  // namespace
}  // namespace vexlo::image_editor
