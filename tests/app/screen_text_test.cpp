// The window tests' screen reader on words put on the root window: the OCR
// engine reads what the screen shows, runs once for pixels that have not
// changed and again as soon as they have, the picture is kept under every
// name it is asked for, a window that cannot be read reads as nothing and
// never stands still. And where a label stands in the engine's blocks,
// misread letters and all.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <optional>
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

  // Words that stay where they are stand still; a window that is not there
  // never does.
  EXPECT_TRUE(reader.still(words, std::chrono::seconds(5)));
  EXPECT_FALSE(reader.still({static_cast<::Window>(0x7fffffff)}, std::chrono::seconds(1)));

  // A window that is not there: no text, and the program goes on.
  EXPECT_EQ(reader.read({static_cast<::Window>(0x7fffffff)}, scratch() / "gone.ppm"), "");
  XCloseDisplay(d);
}

// Where a label is found among blocks as the engine gives them (text, a
// tab, the box as [x y width height], the confidence): the block that is
// the label, one a letter apart, a longer one that holds it, a longer one
// that holds it a letter apart, in that order; the point is the middle of
// the label's own letters in its block.
TEST(LabelInBlocks, ExactBeforeALetterApartAndTheMiddleOfTheLabelsOwnLetters) {
  const auto block = [](const std::string& text, int x, int y, int w) {
    return text + "\t[" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " 20] 90\n";
  };
  const std::string unavailable = "Cyrillic is unavailable";
  const struct {
    const char* what;
    std::string blocks, label;
    bool lowest;
    std::optional<LabelPoint> found;
  } cases[] = {
      {"the block itself", block("Auto", 100, 40, 40), "Auto", false, LabelPoint{120, 50}},
      {"inside a longer block", block("Choose folder", 0, 0, 130), "Choose", false, LabelPoint{30, 10}},
      {"the whole block a letter apart", block("Cyrilic is unavailable", 0, 0, 220), unavailable, false,
       LabelPoint{110, 10}},
      // 13 letters before the 22 of the misread label, 35 in all: its middle at 24 of 35.
      {"a letter apart inside a longer block", block("Recognition: Cyrilic is unavailable", 0, 100, 350), unavailable,
       false, LabelPoint{240, 110}},
      {"a letter added inside a longer block", block("Cyrilllic is unavailable: the model reads Latin", 0, 0, 470),
       unavailable, false, LabelPoint{120, 10}},
      // As the engine read the settings' reason under load: a letter and a gap dropped.
      {"a letter and a word gap dropped", block("Cyrilicis unavailable: the recognition model", 0, 0, 440), unavailable,
       false, LabelPoint{105, 10}},
      {"the exact text beats a misread one above it",
       block("Cyrilic is unavailable: Latin only", 0, 0, 340) + block("Now Cyrillic is unavailable", 0, 200, 270),
       unavailable, false, LabelPoint{155, 210}},
      {"the lowest of two misread ones",
       block("Cyrilic is unavailable here", 0, 0, 270) + block("so Cyrillc is unavailable", 0, 300, 250),
       unavailable, true, LabelPoint{140, 310}},
      {"two letters apart", block("Recognition: Cyrlic is unavailabe", 0, 0, 340), unavailable, false, std::nullopt},
      {"two letters apart and a gap dropped", block("Cyrlicis unavailable", 0, 0, 200), unavailable, false, std::nullopt},
      {"a short label a letter apart", block("Autp and more", 0, 0, 130), "Auto", false, std::nullopt},
      {"a letter apart inside a longer word", block("Prelinks here", 0, 0, 130), "Relink", false, std::nullopt},
      {"no block at all", "Relink without a box\n", "Relink", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<LabelPoint> found = label_in_blocks(c.blocks, c.label, c.lowest);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->x, c.found->x) << c.what;
    EXPECT_EQ(found->y, c.found->y) << c.what;
  }
}

}  // namespace
}  // namespace vexlo::test
