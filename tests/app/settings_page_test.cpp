// The settings window of the real program on a fresh profile, driven like a
// user with the keyboard through XTest only: one change per panel, each
// checked in settings.json against the file before it, so no save drops or
// rewrites a key it was not asked to change.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <functional>
#include <sstream>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "settings_sidebar.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path config_home() { return fs::path(std::getenv("XDG_CONFIG_HOME")); }
fs::path settings_file() { return config_home() / "vexlo" / "settings.json"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<json> read_settings() {
  auto j = json::parse(read_text(settings_file()), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

::Window find_labelled(Display* d, ::Window w, const std::string& label) {
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    const bool match = hint.res_name && label == hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (match) return w;
  }
  ::Window root, parent, *children = nullptr, found = 0;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find_labelled(d, children[i], label);
    if (children) XFree(children);
  }
  return found;
}

std::string title_of(Display* d, ::Window w) {
  Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data)
    title.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return title;
}

// Keys as the user presses them.
class Keyboard {
 public:
  explicit Keyboard(Display* d) : d_(d) {}
  void keys(std::initializer_list<KeySym> chord) {
    for (KeySym k : chord) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, 0);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *it), False, 0);
    XSync(d_, False);
    std::this_thread::sleep_for(40ms);  // one key at a time, as typed
  }
  void repeat(KeySym k, int n) {
    for (int i = 0; i < n; ++i) keys({k});
  }
  void type(const std::string& text) {
    for (char c : text) {
      if (c == '#') keys({XK_Shift_L, XK_numbersign});
      else if (c == ' ') keys({XK_space});
      else if (c >= 'A' && c <= 'Z') keys({XK_Shift_L, static_cast<KeySym>(c)});
      else keys({static_cast<KeySym>(c)});
    }
  }
  // Ctrl+<digit> opens a panel with the focus at its top; Tab walks its
  // controls in page order.
  void panel(int digit, int tabs) {
    keys({XK_Control_L, static_cast<KeySym>(XK_0 + digit)});
    // The panel takes the focus once the page has switched to it; a loaded
    // machine needs longer than a hand on the keyboard would.
    std::this_thread::sleep_for(500ms);
    repeat(XK_Tab, tabs);
  }

 private:
  Display* d_;
};

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  // A second start hands over to the running program, which shows its
  // settings window.
  ::Window open_settings_window() {
    // The running program has set up once its first overlay exists; a start
    // before that would become the running copy itself.
    if (!wait_for([&] { return find_labelled(d_, DefaultRootWindow(d_), "overlay-0") != 0; }, 90s)) return 0;
    ::Window main = 0;
    wait_for([&] {
      run("timeout 60 " + std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo 2>/dev/null");
      main = find_labelled(d_, DefaultRootWindow(d_), "main");
      XWindowAttributes a{};
      return main && XGetWindowAttributes(d_, main, &a) && a.map_state == IsViewable;
    }, 60s);
    return main;
  }

  // The pointer rests in the window's empty top margin: keys go to the
  // window under it, and nothing there reacts to a click.
  void point_into(::Window w) {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    XTestFakeMotionEvent(d_, -1, x + 400, y + 12, 0);
    XTestFakeButtonEvent(d_, 1, True, 0);
    XTestFakeButtonEvent(d_, 1, False, 0);
    XSync(d_, False);
  }

  bool sidebar_row_selected(::Window w, int index) { return sidebar_row_chosen(d_, w, index); }

  // The folder chooser is the toolkit's own dialog: a top-level titled in
  // the page's language.
  ::Window find_titled(::Window w, const std::set<std::string>& titles) {
    if (titles.count(title_of(d_, w))) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable) return w;
    }
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned n = 0;
    if (XQueryTree(d_, w, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) found = find_titled(children[i], titles);
      if (children) XFree(children);
    }
    return found;
  }

  // Opens a chooser from the page (`open` presses its button), types the
  // path into its location field and accepts it, as a user who knows the
  // path would. A loaded machine can drop the first keys into a dialog still
  // settling; the user would cancel it and try again, and so does this.
  bool choose_in_dialog(Keyboard& kb, const std::set<std::string>& titles, const std::function<void()>& open,
                        const fs::path& path) {
    auto shown = [&] { return find_titled(DefaultRootWindow(d_), titles); };
    for (int attempt = 0; attempt < 3; ++attempt) {
      // A click into the page first: on a loaded machine the page may have
      // been built after the last one, with the keyboard nowhere in it.
      if (main_) point_into(main_);
      open();
      ::Window dialog = 0;
      if (!wait_for([&] { return (dialog = shown()) != 0; }, 30s)) continue;
      std::this_thread::sleep_for(1s);
      // With no window manager here, nobody hands a new window the
      // keyboard; do what one would.
      XSetInputFocus(d_, dialog, RevertToParent, CurrentTime);
      XSync(d_, False);
      // Out of "Recent", which takes no folder, into the home folder first.
      kb.keys({XK_Alt_L, XK_Home});
      // The folder change lands after its listing; a path typed before that
      // would be cleared with the old folder's entry.
      std::this_thread::sleep_for(1500ms);
      kb.keys({XK_Control_L, XK_l});
      std::this_thread::sleep_for(300ms);
      kb.type(path.string());
      std::this_thread::sleep_for(500ms);
      // The location field may first complete the name or step into the
      // folder; the next Return then answers with the path shown.
      bool accepted = false;
      for (int press = 0; press < 3 && !accepted; ++press) {
        kb.keys({XK_Return});
        // A sanitizer build on a loaded machine takes seconds to answer.
        accepted = wait_for([&] { return shown() == 0; }, 15s);
      }
      for (int press = 0; press < 5 && shown() != 0; ++press) {
        kb.keys({XK_Escape});
        wait_for([&] { return shown() == 0; }, 5s);
      }
      // And the keyboard back to the settings window the dialog came from.
      XSetInputFocus(d_, main_, RevertToParent, CurrentTime);
      XSync(d_, False);
      point_into(main_);
      std::this_thread::sleep_for(300ms);
      if (accepted) return true;
    }
    return false;
  }

  bool choose_folder_in_dialog(Keyboard& kb, const fs::path& folder) {
    return choose_in_dialog(kb, {"Папка для снимков Vexlo", "Папка для знімків Vexlo", "Vexlo capture folder"},
                            [&] {
                              kb.panel(4, 5);
                              kb.keys({XK_space});
                            },
                            folder);
  }

  ::Window main_ = 0;
  Display* d_ = nullptr;
};

struct Step {
  const char* what;
  std::function<void(Keyboard&)> act;
  json expected;  // pointer → value in the file after the step
};

TEST_F(SettingsPage, EveryPanelSavesItsChangeAndNothingElse) {
  auto program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program->ok());
  ::Window main = open_settings_window();
  ASSERT_TRUE(main) << "the settings window never showed";
  main_ = main;
  // The page builds after the window shows; its first save proves it runs.
  // Its keys go on only once the sidebar shows General chosen: a Ctrl+2
  // lost to a page still building, or to a focus still moving, would send
  // the Tabs and the space to the overview's buttons, which start captures.
  Keyboard kb(d_);
  ASSERT_TRUE(wait_for([&] {
    point_into(main);
    kb.panel(2, 0);
    if (!wait_for([&] { return sidebar_row_selected(main, 1); }, 5s)) return false;
    kb.repeat(XK_Tab, 3);
    kb.keys({XK_space});
    // A save on a loaded machine can take seconds: pressing again before it
    // lands would switch autostart back off.
    return wait_for([] { auto s = read_settings(); return s && (*s)["autostart"] == true; }, 20s);
  }, 120s)) << "autostart never reached settings.json";

  const fs::path folder = fs::path(std::getenv("VEXLO_TEST_TMP")) / "shots";
  fs::create_directories(folder);
  const Step steps[] = {
      {"language", [](Keyboard& d) { d.panel(2, 1); d.keys({XK_Down}); },
       {{"/interfaceLanguage", "ru"}}},
      {"theme", [](Keyboard& d) { d.panel(2, 2); d.keys({XK_Right}); },
       {{"/interfaceTheme", "light"}}},
      {"shortcut", [](Keyboard& d) {
         d.panel(4, 1);
         d.keys({XK_Return});
         d.keys({XK_Control_L, XK_Alt_L, XK_k});
       }, {{"/shortcut", "Control+Alt+K"}}},
      {"screenshot folder", [this, folder](Keyboard& d) {
         EXPECT_TRUE(choose_folder_in_dialog(d, folder)) << "the folder dialog did not take the folder";
         // The next keys wait for the page to have saved the folder and
         // settled, as the user's eyes would on the path shown.
         wait_for([&] { auto s = read_settings(); return s && (*s)["screenshotDirectory"] == folder.string(); }, 60s);
         std::this_thread::sleep_for(1500ms);
       }, {{"/screenshotDirectory", folder.string()}}},
      {"format and quality", [](Keyboard& d) {
         d.panel(4, 7);  // past the folder's reset, enabled now a folder is set
         d.repeat(XK_Right, 2);
         d.keys({XK_Tab});
         d.repeat(XK_Left, 12);
       }, {{"/screenshotFormat", "webp"}, {"/screenshotQuality", 80}}},
      {"quick overlay", [](Keyboard& d) {
         d.panel(3, 4);
         d.repeat(XK_Right, 10);
         d.repeat(XK_Tab, 12);
         d.keys({XK_space});
       }, {{"/quickOverlay/opacity", 50},
           {"/quickOverlay/actions", {"screenshot", "recognize", "screenshotGroup", "recognizeGroup", "settings"}}}},
      {"video", [](Keyboard& d) {
         d.panel(5, 6);
         d.keys({XK_Left});
         d.repeat(XK_Tab, 4);
         d.keys({XK_Right});
       }, {{"/video/fps", 30}, {"/video/countdownSeconds", 5}}},
      {"editor colour and tool", [](Keyboard& d) {
         d.panel(8, 1);  // the colour's text field; its swatch is for the mouse
         d.keys({XK_Control_L, XK_a});
         d.type("#00aa11");
         d.keys({XK_Return});
         d.repeat(XK_Tab, 29);  // past the custom font and arrow choosers
         d.keys({XK_space});
       }, {{"/editor/annotationColor", "#00aa11"},
           {"/editor/visibleTools", {"capture", "capture-ellipse", "capture-free", "move", "rect", "ellipse", "freehand",
                                     "sticker", "line", "arrow", "blur", "pixelate", "highlight", "spotlight", "speech",
                                     "step", "eyedropper"}}}},
      {"teleprompter", [](Keyboard& d) {
         d.panel(8, 40);
         d.keys({XK_Right});
         d.repeat(XK_Tab, 14);
         d.keys({XK_Right});
       }, {{"/teleprompter/autoWordsPerMinute", 140}, {"/teleprompter/reading/readLinePositionPercent", 43}}},
      {"autostart", [](Keyboard& d) { d.panel(2, 3); d.keys({XK_space}); },
       {{"/autostart", false}}},
  };

  json before = *read_settings();
  EXPECT_EQ(before["quickOverlay"]["positionVersion"], 3);
  for (const Step& step : steps) {
    json want = before;
    for (const auto& [pointer, value] : step.expected.items()) want[json::json_pointer(pointer)] = value;
    point_into(main);
    step.act(kb);
    const bool reached = wait_for([&] { return read_settings() == want; }, 60s);
    ASSERT_TRUE(reached) << step.what << ": the file holds\n" << read_settings().value_or(json()).dump(1) << "\nwanted\n"
                         << want.dump(1);
    before = want;
  }

  // The user's own font, chosen in the toolkit's open dialog: copied into the
  // program's own folder, named in the settings, and the text font switched
  // to it.
  const fs::path font = fs::path(std::getenv("VEXLO_TEST_TMP")) / "Mine.ttf";
  const std::string font_bytes = std::string("\x00\x01\x00\x00", 4) + std::string(60, 'f');
  {
    std::ofstream out(font, std::ios::binary);
    out << font_bytes;
  }
  // On a loaded machine a key typed into the chooser may be lost, and the
  // dialog then closes on another file, which is no font; like a user the
  // test chooses again when the setting did not take it.
  auto font_taken = [] { auto s = read_settings(); return s && (*s)["editor"]["textFont"] == "custom"; };
  bool taken = false;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    EXPECT_TRUE(choose_in_dialog(kb, {"Пользовательский шрифт", "Користувацький шрифт", "Custom font"},
                                 [&] {
                                   point_into(main);
                                   kb.panel(8, 4);  // the font file's chooser, below the font
                                   kb.keys({XK_space});
                                 },
                                 font))
        << "the font dialog did not take the file";
    taken = wait_for(font_taken, 30s);
  }
  ASSERT_TRUE(taken) << read_settings().value_or(json()).dump(1);
  json chosen = *read_settings();
  EXPECT_EQ(chosen["editor"]["customFontName"], "Mine.ttf");
  const fs::path stored = chosen["editor"]["customFontPath"].get<std::string>();
  EXPECT_EQ(stored.parent_path().filename(), "editor-assets");
  EXPECT_EQ(read_text(stored), font_bytes);
  before = chosen;

  // Neither copying nor saving: refused, the file stays byte for byte; the
  // unchecked box stays pending and goes out with the next change.
  kb.panel(4, 9);
  kb.keys({XK_space});
  before["screenshotCopy"] = false;
  ASSERT_TRUE(wait_for([&] { return read_settings() == before; }, 60s));
  const std::string refused_before = read_text(settings_file());
  kb.keys({XK_Tab});
  kb.keys({XK_space});
  EXPECT_FALSE(wait_for([&] { return read_text(settings_file()) != refused_before; }, 3s));
  kb.keys({XK_Shift_L, XK_Tab});
  kb.keys({XK_space});
  before["screenshotCopy"] = true;
  before["screenshotSave"] = false;
  EXPECT_TRUE(wait_for([&] { return read_settings() == before; }, 60s)) << read_settings().value_or(json()).dump(1);

  // Ukrainian: saved, and the window is titled in it.
  kb.panel(2, 1);
  kb.keys({XK_Down});
  before["interfaceLanguage"] = "uk";
  EXPECT_TRUE(wait_for([&] { return read_settings() == before; }, 60s));
  EXPECT_TRUE(wait_for([&] { return title_of(d_, main) == "Vexlo — Налаштування"; }, 15s)) << title_of(d_, main);

  // A new start of the program opens the panel the user last chose
  // (General, the second in the sidebar), kept in the page's local storage.
  program.reset();
  program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo-again.log");
  main = open_settings_window();
  ASSERT_TRUE(main);
  EXPECT_TRUE(wait_for([&] { return sidebar_row_selected(main, 1) && !sidebar_row_selected(main, 0); }, 30s))
      << "the settings window did not reopen on General";
}

// What a person sees in the folder rows: the folder really used when none
// was chosen, the room left for recordings; and a folder that takes no file
// is refused at Choose… instead of failing the next capture. Screenshots go
// to VEXLO_SETTINGS_SHOTS when it is set.
TEST_F(SettingsPage, FolderRowsShowTheRealFolderAndRefuseOneThatTakesNoFile) {
  auto program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program->ok());
  main_ = open_settings_window();
  ASSERT_TRUE(main_) << "the settings window never showed";
  const auto shot = [](const char* name) {
    if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS")) run("import -window root '" + std::string(dir) + "/" + name + "'");
  };
  Keyboard kb(d_);
  point_into(main_);
  // Even the administrator cannot create a file in the kernel's folder.
  ASSERT_TRUE(choose_folder_in_dialog(kb, "/sys/kernel")) << "the folder chooser never took the path";
  std::this_thread::sleep_for(2s);
  shot("folder-refused.png");
  kb.panel(5, 0);
  std::this_thread::sleep_for(2s);
  shot("video-panel.png");
  const auto saved = read_settings();
  EXPECT_TRUE(!saved || saved->value("screenshotDirectory", "") != "/sys/kernel") << saved->dump(1);
}

}  // namespace
}  // namespace vexlo::test
