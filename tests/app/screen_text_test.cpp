// The window tests' screen reader on words put on the root window: the OCR
// engine reads what the screen shows, runs once for pixels that have not
// changed and again as soon as they have, the picture is kept under every
// name it is asked for, and a window that cannot be read reads as nothing.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "screen_text.h"

namespace vexlo::test {
namespace {

fs::path scratch() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }

// `words` drawn black on white by ffmpeg, put on the root window's top left
// corner in a rectangle of `kWidth` × `kHeight`.
constexpr int kWidth = 480, kHeight = 120;
void show_words(Display* d, const std::string& words) {
  const fs::path file = scratch() / "words.ppm";
  run("ffmpeg -v error -y -f lavfi -i color=white:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
      " -vf \"drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='" + words +
      "':fontsize=48:fontcolor=black:x=20:y=36\" -frames:v 1 -c:v ppm '" + file.string() + "'");
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  ASSERT_EQ(magic + std::to_string(w) + "x" + std::to_string(h), "P6" + std::to_string(kWidth) + "x" + std::to_string(kHeight));
  const int screen = DefaultScreen(d);
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                               static_cast<char*>(std::malloc(static_cast<std::size_t>(w) * h * 4)),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  ASSERT_TRUE(image);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char rgb[3];
      in.read(reinterpret_cast<char*>(rgb), 3);
      XPutPixel(image, x, y, (static_cast<unsigned long>(rgb[0]) << 16) | (rgb[1] << 8) | rgb[2]);
    }
  XPutImage(d, DefaultRootWindow(d), DefaultGC(d, screen), image, 0, 0, 0, 0, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  XSync(d, False);
  XDestroyImage(image);
}

bool says(const std::string& text, const std::string& words) { return text.find(words) != std::string::npos; }

TEST(ScreenText, TheEngineRunsAgainOnlyForChangedPixels) {
  keep_display_alive();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const Region words{DefaultRootWindow(d), 0, 0, kWidth, kHeight};
  ScreenText reader;

  ASSERT_NO_FATAL_FAILURE(show_words(d, "Good morning"));
  const std::string first = reader.read(words, scratch() / "first.ppm");
  EXPECT_TRUE(says(first, "Good morning")) << first;
  EXPECT_EQ(reader.engine_runs(), 1);

  // Unchanged: the same text without a run, and the picture kept under
  // the new name is the one read.
  EXPECT_EQ(reader.read(words, scratch() / "first.ppm"), first);
  EXPECT_EQ(reader.read(words, scratch() / "kept.png"), first);
  EXPECT_EQ(reader.engine_runs(), 1);
  EXPECT_TRUE(says(image_text(scratch() / "kept.png"), "Good morning"));

  // The blocks' boxes are another answer of the engine's.
  const std::string boxed = reader.read(words, scratch() / "boxes.ppm", true);
  EXPECT_TRUE(says(boxed, "Good morning\t[")) << boxed;
  EXPECT_EQ(reader.engine_runs(), 2);

  // Changed: read again, at once.
  ASSERT_NO_FATAL_FAILURE(show_words(d, "Good evening"));
  const std::string changed = reader.read(words, scratch() / "first.ppm");
  EXPECT_TRUE(says(changed, "Good evening")) << changed;
  EXPECT_EQ(reader.engine_runs(), 3);
  std::string seen;
  EXPECT_TRUE(reader.until([&] { return says(seen = reader.read(words, scratch() / "first.ppm"), "evening"); },
                           std::chrono::seconds(60)))
      << seen;
  EXPECT_EQ(reader.engine_runs(), 3);

  // A window that is not there: no text, and the program goes on.
  EXPECT_EQ(reader.read({static_cast<::Window>(0x7fffffff)}, scratch() / "gone.ppm"), "");
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::test
