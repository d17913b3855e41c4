// The collage panel's layer operations in a real WebKitGTK view over the
// real group commands, each checked in the group's composed picture (what
// Save writes): a layer mirrored and framed through its own pixels, filed
// into a new folder that is then renamed, dropped above another in the
// layer list, and a caption added as a layer of its own.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "../collage/group_picture_expectations.h"
#include "collage_commands.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "webkit_page_title.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;
namespace expect = collage::expect;

struct Calls {
  std::mutex mutex;
  bool settings_read = false;
};

void register_page_rows(commands::CommandTable& table, Calls& calls) {
  table.add("get_interface_theme", Mode::Main, [] { return Value("light"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_preferences_recovery", Mode::Main, [] { return Value(nullptr); });
  table.add("get_usage_statistics", Mode::Main, [] { return Value(nullptr); });
  table.add("get_settings", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    calls.settings_read = true;
    return Value{{"interfaceLanguage", "en"}, {"interfaceTheme", "light"}};
  });
}

void add_picture(collage::GroupState& state, const capture::RgbaImage& image) {
  auto token = state.begin_mutation();
  ASSERT_TRUE(token);
  auto pixels = collage::make_pixels(image);
  ASSERT_TRUE(state.run_edit(token.value(), Language::English, [pixels](collage::ScreenshotGroup& g, Language l) {
    return collage::append_group_image_item(g, pixels, collage::encode_group_preview(*pixels).value(), l);
  }));
}

// The group's composed picture as the shared checks read it.
expect::PixelAt canvas_of(collage::GroupState& state) {
  return [&state](std::int64_t x, std::int64_t y) -> expect::Rgb {
    auto canvas = state.canvas();
    if (!canvas) return {};
    return expect::pixels_of(*canvas)(x, y);
  };
}

expect::Box box_of(const collage::ScreenshotGroupItem& item) {
  return {item.x, item.y, static_cast<std::int64_t>(item.width), static_cast<std::int64_t>(item.height)};
}

std::string on_layer(std::uint64_t id, const std::string& action) {
  return "document.querySelector('.vx-collage-layer[data-id=\"" + std::to_string(id) + "\"] [data-action=\"" + action +
         "\"]').click();";
}

TEST(CollagePage, EachLayerOperationChangesTheSavedPicture) {
  Calls calls;  // outlives the bench, whose runtime could still reach it
  auto state = std::make_shared<collage::GroupState>();
  testing::PageBench bench(2);
  commands::App& app = bench.app;
  register_page_rows(bench.table, calls);
  collage::register_collage_commands(bench.table, bench.states, bench.states, bench.states);
  bench.states.screenshot_group = std::make_shared<collage::GroupService>(collage::GroupService{state, [] { return Language::English; }});
  add_picture(*state, expect::halves(60));
  add_picture(*state, expect::halves(40));

  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  auto window = testing::page_window(bench.bridge, "main", "index.html", "Vexlo", 1000, 900);
  window.url += "?settingsTab=stitch";
  ASSERT_TRUE((*host)->create_window(window).ok());

  const std::string rename =
      "const f = document.querySelector('.vx-collage-folder-name'); f.value = 'Shots';"
      " f.dispatchEvent(new Event('change'));";
  // A drag of layer 1's row let go on the upper half of layer 2's row.
  const std::string drop_one_above_two =
      "const from = document.querySelector('.vx-collage-layer[data-id=\"1\"]'),"
      " to = document.querySelector('.vx-collage-layer[data-id=\"2\"]'), carried = new DataTransfer();"
      "from.dispatchEvent(new DragEvent('dragstart', {dataTransfer: carried, bubbles: true}));"
      "const r = to.getBoundingClientRect();"
      "to.dispatchEvent(new DragEvent('dragover', {dataTransfer: carried, bubbles: true, cancelable: true, clientY: r.top + 2}));"
      "to.dispatchEvent(new DragEvent('drop', {dataTransfer: carried, bubbles: true, cancelable: true, clientY: r.top + 2}));";
  const std::string add_caption =
      "const c = document.querySelector('#collage-caption-text'); c.value = 'Hello';"
      " document.querySelector('#collage-caption').click();";

  int step = 0, ticks = 0;
  testing::run_page_steps(**host, [&]() -> bool {
    const auto status = state->status();
    const auto& items = status.items;
    const auto first = [&]() -> const collage::ScreenshotGroupItem* {
      for (const auto& i : items)
        if (i.id == 1) return &i;
      return nullptr;
    };
    switch (step) {
      case 0: {
        std::lock_guard l(calls.mutex);
        if (!calls.settings_read || ++ticks < 20) return false;
        (void)app.eval_script("main", on_layer(1, "mirror"));
        step = 1;
        return false;
      }
      case 1: {  // mirrored: the left of layer 1 is blue now
        const auto* a = first();
        if (!a || !expect::mirrored(canvas_of(*state), box_of(*a))) return false;
        (void)app.eval_script("main", on_layer(1, "frame"));
        step = 2;
        return false;
      }
      case 2: {  // framed: twelve more on every side, white, the picture where it was
        const auto* a = first();
        if (!a || a->width != 84 || a->height != 84) return false;
        EXPECT_TRUE(expect::framed_mirrored(canvas_of(*state), box_of(*a)));
        (void)app.eval_script("main", on_layer(2, "new-folder"));
        step = 3;
        return false;
      }
      case 3:  // layer 2 in a folder of its own: rename it
        if (status.folders.size() != 1 || !items[1].folderId) return false;
        ticks = 0;
        step = 4;
        return false;
      case 4:
        if (++ticks < 10) return false;
        (void)app.eval_script("main", rename);
        step = 5;
        return false;
      case 5:  // renamed: drop layer 1 above layer 2
        if (status.folders.size() != 1 || status.folders[0].name != "Shots") return false;
        (void)app.eval_script("main", drop_one_above_two);
        step = 6;
        return false;
      case 6:  // layer 1 now stacks over layer 2: add a caption
        if (items.size() != 2 || items[1].id != 1) return false;
        (void)app.eval_script("main", add_caption);
        step = 7;
        return false;
      default:  // the caption is a layer of its own with dark letters on a light plate
        if (items.size() != 3 || items[2].kind != "caption") return false;
        return expect::caption_shows(canvas_of(*state), box_of(items[2]));
    }
  });

  ASSERT_EQ(step, 7) << "the panel stopped at step " << step << ": " << testing::page_title();
  // For a person to look at: VEXLO_SETTINGS_SHOTS names a folder.
  if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS"))
    (void)std::system(("import -window root '" + std::string(dir) + "/collage-operations.png'").c_str());
  const auto status = state->status();
  ASSERT_EQ(status.items.size(), 3u);
  EXPECT_EQ(status.items[2].kind, "caption");
  EXPECT_EQ(status.folders.at(0).name, "Shots");
  // Mirror, frame, folder, rename, placement and caption: one undo step each.
  EXPECT_GE(state->undo_depth(), 6u);
}

}  // namespace
}  // namespace vexlo::webhost
