// Text recognition from the real program on a real X server: text on the
// screen, the recognition shortcut, a drag over it, and the text is on the
// clipboard.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After the X headers: it takes back the name Status for the program's own.
#include "x11_fixture.h"
// Uses the X types above.
#include "program_fixture.h"

#include <fstream>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::find_window;
using test::Program;
using test::run;
using test::wait_for;

// Renders the text with ImageMagick and puts it on the root window at (x, y)
// over a white screen.
void show_text(Display* d, const std::string& text, int x, int y) {
  const fs::path png = fs::path(std::getenv("VEXLO_TEST_TMP")) / "text.png";
  const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  const std::string command = convert + " -background white -fill black -font DejaVu-Sans -pointsize 32 label:'" +
                              text + "' -bordercolor white -border 20 '" + png.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(png, std::ios::binary);
  auto image = decode_image(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(image.ok());
  const int screen = DefaultScreen(d);
  ::Window root = RootWindow(d, screen);
  XSetWindowBackground(d, root, WhitePixel(d, screen));
  XClearWindow(d, root);
  std::vector<std::uint32_t> bgrx(std::size_t{image->width} * image->height);
  for (std::size_t i = 0; i < bgrx.size(); ++i) {
    const std::uint8_t* p = &image->pixels[i * 4];
    bgrx[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  XImage* ximage = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                                reinterpret_cast<char*>(bgrx.data()), image->width, image->height, 32, 0);
  ASSERT_NE(ximage, nullptr);
  XPutImage(d, root, DefaultGC(d, screen), ximage, 0, 0, x, y, image->width, image->height);
  ximage->data = nullptr;  // the pixels belong to the vector
  XDestroyImage(ximage);
  XSync(d, False);
}

TEST(RecognitionEndToEnd, ShortcutDragPutsTheTextOnTheClipboard) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  test::keep_display_alive();
  show_text(d, "Continue game", 200, 200);

  const fs::path log = test::program_log();
  Program program(log);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(test::overlay_built(d));

  // The default recognition shortcut: CommandOrControl+Shift+X.
  const bool shown = test::press_until_shown(d, {XK_Control_L, XK_Shift_L, XK_x}, "overlay-0");
  ASSERT_TRUE(shown) << "the overlay never showed; program log: " << run("cat " + log.string());
  std::this_thread::sleep_for(500ms);

  // Drag around the text (it sits at 200..~480 × 200..~280).
  test::drag(d, 190, 190, 590, 300);

  std::string text;
  EXPECT_TRUE(wait_for(
      [&] {
        text = run("xclip -selection clipboard -o 2>/dev/null");
        return text == "Continue game";
      },
      60s))
      << "clipboard: \"" << text << "\"; program log: " << run("cat " + log.string());
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::capture
