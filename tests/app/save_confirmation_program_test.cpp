// A saved capture is confirmed to the user on every desktop: in the real
// program under openbox, a desktop without a notification service (no
// session bus at all, or a bus nobody serves notifications on) gets the
// program's own confirmation plate with the notification's text in the
// bottom right corner, which leaves by itself and is never part of the next
// capture; a desktop with a service gets the notification and no plate.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After the X headers: it takes back the name Status for the program's own.
#include "../capture/x11_fixture.h"
// Uses the X types above.
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "notification_bus.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDesk = 0x3366CC;
constexpr const char* kPlate = "confirmation";

enum class Desktop { NoBus, BusWithoutService, NotificationService };

std::set<fs::path> pngs(const fs::path& folder) {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") out.insert(e.path());
  return out;
}

std::string window_name(Display* d, ::Window w) {
  XTextProperty property{};
  std::string out;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  if (XGetTextProperty(d, w, &property, net_name) && property.value && property.encoding == utf8) {
    out.assign(reinterpret_cast<const char*>(property.value), property.nitems);
  } else if (property.value) {
    XFree(property.value);
    property.value = nullptr;
    if (XGetWMName(d, w, &property) && property.value)
      out.assign(reinterpret_cast<const char*>(property.value), property.nitems);
  }
  if (property.value) XFree(property.value);
  return out;
}

// The colour of one pixel of a saved capture.
std::uint32_t png_pixel(const fs::path& png, int x, int y) {
  std::ifstream in(png, std::ios::binary);
  auto image = capture::decode_image(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!image.ok() || x >= static_cast<int>(image->width) || y >= static_cast<int>(image->height)) return 0xFFFFFFFF;
  const std::uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
  return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

class SaveConfirmation : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    ASSERT_TRUE(painter_.ok());
    ASSERT_TRUE(wm_.wait_running(d_)) << "openbox did not start";
    painter_.map_window(0, 0, 1920, 1080, "Desktop", 1, kDesk);
    setenv("LANGUAGE", "en", 1);
    setenv("LANG", "en_US.UTF-8", 1);
  }
  void TearDown() override {
    program_.reset();
    if (d_) XCloseDisplay(d_);
  }

  // `interface_language` empty: the settings name none (the system's is used).
  ::testing::AssertionResult start(const std::string& bus_address, const std::string& interface_language = "") {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo";
    fs::create_directories(config);
    std::ofstream(config / "settings.json")
        << R"({"shortcut":"CommandOrControl+Shift+X","preserveLineBreaks":true,"notifications":true,"sound":false,"autostart":false,)"
        << (interface_language.empty() ? "" : "\"interfaceLanguage\":\"" + interface_language + "\",")
        << R"("screenshotDirectory":")" << folder_.string() << "\"}";
    program_.emplace(log_);
    if (!program_->ok()) return ::testing::AssertionFailure() << "the program did not start";
    if (!overlay_built(d_)) return ::testing::AssertionFailure() << "the program did not build its capture overlay";
    return ::testing::AssertionSuccess();
  }

  // An area capture saved at mouse-up; the new file.
  std::optional<fs::path> capture(int x0, int y0, int x1, int y1) {
    const std::size_t before = pngs(folder_).size();
    if (!press_until_shown(d_, {XK_Control_L, XK_Print}, "overlay-0")) return std::nullopt;
    std::this_thread::sleep_for(300ms);
    drag(d_, x0, y0, x1, y1);
    std::set<fs::path> saved;
    if (!wait_for([&] { return (saved = pngs(folder_)).size() > before; }, 20s)) return std::nullopt;
    fs::path newest = *saved.begin();
    for (const fs::path& p : saved)
      if (fs::last_write_time(p) > fs::last_write_time(newest)) newest = p;
    return newest;
  }

  PlacedWindow plate() { return placed_window(d_, DefaultRootWindow(d_), kPlate); }

  void keep_screen(const std::string& name) {
    if (const char* folder = std::getenv("VEXLO_CONFIRMATION_SHOTS"))
      run("import -window root " + (fs::path(folder) / (name + ".png")).string());
  }

  Display* d_ = nullptr;
  X11Painter painter_;
  WindowManager wm_;
  const fs::path log_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log";
  const fs::path folder_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / "shots";
  std::optional<Program> program_;
};

// The text a saved plain capture is confirmed with: "Capture {w}×{h} · {path}"
// (Russian "Снимок {w}×{h} · {path}").
bool names_the_capture(const std::string& text, const fs::path& saved, const std::string& word = "Capture") {
  return text.find(word + " ") != std::string::npos && text.find("×") != std::string::npos &&
         text.find(" · " + saved.string()) != std::string::npos;
}

TEST_F(SaveConfirmation, WithoutANotificationServiceThePlateConfirmsTheSave) {
  struct Row {
    const char* name;
    Desktop desktop;
  };
  const Row rows[] = {{"no session bus", Desktop::NoBus}, {"a bus without a service", Desktop::BusWithoutService}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<NotificationBus> bus;
    std::string address = "unix:path=" + (fs::path(std::getenv("VEXLO_TEST_TMP")) / "no-bus").string();
    if (row.desktop == Desktop::BusWithoutService) {
      bus.emplace(false);
      ASSERT_TRUE(bus->ok()) << "no private session bus";
      address = bus->address();
    }
    ASSERT_TRUE(start(address));
    const auto saved = capture(100, 100, 500, 400);
    ASSERT_TRUE(saved) << "no capture was saved; " << run("cat " + log_.string());

    PlacedWindow shown;
    ASSERT_TRUE(wait_for([&] { return (shown = plate()).viewable; }, 20s))
        << "no confirmation plate; " << run("cat " + log_.string());
    const auto appeared = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    keep_screen(std::string("plate-") + (row.desktop == Desktop::NoBus ? "no-bus" : "bare-bus"));
    const std::string name = window_name(d_, shown.id);
    EXPECT_TRUE(names_the_capture(name, *saved)) << name;
    // Bottom right of the only monitor, inside it.
    EXPECT_GT(shown.x, 1920 / 2) << shown.x;
    EXPECT_GT(shown.y, 1080 / 2) << shown.y;
    EXPECT_LE(shown.x + shown.width, 1920);
    EXPECT_LE(shown.y + shown.height, 1080);
    EXPECT_GE(shown.x + shown.width, 1920 - 64);
    EXPECT_GE(shown.y + shown.height, 1080 - 64);

    // It leaves by itself.
    EXPECT_TRUE(wait_for([&] { return !plate().viewable; }, 20s)) << "the plate stayed";
    std::printf("[ %s ] the plate stayed %lld ms (about 4000 meant)\n", row.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - appeared)
                                           .count()));
    program_.reset();
  }
}

// A plate still up when the next capture starts is not part of it, and a
// click closes a plate at once.
TEST_F(SaveConfirmation, ThePlateStaysOutOfTheNextCaptureAndAClickClosesIt) {
  ASSERT_TRUE(start("unix:path=" + (fs::path(std::getenv("VEXLO_TEST_TMP")) / "no-bus").string()));
  ASSERT_TRUE(capture(100, 100, 500, 400));
  PlacedWindow shown;
  ASSERT_TRUE(wait_for([&] { return (shown = plate()).viewable; }, 20s)) << "no confirmation plate";

  // The whole screen, with the plate up as the capture starts.
  const auto whole = capture(0, 0, 1919, 1079);
  ASSERT_TRUE(whole) << run("cat " + log_.string());
  const int cx = shown.x + shown.width / 2, cy = shown.y + shown.height / 2;
  EXPECT_EQ(png_pixel(*whole, cx, cy), kDesk) << "the plate's middle in " << *whole;

  // The second capture's own plate, closed by a click.
  ASSERT_TRUE(wait_for([&] { return (shown = plate()).viewable; }, 20s)) << "no plate for the second capture";
  XTestFakeMotionEvent(d_, -1, shown.x + shown.width / 2, shown.y + shown.height / 2, 0);
  XTestFakeButtonEvent(d_, 1, True, 0);
  XTestFakeButtonEvent(d_, 1, False, 0);
  XSync(d_, False);
  const auto clicked = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for([&] { return plate().id == 0; }, 20s)) << "the click did not close the plate";
  std::printf("[ click ] the plate closed %lld ms after the click\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked)
                      .count()));
}

TEST_F(SaveConfirmation, WithANotificationServiceTheNotificationConfirmsAndNoPlateShows) {
  NotificationBus bus;
  ASSERT_TRUE(bus.ok()) << "no private session bus with a notification service";
  ASSERT_TRUE(start(bus.address()));
  const auto saved = capture(100, 100, 500, 400);
  ASSERT_TRUE(saved) << run("cat " + log_.string());
  std::vector<Notice> notices;
  ASSERT_TRUE(wait_for([&] { return !(notices = bus.notices()).empty(); }, 20s))
      << "no notification reached the service; " << run("cat " + log_.string());
  EXPECT_TRUE(names_the_capture(notices.back().body, *saved)) << notices.back().body;
  // The notification was shown before the answer came back: a plate, had
  // the program made one, would be on its way by now.
  std::this_thread::sleep_for(500ms);
  keep_screen("with-service");
  EXPECT_EQ(plate().id, 0u) << "a plate beside the notification";
}

// The notification speaks the language chosen in the settings, whatever the
// environment's locale says: a Russian interface on an English desktop and an
// English one on a Russian desktop.
TEST_F(SaveConfirmation, TheNotificationSpeaksTheChosenInterfaceLanguage) {
  struct Case {
    const char* chosen;
    const char* locale;
    const char* word;
    const char* action;
  };
  for (const Case& c : {Case{"ru", "en_US.UTF-8", "Снимок", "Открыть"}, Case{"en", "ru_RU.UTF-8", "Capture", "Open"}}) {
    SCOPED_TRACE(c.chosen);
    setenv("LANGUAGE", c.locale, 1);
    setenv("LANG", c.locale, 1);
    NotificationBus bus;
    ASSERT_TRUE(bus.ok()) << "no private session bus with a notification service";
    ASSERT_TRUE(start(bus.address(), c.chosen));
    const auto saved = capture(100, 100, 500, 400);
    ASSERT_TRUE(saved) << run("cat " + log_.string());
    std::vector<Notice> notices;
    ASSERT_TRUE(wait_for([&] { return !(notices = bus.notices()).empty(); }, 20s))
        << "no notification reached the service; " << run("cat " + log_.string());
    EXPECT_EQ(notices.back().summary, "Vexlo");
    EXPECT_TRUE(names_the_capture(notices.back().body, *saved, c.word)) << notices.back().body;
    EXPECT_EQ(notices.back().actions, (std::vector<std::string>{"default", c.action}));
    program_.reset();
    fs::remove_all(folder_);
  }
}

}  // namespace
}  // namespace vexlo::test
