// The teleprompter page in a real WebKitGTK view: it reads the settings and
// saves them back normalised (a key taken twice falls back to its default),
// a speed key changes the speed, the recording's phases lock and unlock the
// window's mouse, a typed script comes back sanitised after a reload with its
// remaining time, the page stands still while the script does, the edge
// grips and the handle start the native routes, and the hide button hides
// the window.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <vector>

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
  std::vector<Value> saves;
  std::vector<bool> interactive;
  std::vector<std::string> resizes;
  int drags = 0, hides = 0;
};

void register_rows(commands::CommandTable& table, Calls& calls) {
  using commands::args;
  table.add("get_interface_theme", Mode::Main, [] { return Value("dark"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_settings", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    calls.settings_read = true;
    return json::parse_value(R"({"teleprompter":{"autoWordsPerMinute":135,"preferredMode":"manual",
        "keyboardShortcuts":{"playPause":"Space","rewindTenWords":"Space"}}})")
        .value();
  });
  table.add("save_teleprompter_settings", Mode::Main, args("teleprompter"), [&calls](Value t) {
    std::lock_guard l(calls.mutex);
    calls.saves.push_back(std::move(t));
  });
  table.add("set_recording_teleprompter_interactive", Mode::Main, args("interactive"), [&calls](bool on) {
    std::lock_guard l(calls.mutex);
    calls.interactive.push_back(on);
  });
  table.add("start_recording_teleprompter_resize", Mode::Main, args("direction"), [&calls](std::string d) {
    std::lock_guard l(calls.mutex);
    calls.resizes.push_back(std::move(d));
  });
  table.add("start_recording_teleprompter_drag", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    ++calls.drags;
  });
  table.add("hide_recording_teleprompter", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    ++calls.hides;
  });
}


TEST(TeleprompterPage, SettingsKeysPhasesGripsAndHide) {
  Calls calls;  // outlives the bench, whose runtime could still reach it
  testing::PageBench bench;
  commands::App& app = bench.app;
  register_rows(bench.table, calls);
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE(
      (*host)
          ->create_window(testing::page_window(bench.bridge, "recording-teleprompter", "recording-teleprompter.html",
                                               "Vexlo Teleprompter", 720, 300))
          .ok());

  // 270 counted words and a stage note: two minutes at 135 words a minute.
  std::string script;
  for (int i = 0; i < 270; ++i) script += "word" + std::to_string(i) + " ";
  const std::string store_draft =
      "const e = document.querySelector('.vx-tp-editor');"
      "e.innerHTML = '<p>[intro] " + script + "</p><table><tr><td>cell</td></tr></table>';"
      "e.dispatchEvent(new Event('input', {bubbles: true}));"
      "setTimeout(() => location.reload(), 50);";
  const std::string speed_up =
      "document.body.dispatchEvent(new KeyboardEvent('keydown', {code: 'ArrowUp', altKey: true, bubbles: true}));";
  // Reported after half a second of standing still, with what changed in
  // the page meanwhile: nothing, or the window is painted again on every
  // animation frame (its glass blur included).
  const std::string report_then_speed_up =
      "const seen = {n: 0};"
      "new MutationObserver((r) => { seen.n += r.length; }).observe(document.body,"
      " {subtree: true, childList: true, characterData: true, attributes: true});"
      "setTimeout(() => {"
      " document.title = JSON.stringify({remaining: document.querySelector('.vx-tp-remaining').textContent,"
      "  html: document.querySelector('.vx-tp-editor').innerHTML.includes('table'), idleChanges: seen.n});"
      " " + speed_up + "}, 500);";
  const std::string grips =
      "document.querySelector('.vx-tp-grip-north-east').dispatchEvent(new MouseEvent('mousedown', {button: 0, bubbles: true}));"
      "document.querySelector('.vx-tp-grip-south-west').dispatchEvent(new MouseEvent('mousedown', {button: 0, bubbles: true}));"
      "document.querySelector('.vx-tp-handle').dispatchEvent(new MouseEvent('mousedown', {button: 0, bubbles: true}));"
      "document.querySelector('.vx-tp-hide').click();";

  int step = 0, ticks = 0;
  std::string title;
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(calls.mutex);
    const char* label = "recording-teleprompter";
    switch (step) {
      case 0:  // up: store a draft and load again
        if (!calls.settings_read || ++ticks < 4) return false;
        calls.settings_read = false;
        l.unlock();
        (void)app.eval_script(label, store_draft);
        ticks = 0;
        step = 1;
        return false;
      case 1:  // loaded again: report, then a speed key
        if (!calls.settings_read || ++ticks < 6) return false;
        l.unlock();
        (void)app.eval_script(label, report_then_speed_up);
        step = 2;
        return false;
      case 2:  // the faster speed is saved: the recording begins
        if (calls.saves.empty() || calls.saves.back()["autoWordsPerMinute"] != 140) return false;
        title = testing::page_title();
        l.unlock();
        app.emit_to(label, "video-runtime-changed", Value{{"phase", "recording"}});
        step = 3;
        return false;
      case 3:
        if (calls.interactive.empty()) return false;
        l.unlock();
        app.emit_to(label, "video-runtime-changed", Value{{"phase", "paused"}});
        step = 4;
        return false;
      case 4:
        if (calls.interactive.size() < 2) return false;
        l.unlock();
        (void)app.eval_script(label, grips);
        step = 5;
        return false;
      default:
        return calls.hides >= 1 && calls.drags >= 1 && calls.resizes.size() >= 2;
    }
  });

  std::lock_guard l(calls.mutex);
  ASSERT_EQ(step, 5) << "the page stopped at step " << step;
  auto report_value = json::parse_value(title);
  ASSERT_TRUE(report_value.ok()) << title;
  EXPECT_EQ((*report_value)["remaining"], "02:00") << title;
  EXPECT_EQ((*report_value)["html"], false) << "the stored table was sanitised away";
  EXPECT_EQ((*report_value)["idleChanges"], 0) << "the page changed while the script stood still";
  const Value& saved = calls.saves.back();
  EXPECT_EQ(saved["autoWordsPerMinute"], 140);
  EXPECT_EQ(saved["keyboardShortcuts"]["playPause"], "Space");
  EXPECT_EQ(saved["keyboardShortcuts"]["rewindTenWords"], "Alt+ArrowLeft");
  EXPECT_EQ(saved["voice"]["profile"], "balanced");
  EXPECT_EQ(calls.interactive, (std::vector<bool>{false, true}));
  EXPECT_EQ(calls.resizes, (std::vector<std::string>{"north-east", "south-west"}));
  EXPECT_EQ(calls.drags, 1);
  EXPECT_EQ(calls.hides, 1);
}

// The teleprompter's global shortcuts other than "Show or hide" reach the
// window as one event each: play, and two steps faster and one slower,
// saved as the window's own buttons save them; the keyboard-only actions
// and "Show or hide" are not taken from that event.
TEST(TeleprompterPage, AGlobalShortcutHandedToTheWindowActs) {
  Calls calls;
  testing::PageBench bench;
  commands::App& app = bench.app;
  register_rows(bench.table, calls);
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE(
      (*host)
          ->create_window(testing::page_window(bench.bridge, "recording-teleprompter", "recording-teleprompter.html",
                                               "Vexlo Teleprompter", 720, 300))
          .ok());
  const char* label = "recording-teleprompter";
  const auto press = [&](const char* action) {
    app.emit_to(label, "teleprompter-shortcut-pressed", Value{{"action", action}});
  };
  int step = 0, ticks = 0;
  std::string played;
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(calls.mutex);
    switch (step) {
      case 0:
        if (!calls.settings_read || ++ticks < 10) return false;
        l.unlock();
        (void)app.eval_script(label, "document.title = document.documentElement.dataset.ready ?? '';");
        if (testing::page_title() != "true") return false;
        for (const char* action : {"undoJump", "showHide", "speedIncrease", "speedIncrease", "speedDecrease", "playPause"})
          press(action);
        step = 1;
        ticks = 0;
        return false;
      case 1:
        if (calls.saves.empty() || calls.saves.back()["autoWordsPerMinute"] != 140 || ++ticks < 10) return false;
        l.unlock();
        (void)app.eval_script(label, "document.title = document.querySelector('.vx-tp-play').textContent;");
        played = testing::page_title();
        return played == "❚❚";
    }
    return false;
  });
  std::lock_guard l(calls.mutex);
  ASSERT_EQ(step, 1) << "the page stopped at step " << step;
  ASSERT_FALSE(calls.saves.empty()) << "no global shortcut reached the window";
  EXPECT_EQ(calls.saves.back()["autoWordsPerMinute"], 140) << "135, two steps faster and one slower";
  EXPECT_EQ(played, "❚❚") << "start or pause did not start the teleprompter";
}

}  // namespace
}  // namespace vexlo::webhost
