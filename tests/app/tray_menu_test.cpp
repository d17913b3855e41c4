// The tray menu: its fourteen entries in each language with the shortcut
// accelerators, the click handler's actions, and the real indicator menu
// under Xvfb — clicks reach the handler, and a rebuild that fails leaves
// the previous menu in place instead of no tray at all.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/app/tray_menu.h"

namespace vexlo::app {
namespace {

namespace fs = std::filesystem;
using platform::TrayMenuEntry;

// Separators come out as "-" whatever id they carry, so one comparison with kIds checks the
// entries' order, their number and where the separators stand.
std::vector<std::string> ids_of(const std::vector<TrayMenuEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.kind == TrayMenuEntry::Kind::Separator ? "-" : e.id);
  return ids;
}

// The tests below also reach entries by position in this order: 0 is screenshot, 3 recognize, 11
// pause and 13 quit. An entry added or moved here shifts those indices too.
const std::vector<std::string> kIds = {"screenshot", "screenshot_group", "clear_screenshot_group", "recognize",
                                       "recognize_group", "clear_group", "last", "pause_recording", "stop_recording",
                                       "-", "settings", "pause", "-", "quit"};

TEST(TrayMenu, EntriesInOrderWithLanguageAndAccelerators) {
  settings::Settings s = settings::default_settings();
  // Each setting exercises one parsing outcome: a single modifier, the platform-neutral
  // CommandOrControl, an empty text, and a modifier with no key after it.
  s.screenshotShortcut = "Control+PrintScreen";
  s.shortcut = "CommandOrControl+Shift+X";
  s.groupShortcut = "";                 // empty: no accelerator
  s.screenshotGroupShortcut = "Ctrl+";  // not an accelerator: none
  const auto en = tray_menu_entries(s, Language::English);
  EXPECT_EQ(ids_of(en), kIds);
  for (const auto& e : en) EXPECT_TRUE(e.enabled) << e.id;
  EXPECT_EQ(en[0].label, "Take capture");
  // The accelerator is optional; the fatal check comes first because reading an empty one on the
  // next line would be undefined.
  ASSERT_TRUE(en[0].accelerator);
  EXPECT_EQ(*en[0].accelerator, (platform::Hotkey{platform::kHotkeyControl, "PrintScreen"}));
  ASSERT_TRUE(en[3].accelerator);
  // CommandOrControl is expected to become plain Control here, so "CommandOrControl+Shift+X"
  // yields the two modifier bits joined and the key "X".
  EXPECT_EQ(*en[3].accelerator, (platform::Hotkey{platform::kHotkeyControl | platform::kHotkeyShift, "X"}));
  // Index 1 is screenshot_group with the unfinished "Ctrl+", index 4 is recognize_group with the
  // empty text. Both entries stay in the menu, enabled, just without a key beside them.
  EXPECT_FALSE(en[1].accelerator);
  EXPECT_FALSE(en[4].accelerator);
  EXPECT_FALSE(en[2].accelerator) << "clearing has no shortcut";
  EXPECT_EQ(en[11].kind, TrayMenuEntry::Kind::Toggle);
  EXPECT_FALSE(en[11].checked);
  EXPECT_EQ(en[13].label, "Quit");

  const auto ru = tray_menu_entries(s, Language::Russian);
  EXPECT_EQ(ids_of(ru), kIds);
  EXPECT_EQ(ru[0].label, "Сделать снимок");
  EXPECT_EQ(ru[11].label, "Приостановить только глобальные сочетания");
  const auto uk = tray_menu_entries(s, Language::Ukrainian);
  EXPECT_EQ(uk[13].label, "Вийти");
  EXPECT_EQ(tray_tooltip(Language::English), "Vexlo — select an area to copy text");
  EXPECT_EQ(tray_tooltip(Language::Ukrainian), "Vexlo — виділіть область, щоб скопіювати текст");
}

// Only shortcuts that are registered appear beside their entries.
TEST(TrayMenu, ShowsOnlyTheAcceleratorsItIsToldAreHeld) {
  settings::Settings s = settings::default_settings();
  s.screenshotShortcut = "Control+PrintScreen";
  s.shortcut = "CommandOrControl+Shift+X";
  const platform::Hotkey held{platform::kHotkeyControl | platform::kHotkeyShift, "X"};
  // The predicate receives the parsed hotkey, not the settings text. Control+PrintScreen parses
  // well but differs from held, so entry 0 loses its accelerator while entry 3 keeps its own.
  const auto some = tray_menu_entries(s, Language::English, [&](const platform::Hotkey& h) { return h == held; });
  EXPECT_FALSE(some[0].accelerator) << "not registered: not shown";
  ASSERT_TRUE(some[3].accelerator);
  EXPECT_EQ(*some[3].accelerator, held);
  const auto none = tray_menu_entries(s, Language::English, [](const platform::Hotkey&) { return false; });
  for (const auto& e : none) EXPECT_FALSE(e.accelerator) << e.id;
}

// A refusal always reads as a sentence in the user's language.
TEST(TrayMenu, RefusalsAlwaysHaveAText) {
  struct Case {
    Error error;
    Language language;
    std::string expected;
  };
  // A known code is worded in the chosen language, and an unknown one is quoted in brackets inside
  // a general sentence. CAPTURE_MESSAGE carries its own text, which passes through untranslated,
  // here English for a Russian user.
  const std::vector<Case> cases = {
      {{"COLLAGE_ADMISSION_REQUIRED", ""}, Language::English, "The collage was cleared while the action was starting; try it again"},
      {{"COLLAGE_ADMISSION_REQUIRED", ""}, Language::Russian, "Склейка была очищена, пока действие начиналось; повторите его"},
      {{"CAPTURE_WORK_ALREADY_ACTIVE", ""}, Language::Ukrainian, "Знімок екрана вже виконується"},
      {{"OVERLAY_UPDATE_BUSY", ""}, Language::English, "Vexlo is being updated; try again in a moment"},
      {{"SOMETHING_NEW", ""}, Language::English, "The action could not be started (SOMETHING_NEW)"},
      {{"CAPTURE_MESSAGE", "Could not capture the display: gone"}, Language::Russian, "Could not capture the display: gone"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_notice(c.error, c.language), c.expected) << c.error.code;
}

// A failed capture's notice: a bare code in the user's words, a sentence as
// it came.
TEST(TrayMenu, FailureNoticesWordBareCodes) {
  struct Case {
    std::string text;
    Language language;
    std::string expected;
  };
  // Here the code arrives as the whole text rather than in an Error. Known codes share the wording
  // of refusals, unknown ones are quoted in brackets, and an empty text stays empty instead of
  // becoming a general sentence.
  const std::vector<Case> cases = {
      {"COLLAGE_GENERATION_CHANGED", Language::English, "The collage changed while the action was starting; try it again"},
      {"COLLAGE_GENERATION_CHANGED", Language::Ukrainian, "Склейка змінилася, поки дія починалася; повторіть її"},
      {"COLLAGE_ADMISSION_REQUIRED", Language::Russian, "Склейка была очищена, пока действие начиналось; повторите его"},
      {"PUBLICATION_UNAVAILABLE", Language::English, "The action could not be started (PUBLICATION_UNAVAILABLE)"},
      {"Could not save the capture: No space left on device", Language::English,
       "Could not save the capture: No space left on device"},
      {"", Language::English, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_notice(c.text, c.language), c.expected) << c.text;
}

// Stands in for the program behind the menu and only writes down what the handler asks for. The
// item counts are set by the test and are not reset by a clear, so a later clear reports the same
// number again.
struct Recorder : TrayActions {
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, bool>> notes;
  bool paused = false;
  bool mark = false;
  std::size_t collage_items = 0, group_items = 0;
  // No exit has been asked for while this is -1, which keeps it apart from the exit code 0 that
  // quitting gives.
  int exit_code = -1;

  void spawn_capture(bool s, bool g) override {
    // The two flags become two digits in argument order: spawn_capture(true, false) is noted as
    // "capture 10", and (false, true) as "capture 01".
    calls.push_back(std::string("capture ") + (s ? "1" : "0") + (g ? "1" : "0"));
  }
  Result<std::size_t> clear_screenshot_group() override {
    calls.push_back("clear collage");
    return collage_items;
  }
  Result<std::size_t> clear_ocr_text_group() override {
    calls.push_back("clear group");
    return group_items;
  }
  void copy_last_result() override { calls.push_back("last"); }
  void toggle_recording_pause() override { calls.push_back("pause recording"); }
  void stop_recording() override { calls.push_back("stop recording"); }
  void show_settings() override { calls.push_back("settings"); }
  bool shortcuts_paused() override { return paused; }
  // The flag and the menu's mark are kept in separate fields, so a handler that changed one
  // without the other would be noticed.
  void set_shortcuts_paused(bool p) override { paused = p; }
  void set_pause_mark(bool m) override { mark = m; }
  void notify(std::string text, bool stitch) override { notes.emplace_back(std::move(text), stitch); }
  void exit(int code) override { exit_code = code; }
};

// Subsystems that are not part of the program: their clears refuse.
struct Unbuilt : Recorder {
  // Only the two clears differ from Recorder; notes are still collected, which lets the test prove
  // that a refused clear says nothing.
  Result<std::size_t> clear_screenshot_group() override { return make_error("SERVICE_UNAVAILABLE", ""); }
  Result<std::size_t> clear_ocr_text_group() override { return make_error("SERVICE_UNAVAILABLE", ""); }
};

TEST(TrayMenu, HandlerActions) {
  struct Case {
    std::string id;
    std::vector<std::string> calls;
  };
  // Ids are matched exactly: "Quit" with a capital, an empty id and an unknown one must neither
  // call anything nor exit.
  const std::vector<Case> cases = {
      {"screenshot", {"capture 10"}},      {"screenshot_group", {"capture 11"}},
      {"recognize", {"capture 00"}},       {"recognize_group", {"capture 01"}},
      {"last", {"last"}},                  {"pause_recording", {"pause recording"}},
      {"stop_recording", {"stop recording"}}, {"settings", {"settings"}},
      {"", {}},                            {"Quit", {}},
      {"no_such_entry", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A new recorder for each case keeps calls from one id out of the next comparison.
    Recorder r;
    handle_tray_menu_event(r, Language::English, c.id);
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.exit_code, -1);
  }

  // This recorder serves the rest of the test, so its notes pile up in call order and are compared
  // once as a whole.
  Recorder r;
  handle_tray_menu_event(r, Language::English, "quit");
  EXPECT_EQ(r.exit_code, 0);

  // Clearing notifies with the count, also when nothing was there; the
  // collage's notice opens the "stitch" tab, the group's "general".
  r.collage_items = 0;
  handle_tray_menu_event(r, Language::English, "clear_screenshot_group");
  r.group_items = 0;
  handle_tray_menu_event(r, Language::English, "clear_group");
  r.group_items = 3;
  handle_tray_menu_event(r, Language::English, "clear_group");
  r.collage_items = 2;
  handle_tray_menu_event(r, Language::Russian, "clear_screenshot_group");
  handle_tray_menu_event(r, Language::Ukrainian, "clear_group");
  // The two clears differ at zero: the collage still reports "0 items", while the group says it is
  // already empty. The last entry shows 3 again because group_items was left at 3 by the fake
  // clear.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Capture collage cleared: 0 items", true}, {"The group is already empty", false},
      {"Group cleared: 3 items", false},          {"Склейка очищена: 2 фрагм.", true},
      {"Групу очищено: 3 фрагм.", false}};
  EXPECT_EQ(r.notes, expected);

  // The pause entry flips the flag and the mark together; twice is off.
  handle_tray_menu_event(r, Language::English, "pause");
  EXPECT_TRUE(r.paused);
  EXPECT_TRUE(r.mark);
  // The handler has to read the current state through shortcuts_paused() and invert it: the first
  // event turned false into true, this one turns it back.
  handle_tray_menu_event(r, Language::English, "pause");
  EXPECT_FALSE(r.paused);
  EXPECT_FALSE(r.mark);

  // Services that are not part of the program: their entries do nothing.
  Unbuilt none;
  for (const char* id : {"clear_screenshot_group", "clear_group"}) handle_tray_menu_event(none, Language::English, id);
  EXPECT_TRUE(none.notes.empty());
}

// The folder decides whether the icon can be written, and the language marks which spec is in
// force. The handler keeps the bare clicks pointer, so the vector must outlive the tray.
platform::TraySpec spec_for(Language language, const fs::path& folder, std::vector<std::string>* clicks) {
  platform::TraySpec spec;
  spec.id = std::string(kTrayId);
  spec.icon_width = spec.icon_height = 4;
  // Four bytes for each of the 4 by 4 pixels, 64 in all.
  spec.icon_rgba.assign(4 * 4 * 4, 0x80);
  spec.icon_folder = folder;
  spec.tooltip = std::string(tray_tooltip(language));
  spec.entries = tray_menu_entries(settings::default_settings(), language);
  spec.on_menu_event = [clicks, language](std::string_view id) {
    // The language prefix tells whose handler ran: "settings" chosen under the English spec is
    // stored as "en:settings", under the Russian one as "ru:settings".
    clicks->push_back(std::string(language_code(language)) + ":" + std::string(id));
  };
  return spec;
}

// The folder must exist, since the iterator throws otherwise. Directory order is unspecified,
// hence the sort before names are compared.
std::vector<std::string> pictures_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TrayIcon, RealMenuClicksAndRebuildKeepsTheOldTrayOnFailure) {
  // Unlike gtk_init, this form returns false when no display can be opened, so the test fails with
  // a report instead of the process ending.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const fs::path root = fs::path(std::getenv("VEXLO_TEST_TMP"));
  const fs::path good = root / "tray-icons";
  // Declared before the tray so that it is destroyed after it; the tray's handler writes here.
  std::vector<std::string> clicks;
  // What an earlier edition left: a file per start, named after its process.
  fs::create_directories(good);
  std::ofstream(good / "vexlo-tray-4242-1.png") << "old";
  std::ofstream(good / "vexlo-tray-4242-3.png") << "old";
  // Shares the folder and the extension but not the name pattern, so it must survive both the
  // cleanup at creation and the removal at the end.
  std::ofstream(good / "notes.png") << "not ours";

  auto tray = platform::create_tray_icon(spec_for(Language::English, good, &clicks));
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  auto shown = (*tray)->menu_entries();
  EXPECT_EQ(ids_of(shown), kIds);
  EXPECT_EQ(shown[0].label, "Take capture");
  ASSERT_TRUE(shown[0].accelerator) << "the default screenshot shortcut shows";
  EXPECT_EQ(shown[0].accelerator->key, "Print");
  EXPECT_EQ((*tray)->tooltip(), "Vexlo — select an area to copy text");
  // The two numbered leftovers are gone, and the tray's own picture has a fixed name without a
  // process number.
  EXPECT_EQ(pictures_in(good), (std::vector<std::string>{"notes.png", "vexlo-tray.png"}));

  // The handler runs before activate returns, as no main loop turns before clicks is read. "quit"
  // ends nothing here because the handler only records; an unknown id returns false and records
  // nothing.
  EXPECT_TRUE((*tray)->activate("quit"));
  EXPECT_TRUE((*tray)->activate("pause"));
  EXPECT_FALSE((*tray)->activate("no_such_entry"));
  EXPECT_EQ(clicks, (std::vector<std::string>{"en:quit", "en:pause"}));
  // The mark set by the program is not a click.
  ASSERT_TRUE((*tray)->set_checked("pause", false).ok());
  EXPECT_FALSE((*tray)->menu_entries()[11].checked);
  EXPECT_EQ(clicks.size(), 2u);

  // A rebuild whose icon cannot be written fails and keeps the tray as it
  // was: same language, same handler.
  const fs::path blocked = root / "not-a-folder";
  // A regular file stands where a parent folder would be needed, so "icons" cannot be created
  // beneath it, whatever rights the test runs with.
  std::ofstream(blocked) << "x";
  // The failing spec is Russian on purpose: had any part of it been applied, the label, the
  // tooltip or the click prefix below would change from English.
  Status failed = (*tray)->replace(spec_for(Language::Russian, blocked / "icons", &clicks));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ((*tray)->menu_entries()[0].label, "Take capture");
  EXPECT_EQ((*tray)->tooltip(), "Vexlo — select an area to copy text");
  EXPECT_TRUE((*tray)->activate("settings"));
  EXPECT_EQ(clicks.back(), "en:settings");

  // A good rebuild swaps everything at once and the old icon file goes.
  ASSERT_TRUE((*tray)->replace(spec_for(Language::Russian, good, &clicks)).ok());
  EXPECT_EQ((*tray)->menu_entries()[0].label, "Сделать снимок");
  EXPECT_EQ((*tray)->tooltip(), "Vexlo — выделите область, чтобы скопировать текст");
  EXPECT_TRUE((*tray)->activate("settings"));
  EXPECT_EQ(clicks.back(), "ru:settings");
  // Still one tray picture after the rebuild: the new icon leaves no second file beside it.
  EXPECT_EQ(pictures_in(good), (std::vector<std::string>{"notes.png", "vexlo-tray.png"}));

  // The program's end takes the icon's file with it.
  tray->reset();
  EXPECT_EQ(pictures_in(good), std::vector<std::string>{"notes.png"});
}

}  // namespace
}  // namespace vexlo::app
