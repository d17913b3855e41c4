// PNG export and copy: the data URL checks, the proposed and chosen names,
// and the two commands with a stand-in for the user at the chooser and for
// the clipboard.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/image_editor/png_export.h"
#include "scripted_desktop.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;

// Runs small generated PNGs through data URL decoding, file naming, and the save and copy
// commands. Helpers turn bytes into a URL and a decode result into plain text, so a check compares
// strings. The command tests go through the fixture's call, with a scripted desktop as chooser and
// clipboard. The desktop's answer has to be set before a call, and what it recorded is read
// afterwards.
std::string png_of(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return capture::encode_png(rgba.data(), width, height).value();
}
std::string url_of(const std::string& bytes) { return std::string(kPngDataUrlPrefix) + encode_base64(bytes); }

// Folds the result into one string. Where the message ends in a decoder's own detail, callers test
// only its start: rfind(text, 0) is 0 only when the message begins with that text.
std::string refusal(std::string_view url) {
  auto decoded = decode_editor_png_data_url(url);
  return decoded.ok() ? "accepted" : decoded.error().message;
}

TEST(EditorPng, DataUrlChecks) {
  const std::string png = png_of(3, 2);
  // The payload is a valid PNG, so the upper-case media type alone causes the refusal: the prefix
  // is matched case-sensitively.
  EXPECT_EQ(refusal("data:image/PNG;base64," + encode_base64(png)), "Editor export must be a PNG data URL");
  EXPECT_EQ(refusal("data:image/png"), "Editor export must be a PNG data URL");
  // An empty payload passes the prefix and base64 steps and fails only at the PNG step.
  EXPECT_EQ(refusal(std::string(kPngDataUrlPrefix)).rfind("Editor PNG could not be decoded: ", 0), 0u);
  // A JPEG's bytes behind the PNG prefix: decoded as PNG only.
  EXPECT_EQ(refusal(url_of("\xFF\xD8\xFF\xE0" + std::string(64, '\0'))).rfind("Editor PNG could not be decoded: ", 0),
            0u);
  std::string lines = encode_base64(png);
  // The break falls between two whole groups of four characters, so the newline itself is the only
  // fault. Line-wrapped base64 is not accepted.
  lines.insert(8, "\n");
  EXPECT_EQ(refusal(std::string(kPngDataUrlPrefix) + lines).rfind("Editor PNG is not valid base64: ", 0), 0u);
  // The limit counts base64 characters, not decoded bytes. 'A' belongs to the base64 alphabet, so
  // length is the only reason to refuse here.
  EXPECT_EQ(refusal(std::string(kPngDataUrlPrefix) + std::string(kPngPayloadLimit + 1, 'A')),
            "Editor PNG exceeds the export limit");
  // Exactly at the limit the length passes; the payload then fails as PNG.
  EXPECT_EQ(refusal(std::string(kPngDataUrlPrefix) + std::string(kPngPayloadLimit, 'A'))
                .rfind("Editor PNG could not be decoded: ", 0),
            0u);
  // The two widths sit on either side of the limit: 32000 passes and 32001 does not. A height of 1
  // keeps the larger image near 128 KB of pixels.
  EXPECT_EQ(refusal(url_of(png_of(32001, 1))), "Editor PNG dimensions exceed the export limit");
  EXPECT_EQ(refusal(url_of(png_of(32000, 1))), "accepted");

  auto decoded = decode_editor_png_data_url(url_of(png));
  ASSERT_TRUE(decoded.ok());
  // The result keeps the sent PNG bytes beside the decoded pixels, so a save can write them
  // without encoding again.
  EXPECT_EQ(decoded->png, png);
  EXPECT_EQ(decoded->image.width, 3u);
  EXPECT_EQ(decoded->image.height, 2u);
}

TEST(EditorPng, Names) {
  // Either slash ends a folder part, so "a/b\c.jpeg" leaves "c.jpeg" and then "c.png". Trimming
  // also applies to the stem: "  x|y  .txt" becomes "x-y.png". In the last row 0xC3 needs a
  // continuation byte and '(' is not one, so the name is not UTF-8.
  const std::pair<const char*, const char*> proposed[] = {
      {"Plan: v2?", "Plan- v2-.png"},
      {"   ", "vexlo-document.png"},
      {"", "vexlo-document.png"},
      {"shot.2024.png", "shot.2024.png"},
      {"a/b\\c.jpeg", "c.png"},
      {"dir/", "vexlo-document.png"},
      {"  x|y  .txt", "x-y.png"},
      {"\xC3(", "vexlo-document.png"},
  };
  for (const auto& [given, name] : proposed) EXPECT_EQ(proposed_png_file_name(given), name) << given;
  // A NUL byte makes the whole name not text.
  EXPECT_EQ(proposed_png_file_name(std::string("a\0b.jpg", 7)), "vexlo-document.png");
  // Only the last extension is replaced, and a PNG extension in capitals is kept as chosen.
  const std::pair<const char*, const char*> chosen[] = {
      {"/t/a.jpg", "/t/a.png"}, {"/t/a.PNG", "/t/a.PNG"}, {"/t/a", "/t/a.png"}, {"/t/a.b.c", "/t/a.b.png"}};
  for (const auto& [given, path] : chosen) EXPECT_EQ(png_destination(given).string(), path) << given;
}

struct PngCommands : testing::EditorCommandFixture {
  PngCommands() {
    // Member initialisers run before this body, so desktop already points at an object.
    states.editor_desktop = desktop;
  }
  std::shared_ptr<testing::ScriptedDesktop> desktop = std::make_shared<testing::ScriptedDesktop>();
  // This and the references below bind to members of *desktop, so desktop must stay declared above
  // them.
  std::optional<std::string>& answer = desktop->saved;
  std::vector<std::string>& asked = desktop->asked;
  std::vector<std::uint8_t>& copied = desktop->copied;
  std::pair<std::uint32_t, std::uint32_t>& copied_size = desktop->copied_size;
  bool& clipboard_fails = desktop->clipboard_fails;
};

TEST_F(PngCommands, SaveWritesTheSentBytes) {
  const std::string png = png_of(5, 4);
  answer = (dir / "shot.jpg").string();
  EXPECT_EQ(call("save_editor_v2_png", {{"dataUrl", url_of(png)}, {"suggestedName", "My: shot.vexlo"}}),
            json::quote((dir / "shot.png").string()));
  ASSERT_EQ(asked.size(), 1u);
  // The desktop records filter, extension and proposed name joined by bars. The proposal has lost
  // ".vexlo" and its colon has become a dash.
  EXPECT_EQ(asked[0], "PNG image|png|My- shot.png");
  EXPECT_EQ(vexlo::fs::read_file_bounded(dir / "shot.png", 1 << 20).value(), png);
  EXPECT_FALSE(fs::exists(dir / "shot.jpg"));

  // Cancelled: nothing written; a bad export never opens the chooser.
  answer.reset();
  EXPECT_EQ(call("save_editor_v2_png", {{"dataUrl", url_of(png_of(1, 1))}, {"suggestedName", "x"}}), "null");
  EXPECT_EQ(call("save_editor_v2_png", {{"dataUrl", "data:,"}, {"suggestedName", "x"}}),
            "ERR Editor export must be a PNG data URL");
  // Two questions in all: the first save and the cancelled one.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(vexlo::fs::read_file_bounded(dir / "shot.png", 1 << 20).value(), png);

  // A folder in the way of the chosen name.
  fs::create_directory(dir / "taken.png");
  // The name already ends in .png, so the destination stays the folder itself and the write has to
  // fail.
  answer = (dir / "taken.png").string();
  EXPECT_EQ(call("save_editor_v2_png", {{"dataUrl", url_of(png)}, {"suggestedName", "x"}}).rfind(
                "ERR Could not save the editor PNG: ", 0),
            0u);
}

TEST_F(PngCommands, CopyPutsThePixelsOnTheClipboard) {
  const std::string png = png_of(3, 2);
  EXPECT_EQ(call("copy_editor_v2_png", {{"dataUrl", url_of(png)}}), "null");
  const auto expected = decode_editor_png_data_url(url_of(png)).value().image;
  EXPECT_EQ(copied, expected.pixels);
  EXPECT_EQ(copied_size, std::make_pair(3u, 2u));
  // The scripted clipboard now returns its error before storing pixels, and the command puts its
  // own text in front of that message.
  clipboard_fails = true;
  EXPECT_EQ(call("copy_editor_v2_png", {{"dataUrl", url_of(png)}}),
            "ERR Could not copy the editor PNG: the clipboard is gone");
}

}  // namespace
}  // namespace vexlo::image_editor
