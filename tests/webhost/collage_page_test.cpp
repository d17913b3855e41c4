// The collage panel of the settings page in a real WebKitGTK view, over the
// real group commands: keys move the chosen layer, the toolbar undoes, a
// capture announced by `screenshot-group-changed` shows up, a layer's lock
// button locks it, two chosen layers merge, the crop fields crop, and a box
// drawn with the mouse over the canvas crops the canvas on Enter.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <string>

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

struct Calls {
  std::mutex mutex;
  bool settings_read = false;
};

void register_page_rows(commands::CommandTable& table, Calls& calls) {
  table.add("get_interface_theme", Mode::Main, [] { return Value("dark"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_preferences_recovery", Mode::Main, [] { return Value(nullptr); });
  table.add("get_usage_statistics", Mode::Main, [] { return Value(nullptr); });
  table.add("get_settings", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    calls.settings_read = true;
    return Value{{"interfaceLanguage", "en"}, {"interfaceTheme", "dark"}};
  });
}

capture::RgbaImage square(std::uint32_t side, std::uint8_t red) {
  capture::RgbaImage image;
  image.width = image.height = side;
  image.pixels.assign(std::size_t{side} * side * 4, 255);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = red;
  return image;
}

void add_square(collage::GroupState& state, std::uint8_t red) {
  auto token = state.begin_mutation();
  ASSERT_TRUE(token);
  auto pixels = collage::make_pixels(square(60, red));
  ASSERT_TRUE(state.run_edit(token.value(), Language::English, [pixels](collage::ScreenshotGroup& g, Language l) {
    return collage::append_group_image_item(g, pixels, collage::encode_group_preview(*pixels).value(), l);
  }));
}


TEST(CollagePage, KeysToolbarEventLockAndMerge) {
  Calls calls;  // outlives the bench, whose runtime could still reach it
  auto state = std::make_shared<collage::GroupState>();
  testing::PageBench bench(2);
  commands::App& app = bench.app;
  register_page_rows(bench.table, calls);
  collage::register_collage_commands(bench.table, bench.states, bench.states, bench.states);
  bench.states.screenshot_group = std::make_shared<collage::GroupService>(collage::GroupService{state, [] { return Language::English; }});
  add_square(*state, 10);
  add_square(*state, 200);

  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  auto window = testing::page_window(bench.bridge, "main", "index.html", "Vexlo", 900, 700);
  window.url += "?settingsTab=stitch";
  ASSERT_TRUE((*host)->create_window(window).ok());

  const std::string nudge =
      "const s = document.querySelector('#collage-stage'); s.focus();"
      "s.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', shiftKey: true, bubbles: true}));";
  const std::string undo = "document.querySelector('#collage-undo').click();";
  const std::string report =
      "document.title = JSON.stringify({layers: document.querySelectorAll('.vx-collage-layer').length,"
      " stage: document.querySelectorAll('#collage-stage .vx-collage-item').length,"
      " summary: document.querySelector('#collage-summary').textContent});";
  const std::string lock_first = "document.querySelector('.vx-collage-layer[data-id=\"1\"] [data-action=\"lock\"]').click();";
  const std::string merge_two_three =
      "for (const id of ['2', '3']) { const c = document.querySelector(`[data-pick=\"${id}\"]`); c.checked = true;"
      " c.dispatchEvent(new Event('change')); }"
      "document.querySelector('#collage-merge').click();";

  const std::string crop_chosen =
      "for (const [id, v] of [['collage-crop-x', '0'], ['collage-crop-y', '0'], ['collage-crop-width', '10'],"
      " ['collage-crop-height', '10']]) document.getElementById(id).value = v;"
      "document.querySelector('#collage-crop').click();";
  // Pointer events as a mouse sends them: once the page shows the cropped
  // layer's 70x60 canvas, press on the crop box (still the whole canvas, so
  // the press draws), drag 30x20 canvas pixels, let go, then Enter.
  const std::string draw_canvas_crop =
      "const drawCrop = () => {"
      " if (document.querySelector('#collage-canvas-width').value !== '70') return void setTimeout(drawCrop, 50);"
      " document.querySelector('#collage-canvas-crop').click();"
      " const frame = document.querySelector('.vx-collage-crop'), box = frame.querySelector('.vx-collage-crop-box');"
      " const r = frame.getBoundingClientRect(), s = r.width / 70;"
      " const at = (type, on, x, y) => on.dispatchEvent(new PointerEvent(type, {pointerId: 1, button: 0,"
      "  buttons: type === 'pointerup' ? 0 : 1, clientX: r.left + x * s, clientY: r.top + y * s, bubbles: true, cancelable: true}));"
      " at('pointerdown', box, 0, 0); at('pointermove', frame, 15, 10); at('pointermove', frame, 30, 20); at('pointerup', frame, 30, 20);"
      " document.title = box.getAttribute('aria-label');"
      " document.querySelector('#collage-stage').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
      "}; drawCrop();";
  const std::int64_t start_x = state->status().items[1].x;
  int step = 0, ticks = 0;
  std::string title;
  testing::run_page_steps(**host, [&]() -> bool {
    const auto items = state->status().items;
    switch (step) {
      case 0: {  // the page is up with both layers: Shift+Right on the stage
        std::lock_guard l(calls.mutex);
        if (!calls.settings_read || ++ticks < 20) return false;
        (void)app.eval_script("main", nudge);
        step = 1;
        return false;
      }
      case 1:  // moved by ten (then normalised by the auto-sized canvas): undo it from the toolbar
        if (state->undo_depth() < 3) return false;
        (void)app.eval_script("main", undo);
        step = 2;
        return false;
      case 2:  // back where it was: a capture arrives and is announced
        if (state->redo_depth() < 1) return false;
        if (items[1].x != start_x) return false;
        add_square(*state, 90);
        app.emit("screenshot-group-changed", nullptr);
        ticks = 0;
        step = 3;
        return false;
      case 3:
        if (++ticks < 20) return false;
        (void)app.eval_script("main", report);
        (void)app.eval_script("main", lock_first);
        step = 4;
        return false;
      case 4:  // locked: merge the other two
        if (items.empty() || !items[0].locked) return false;
        title = testing::page_title();
        (void)app.eval_script("main", merge_two_three);
        ticks = 0;
        step = 5;
        return false;
      case 5:  // merged: crop the merged layer, which is now the chosen one
        if (items.size() != 2 || items[1].kind != "merged" || ++ticks < 10) return false;
        (void)app.eval_script("main", crop_chosen);
        step = 6;
        return false;
      case 6:  // the merged layer cropped to 10x10: draw a crop box over the canvas
        if (items.size() != 2 || items[1].width != 10) return false;
        (void)app.eval_script("main", draw_canvas_crop);
        step = 7;
        return false;
      default:  // only the locked layer reaches into the box, cut to it
        return items.size() == 1;
    }
  });

  ASSERT_EQ(step, 7) << "the panel stopped at step " << step;
  auto reported = json::parse_value(title);
  ASSERT_TRUE(reported.ok()) << title;
  EXPECT_EQ((*reported)["layers"], 3) << title;
  EXPECT_EQ((*reported)["stage"], 3) << title;
  const auto status = state->status();
  ASSERT_EQ(status.items.size(), 1u) << testing::page_title();
  EXPECT_TRUE(status.items[0].locked);
  EXPECT_EQ(status.items[0].x, 0);
  EXPECT_EQ(status.items[0].y, 0);
  EXPECT_EQ(status.items[0].width, 30u);
  EXPECT_EQ(status.items[0].height, 20u);
  // The merge and both crops are undoable, one step each.
  EXPECT_GE(state->undo_depth(), 3u);
}

}  // namespace
}  // namespace vexlo::webhost
