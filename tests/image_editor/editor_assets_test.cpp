// The custom font and arrow choosers through the command table: a stand-in
// for the user at the open chooser, the real media registry and grant store
// under the test's own XDG folders, and the overlay's read of the copy.
#include <gtest/gtest.h>

#include <atomic>

#include <deque>

#include "command_fixture.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/base64.h"
#include "vexlo/image_editor/editor_assets.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/settings/settings_service.h"
#include "scripted_desktop.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using json::Value;

struct AssetCommands : testing::EditorCommandFixture {
  AssetCommands() {
    states.media_registry = registry;
    states.editor_desktop = desktop;
    std::error_code ec;
    fs::remove_all(assets, ec);
  }
  fs::path source(const std::string& name, const std::string& bytes) {
    testing::write_file(dir / name, bytes);
    return dir / name;
  }
  std::string choose(const std::string& command, std::optional<fs::path> file, const std::string& window = "main") {
    if (file) answers.push_back(file->string());
    else answers.push_back(std::nullopt);
    return call(command, Value::object(), window);
  }
  // The bytes the media scheme serves `window` for the URL, or the code.
  std::string served(const std::string& url, const std::string& window = "main") {
    const std::uint64_t id = std::stoull(url.substr(url.rfind('/') + 1));
    auto reply = registry->serve_media_request(window, id, std::nullopt, false);
    return reply.ok() ? reply->body : reply.error().code;
  }

  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
  std::shared_ptr<testing::ScriptedDesktop> desktop = std::make_shared<testing::ScriptedDesktop>();
  std::deque<std::optional<std::string>>& answers = desktop->answers;
  std::vector<std::string>& shown = desktop->shown;
  const fs::path assets = editor_assets_dir(roaming_app_data_dir().value());
};

std::string png() {
  const std::uint8_t rgba[4] = {1, 2, 3, 255};
  return capture::encode_png(rgba, 1, 1).value();
}

const std::string kFont = [] {
  std::string bytes(300, 'f');
  bytes.replace(0, 4, std::string("\x00\x01\x00\x00", 4));
  return bytes;
}();

TEST_F(AssetCommands, FontChosenCopiedServedAndReadByTheOverlay) {
  const fs::path font = source("My Font.TTF", kFont);
  const std::string reply = choose("choose_custom_font", font);
  ASSERT_EQ(reply.rfind("ERR", 0), std::string::npos) << reply;
  const Value selection = json::parse_value(reply).value();
  EXPECT_EQ(selection["name"], "My Font.TTF");
  const fs::path stored = selection["path"].get<std::string>();
  EXPECT_EQ(stored.parent_path(), fs::canonical(assets));
  EXPECT_EQ(stored.filename().string().rfind("native-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(stored.extension(), ".TTF");  // as spelled on disk
  EXPECT_EQ(shown.back(), "Custom font|Fonts|4");
  EXPECT_EQ(served(selection["resourceUrl"]), kFont);
  EXPECT_EQ(served(selection["resourceUrl"], "overlay-0"), "MEDIA_WINDOW_DENIED");

  // The overlay of monitor 0 reads the granted copy; another window does not.
  EXPECT_EQ(read_editor_asset_data_url("overlay-0", 0, " " + stored.string() + " ", media::MediaKind::Font,
                                       kCustomFontLimit),
            "data:font/ttf;base64," + encode_base64(kFont));
  EXPECT_EQ(read_editor_asset_data_url("overlay-1", 0, stored.string(), media::MediaKind::Font, kCustomFontLimit),
            std::nullopt);
  EXPECT_EQ(read_granted_editor_asset("overlay-1", 0, assets, stored, media::MediaKind::Font, kCustomFontLimit)
                .error()
                .message,
            "EDITOR_ASSET_CAPTURE_OWNER");
  // A copy of the same bytes that was never granted is not read.
  fs::copy_file(stored, assets / "other.ttf");
  EXPECT_EQ(read_editor_asset_data_url("overlay-0", 0, (assets / "other.ttf").string(), media::MediaKind::Font,
                                       kCustomFontLimit),
            std::nullopt);

  // A cancelled second choice keeps the first one loading.
  EXPECT_EQ(choose("choose_custom_font", std::nullopt), "null");
  EXPECT_EQ(served(selection["resourceUrl"]), kFont);
  // A new choice, even of an arrow, revokes it.
  const std::string arrow = choose("choose_custom_arrow", source("a.png", png()));
  ASSERT_EQ(arrow.rfind("ERR", 0), std::string::npos) << arrow;
  EXPECT_EQ(shown.back(), "Custom editor element|Arrow images|3");
  EXPECT_EQ(served(selection["resourceUrl"]), "MEDIA_RESOURCE_UNAVAILABLE");
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

// The settings window's editor reads the copies its settings name, with the
// overlay's checks, and no other window does.
TEST_F(AssetCommands, TheSettingsWindowReadsTheCopiesItsSettingsName) {
  auto state = std::make_shared<settings::SettingsState>();
  states.settings = state;
  const auto name = [&](const std::string& font, const std::string& arrow) {
    settings::Settings next = state->snapshot();
    next.editor.customFontPath = font;
    next.editor.customArrowPath = arrow;
    state->documents.replace_app_settings(next);
  };
  const std::string none = R"({"customFontDataUrl":null,"customArrowDataUrl":null})";
  EXPECT_EQ(call("get_editor_custom_assets", Value::object()), none);

  const Value font = json::parse_value(choose("choose_custom_font", source("Mine.woff2", kFont))).value();
  const Value arrow = json::parse_value(choose("choose_custom_arrow", source("Arrow.svg", "<svg/>"))).value();
  name(font["path"].get<std::string>(), arrow["path"].get<std::string>());
  EXPECT_EQ(call("get_editor_custom_assets", Value::object()),
            R"({"customFontDataUrl":"data:font/woff2;base64,)" + encode_base64(kFont) +
                R"(","customArrowDataUrl":"data:image/svg+xml;base64,)" + encode_base64("<svg/>") + R"("})");
  for (const char* window : {"overlay-0", "nle-editor"})
    EXPECT_EQ(call("get_editor_custom_assets", Value::object(), window), "ERR EDITOR_ASSET_WINDOW_DENIED");

  // A file outside the folder, one in it never granted, and a granted copy
  // rewritten since are not read.
  fs::copy_file(font["path"].get<std::string>(), assets / "copied.woff2");
  name(source("outside.ttf", kFont).string(), (assets / "copied.woff2").string());
  EXPECT_EQ(call("get_editor_custom_assets", Value::object()), none);
  testing::write_file(arrow["path"].get<std::string>(), "<svg></svg>");
  name("", arrow["path"].get<std::string>());
  EXPECT_EQ(call("get_editor_custom_assets", Value::object()), none);
}

TEST_F(AssetCommands, Refusals) {
  fs::create_directories(dir / "folder.png");
  const std::pair<std::string, std::string> cases[] = {
      {choose("choose_custom_arrow", source("a.gif", "GIF89a")), "ERR The selected file type is not supported"},
      {choose("choose_custom_arrow", source("noext", "x")), "ERR The selected file has no extension"},
      {choose("choose_custom_arrow", source("empty.png", "")), "ERR EDITOR_ASSET_SIZE"},
      {choose("choose_custom_arrow", source("big.PNG", std::string(kCustomArrowLimit + 1, 'x'))),
       "ERR The selected file is empty or too large"},
      {choose("choose_custom_arrow", dir / "folder.png"), "ERR The selected file is empty or too large"},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(reply, expected);
  EXPECT_TRUE(!fs::exists(assets) || fs::is_empty(assets));
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
  EXPECT_EQ(safety->counts().value().abandoned_leases, 0u);

  // An "editor-assets" that leads elsewhere is refused before a copy.
  fs::create_directories(dir / "elsewhere");
  fs::remove_all(assets);
  fs::create_directory_symlink(dir / "elsewhere", assets);
  EXPECT_EQ(choose("choose_custom_font", source("f.ttf", kFont)), "ERR EDITOR_ASSET_DIRECTORY_ESCAPE");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  fs::remove(assets);
}

// The chooser's lease that cannot be completed replaces its answer, also
// when the copy is made: the registry's clock stops at its last reading of
// a choice, which is the lease's completion.
TEST_F(AssetCommands, ALeaseThatCannotBeCompletedReplacesTheChoice) {
  auto readings = std::make_shared<std::atomic<int>>(0);
  auto stop_after = std::make_shared<std::atomic<int>>(1 << 30);
  states.update_safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create_with_clock(
          [readings, stop_after]() {
            return readings->fetch_add(1) >= stop_after->load() ? std::nullopt : std::optional<std::uint64_t>(1000);
          }));
  const std::pair<std::string, std::string> rows[] = {
      {"choose_custom_font", "a.ttf"},
      {"choose_custom_arrow", "a.png"},
  };
  for (const auto& [command, name] : rows) {
    const std::string bytes = command == "choose_custom_font" ? kFont : png();
    readings->store(0);
    const std::string counted = choose(command, source(name, bytes));
    ASSERT_EQ(counted.rfind("ERR", 0), std::string::npos) << counted;
    stop_after->store(readings->exchange(0) - 1);
    const std::string reply = choose(command, source("again-" + name, bytes));
    stop_after->store(1 << 30);
    EXPECT_EQ(reply, "ERR EDITOR_ASSET_ClockOverflow") << command;
  }
}

}  // namespace
}  // namespace vexlo::image_editor
