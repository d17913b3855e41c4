// The teleprompter window's commands on a real X server through the shell:
// hide without a window builds none, the default place under a work area,
// the toggle, pass-through, the callers refused with their texts, the resize
// directions, the window's class that keeps it out of recordings, and a
// window dragged off screen that is back inside its monitor once the button
// comes up. Then the real page in that window with the real settings
// commands: a recording's phase lets the mouse through and back, a speed key
// lands in settings.json, the recorder's picture of the area shows what lies
// beneath the shown teleprompter, and a real click on its hide button hides
// the window.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "../webhost/webkit_page_title.h"
#include "settings_commands.h"
#include "teleprompter_commands.h"
#include "teleprompter_windows.h"
#include "vexlo/platform/recording_frames.h"
#include "vexlo/settings/preferences.h"
#include "vexlo/settings/settings_service.h"
// After gtest and our headers: Xlib's macros (None, Status) clash with their names.
#include "shell_window_fixture.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#undef Status

namespace vexlo::app {
namespace {

constexpr const char* kLabel = "recording-teleprompter";

using testing::Placed;
using testing::spin_until;
using webhost::testing::page_title;

::Window xid() { return testing::xid(kLabel); }
Placed placed(Display* d) { return testing::placed(d, kLabel); }

// Lets the main loop run for a short while (pointer steps, GDK requests).
void drain(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(5000);
  }
}

int input_rects(Display* d) {
  gdk_display_sync(gdk_display_get_default());
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, xid(), ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

class TeleprompterWindow : public testing::ShellWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_display());
    // The page reads and saves the settings of a folder of this test's own.
    config_ = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(config_ / "vexlo");
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    settings_ = std::make_shared<settings::SettingsState>();
    {
      auto guard = settings_->documents.coordinator->lock_settings();
      auto loaded = settings::load_startup_settings(**guard);
      ASSERT_TRUE(loaded.ok()) << loaded.error().message;
      settings_->documents.replace_app_settings(*loaded);
    }
    states_.settings = settings_;
    settings::register_settings_commands(table_, states_);
    shell_ = std::make_shared<Shell>(app_, states_, context_, bridge_, tasks_);
    states_.shell = shell_;
    states_.app_state = create_app_state();
    ASSERT_NO_FATAL_FAILURE(attach_host());
    install_teleprompter_windows(*shell_);
    teleprompter::register_teleprompter_commands(table_, states_, states_);
  }
  commands::Reply call(const std::string& name, const std::string& args, const std::string& window = kLabel) {
    return call_as(name, *json::parse_value(args), window);
  }
  bool moved_by_user() { return states_.teleprompter_windows->moved_by_user.load(); }
  Placed settle(const Placed& expected) { return ShellWindowTest::settle(kLabel, expected); }

  std::filesystem::path config_;
  std::shared_ptr<settings::SettingsState> settings_;
};

TEST_F(TeleprompterWindow, PlaceToggleAndRoutes) {
  // Hiding a window that does not exist builds none.
  EXPECT_EQ(call("hide_recording_teleprompter", "{}").data, "null");
  EXPECT_FALSE(platform::window_exists(kLabel));

  // Pass-through before the first showing builds the window hidden.
  EXPECT_EQ(call("set_recording_teleprompter_interactive", R"({"interactive":false})").data, "null");
  ASSERT_TRUE(platform::window_exists(kLabel));
  EXPECT_FALSE(platform::window_visible(kLabel));
  EXPECT_EQ(input_rects(display_), 0);
  EXPECT_FALSE(call("set_recording_teleprompter_interactive", R"({"interactive":"false"})").ok());
  EXPECT_EQ(call("set_recording_teleprompter_interactive", R"({"interactive":true})").data, "null");
  EXPECT_GT(input_rects(display_), 0);

  // The recorder leaves out every window of this class and instance.
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display_, xid(), &hint));
  EXPECT_STREQ(hint.res_name, kLabel);
  EXPECT_STREQ(hint.res_class, "Vexlo");
  XFree(hint.res_name);
  XFree(hint.res_class);

  auto shown = call("toggle_recording_teleprompter", "{}");
  EXPECT_EQ(shown.data, "true");
  EXPECT_EQ(settle({true, 600, 24, 720, 300}), (Placed{true, 600, 24, 720, 300}));
  EXPECT_EQ(call("toggle_recording_teleprompter", "{}").data, "false");
  spin_until([&] { return !placed(display_).viewable; });
  EXPECT_FALSE(placed(display_).viewable);

  // Other windows are refused with the exact texts and set no mark.
  struct Refusal {
    const char* command;
    const char* args;
    const char* text;
  };
  const Refusal refusals[] = {
      {"start_recording_teleprompter_drag", "{}", "only the recording teleprompter may use this drag route"},
      {"start_recording_teleprompter_resize", R"({"direction":"up"})",
       "only the recording teleprompter may use this resize route"},
      {"start_recording_camera_preview_drag", "{}", "only the recording camera preview may use this drag route"},
  };
  for (const Refusal& r : refusals) {
    auto reply = call(r.command, r.args, "recording-controls");
    EXPECT_EQ(reply.kind, commands::Reply::Kind::Rejection) << r.command;
    EXPECT_EQ(reply.data, r.text) << r.command;
  }
  for (const char* bad : {"up", "north east", "n", ""}) {
    auto reply = call("start_recording_teleprompter_resize", json::Value{{"direction", bad}}.dump());
    EXPECT_EQ(reply.data, "invalid teleprompter resize direction") << bad;
  }
  EXPECT_FALSE(moved_by_user());
  for (const char* good : {"North-East", "north_east"}) {
    EXPECT_EQ(call("start_recording_teleprompter_resize", json::Value{{"direction", good}}.dump()).data, "null")
        << good;
  }
  EXPECT_TRUE(moved_by_user());
  // No button is held: the resizes end at once and clamp the window.
  drain();
}

TEST_F(TeleprompterWindow, DraggedOffScreenComesBackWhenDropped) {
  ASSERT_EQ(call("show_recording_teleprompter", "{}").data, "null");
  ASSERT_EQ(settle({true, 600, 24, 720, 300}), (Placed{true, 600, 24, 720, 300}));
  // The button goes down near the window's left edge, the page asks for the
  // move, and the pointer travels to the screen's right edge.
  XTestFakeMotionEvent(display_, -1, 610, 40, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XSync(display_, False);
  drain();
  ASSERT_EQ(call("start_recording_teleprompter_drag", "{}").data, "null");
  for (int x = 610; x <= 1915; x += 50) {
    XTestFakeMotionEvent(display_, -1, std::min(x, 1915), 40, 0);
    XSync(display_, False);
    drain(4);
  }
  spin_until([&] { return placed(display_).x > 1600; });
  EXPECT_GT(placed(display_).x + 720, 1920) << "the window followed the pointer off the screen";
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
  EXPECT_EQ(settle({true, 1200, 24, 720, 300}), (Placed{true, 1200, 24, 720, 300}));
  // Shown again, it keeps the user's place.
  ASSERT_EQ(call("toggle_recording_teleprompter", "{}").data, "false");
  ASSERT_EQ(call("toggle_recording_teleprompter", "{}").data, "true");
  EXPECT_EQ(settle({true, 1200, 24, 720, 300}), (Placed{true, 1200, 24, 720, 300}));
}

std::uint32_t screen_pixel(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
  XDestroyImage(image);
  return p;
}

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A plain window of one colour under everything, as another program's would be.
class Backdrop {
 public:
  Backdrop(Display* d, unsigned long colour) : d_(d) {
    XSetWindowAttributes a{};
    a.background_pixel = colour;
    a.override_redirect = True;
    w_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(d, w_);
    XLowerWindow(d, w_);
    XSync(d, False);
  }
  ~Backdrop() {
    XDestroyWindow(d_, w_);
    XSync(d_, False);
  }

 private:
  Display* d_;
  ::Window w_;
};

TEST_F(TeleprompterWindow, PageDrivesTheRealWindowAndStaysOutOfTheRecording) {
  constexpr std::uint32_t kRed = 0xff0000;
  Backdrop backdrop(display_, kRed);
  ASSERT_EQ(call("toggle_recording_teleprompter", "{}").data, "true");
  ASSERT_EQ(settle({true, 600, 24, 720, 300}), (Placed{true, 600, 24, 720, 300}));

  // Asks the page something; its answer comes back as the title.
  auto ask = [&](const std::string& expression) {
    const std::string marker = "answer:";
    (void)app_.eval_script(kLabel, "document.title = '" + marker + "' + (" + expression + ");");
    spin_until([&] { return page_title().rfind(marker, 0) == 0; });
    std::string answer = page_title();
    (void)app_.eval_script(kLabel, "document.title = 'Vexlo Teleprompter';");
    spin_until([&] { return page_title().rfind(marker, 0) != 0; });
    return answer.rfind(marker, 0) == 0 ? answer.substr(marker.size()) : std::string("(no answer)");
  };
  std::string ready;
  for (int i = 0; i < 200 && ready != "true"; ++i) {
    ready = ask("document.documentElement.dataset.ready === 'true'");
    drain(4);
  }
  ASSERT_EQ(ready, "true") << "the page did not start";

  // The teleprompter is painted on the screen over the backdrop...
  spin_until([&] { return screen_pixel(display_, 960, 200) != kRed; });
  EXPECT_NE(screen_pixel(display_, 960, 200), kRed) << "the teleprompter is not on the screen";
  // ...and the recorder's picture of that area is the backdrop alone.
  const platform::FrameSourceTarget area{false, 0, 560, 0, 800, 360};
  auto source = platform::open_recording_frame_source(area, false, 30);
  ASSERT_TRUE(source.ok()) << source.error().message;
  auto frame = (*source)->grab_area(area);
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  int teleprompter_pixels = 0;
  for (std::uint32_t y = 0; y < frame->height; y += 7) {
    for (std::uint32_t x = 0; x < frame->width; x += 7) {
      const std::uint8_t* p = &frame->pixels[std::size_t{y} * frame->stride + x * 4];
      if (p[2] < 250 || p[1] > 5 || p[0] > 5) ++teleprompter_pixels;
    }
  }
  EXPECT_EQ(teleprompter_pixels, 0) << "the recording shows the teleprompter";
  source->reset();

  // A recording lets the mouse through the window; its end takes it back.
  EXPECT_GT(input_rects(display_), 0);
  app_.emit_to(kLabel, "video-runtime-changed", json::Value{{"phase", "recording"}});
  spin_until([&] { return input_rects(display_) == 0; });
  EXPECT_EQ(input_rects(display_), 0);
  app_.emit_to(kLabel, "video-runtime-changed", json::Value{{"phase", "idle"}});
  spin_until([&] { return input_rects(display_) > 0; });
  EXPECT_GT(input_rects(display_), 0);

  // A speed key is stored in the settings file, with the whole section.
  (void)app_.eval_script(kLabel, "document.body.dispatchEvent(new KeyboardEvent('keydown',"
                                 " {code: 'ArrowUp', altKey: true, bubbles: true}));");
  const auto file = config_ / "vexlo/settings.json";
  spin_until([&] { return file_text(file).find("\"autoWordsPerMinute\": 140") != std::string::npos; });
  EXPECT_NE(file_text(file).find("\"autoWordsPerMinute\": 140"), std::string::npos);
  EXPECT_EQ(settings_->snapshot().teleprompter.autoWordsPerMinute, 140);

  // The hide button, clicked with the real pointer, hides the window and
  // tells the other pages.
  // The bridge keeps its listener past this test's end: it holds what it fills.
  struct Told {
    std::mutex mutex;
    std::vector<std::string> payloads;
  };
  auto told = std::make_shared<Told>();
  bridge_.listen_native("recording-teleprompter-visibility-changed", [told](std::string_view, const json::Value& p) {
    std::lock_guard l(told->mutex);
    told->payloads.push_back(p.dump());
  });
  const std::string centre = ask(
      "(() => { const r = document.querySelector('.vx-tp-hide').getBoundingClientRect();"
      " return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2); })()");
  int cx = 0, cy = 0;
  ASSERT_EQ(std::sscanf(centre.c_str(), "%d,%d", &cx, &cy), 2) << centre;
  XTestFakeMotionEvent(display_, -1, 600 + cx, 24 + cy, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
  spin_until([&] { return !placed(display_).viewable; });
  EXPECT_FALSE(placed(display_).viewable);
  spin_until([&] {
    std::lock_guard l(told->mutex);
    return !told->payloads.empty();
  });
  std::lock_guard l(told->mutex);
  ASSERT_EQ(told->payloads.size(), 1u);
  EXPECT_EQ(*json::parse_value(told->payloads[0]), (json::Value{{"armed", true}, {"visible", false}}));
}

}  // namespace
}  // namespace vexlo::app
