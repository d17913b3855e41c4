// Word spacing of clean interface text on the installed models: single lines
// rendered by ImageMagick in several fonts, sizes and themes, with and
// without antialiasing, each read exactly through the whole recognition.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/recognition_service.h"

namespace vexlo::ocr {
namespace {

namespace fs = std::filesystem;

// Both colours are pasted between single quotes in a shell command, where a bare # at the start of
// a word would begin a comment.
struct Theme {
  const char* background;
  const char* ink;
};
constexpr Theme kLight{"white", "#333333"};
constexpr Theme kDark{"#202124", "#e8eaed"};
constexpr Theme kTinted{"#e8f0fe", "#1a3c6e"};

// The text serves twice, as the label to draw and as the exact reading expected. It sits in single
// quotes in the command, so the shell leaves $129.00 alone instead of expanding $1, and it may
// hold no apostrophe. ImageMagick expands percent escapes in a label; the table's percent signs
// stand last in their text, where no letter follows.
struct Line {
  const char* text;
  const char* font;
  int size;  // pixels
  Theme theme;
  // Rows that stop after the theme keep this default; those ending in false are drawn with hard
  // glyph edges.
  bool antialias = true;
};

OcrRgbaImage read_png(const fs::path& path) {
  const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
  EXPECT_FALSE(bgr.empty()) << path;
  cv::Mat rgba;
  // imread gives blue first, hence the channel swap. The result is a newly allocated matrix whose
  // rows lie end to end, so datastart to dataend below is exactly cols * rows * 4 bytes, with
  // alpha 255 throughout.
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return OcrRgbaImage{static_cast<std::uint32_t>(rgba.cols), static_cast<std::uint32_t>(rgba.rows),
                      std::vector<std::uint8_t>(rgba.datastart, rgba.dataend)};
}

// One line as a user selects it: trimmed, with a 12-pixel border.
OcrRgbaImage render(const Line& line, int index) {
  // VEXLO_TEST_TMP must be set, because getenv returns null otherwise and a path cannot be made
  // from that. The index gives each row its own picture.
  const fs::path out = fs::path(std::getenv("VEXLO_TEST_TMP")) / ("spacing-" + std::to_string(index) + ".png");
  // At 72 dots per inch a point is one pixel, so -pointsize 14 means 14 pixels. Colours and font
  // come before the label because ImageMagick applies settings to images created after them. The
  // trim leaves a canvas offset that +repage drops, and the border comes last so that it is
  // measured from the ink.
  const std::string command = std::string("convert -background '") + line.theme.background + "' -fill '" +
                              line.theme.ink + "' -font " + line.font + " -density 72 -pointsize " +
                              std::to_string(line.size) + (line.antialias ? "" : " +antialias") + " label:'" +
                              line.text + "' -trim +repage -bordercolor '" + line.theme.background +
                              "' -border 12 '" + out.string() + "'";
  // ASSERT macros return no value and cannot be used in a function that returns an image, so this
  // records the failure and goes on.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_png(out);
}

std::string recognise(OcrRgbaImage image) {
  auto engine = load_ocr_engine(fs::path(std::getenv("VEXLO_BUILD_DIR")) / "models", Language::English);
  EXPECT_TRUE(engine.ok());
  // The check above does not stop the function, so this return keeps an unloaded engine from being
  // dereferenced.
  if (!engine.ok()) return {};
  auto text = recognize_selection_text(engine_reader(*engine), std::move(image), OcrTextSettings{"auto", true},
                                       Language::English);
  // An error's message takes the place of the text, so the caller's comparison fails and prints
  // the reason.
  return text.ok() ? text->text : text.error().message;
}

TEST(OcrSpacingOnModels, ReadsCleanInterfaceLinesExactly) {
  const std::vector<Line> lines = {
      // The lines that lost their spaces.
      {"Press Ctrl+Alt+R to record", "DejaVu-Sans", 14, kLight},
      {"Speaker volume 70%", "Liberation-Sans", 18, kLight},
      {"Open the folder in a new window", "DejaVu-Sans", 18, kLight},
      {"Last saved 5 minutes ago", "Liberation-Sans", 24, kLight},
      {"Password or passkey", "Liberation-Sans", 24, kLight},
      {"Invoice 2024-117: total 48.90 EUR", "Liberation-Sans", 20, kLight},
      {"Invoice 2024-117: total 48.90 EUR", "Noto-Sans-Regular", 20, kLight},
      {"Invoice 2024-117: total 48.90 EUR", "DejaVu-Sans", 18, kLight},
      {"Press Ctrl+Alt+R to record", "DejaVu-Sans-Bold", 25, kLight},
      {"Press Ctrl+Alt+R to record", "Liberation-Sans-Bold", 14, kLight},
      {"Send feedback to the team", "Liberation-Sans-Bold", 16, kTinted},
      {"Storage used: 12.4 GB of 50 GB", "Noto-Sans-Bold", 12, kTinted},
      {"Next meeting in 15 min", "Noto-Sans-Bold", 19, kDark},
      {"Set a timer for 5 minutes", "Noto-Sans-Regular", 18, kTinted},
      {"Screen time today 3h 12m", "DejaVu-Sans-Bold", 12, kTinted},
      {"Zoom in to 150%", "Noto-Sans-Regular", 24, kLight},
      {"Free trial ends in 7 days", "Noto-Sans-Bold", 19, kDark},
      {"Check for updates", "Liberation-Sans-Bold", 20, kLight},
      {"Allow camera access", "DejaVu-Sans-Bold", 15, kLight},
      {"Take a screenshot", "Liberation-Sans", 16, kDark},
      {"Share with your team", "Liberation-Sans-Bold", 14, kLight},
      {"Weather: 18 C and cloudy", "Noto-Sans-Regular", 14, kDark},
      // Others of the same kind.
      {"Copy text to clipboard", "DejaVu-Serif", 16, kLight},
      {"Show hidden files", "Liberation-Serif", 22, kDark},
      {"Sort by date modified", "Noto-Serif-Regular", 20, kLight},
      {"Download speed 2.5 MB/s", "Liberation-Sans", 17, kTinted},
      {"Mark as read", "DejaVu-Sans", 12, kLight, false},
      {"Add to favourites", "Noto-Sans-Regular", 26, kDark, false},
      {"Move to trash", "Liberation-Sans", 28, kLight},
      {"Keep me signed in", "DejaVu-Sans-Condensed", 15, kTinted},
      {"Forgot your password?", "Noto-Sans-Bold", 16, kLight},
      {"Create a new account", "Liberation-Serif", 18, kLight, false},
      {"Turn on dark mode", "DejaVu-Sans", 22, kDark},
      {"Page 3 of 12", "Noto-Sans-Regular", 13, kLight},
      {"Step 2 of 4: choose a plan", "Liberation-Sans", 19, kDark},
      {"Total due: $129.00", "DejaVu-Sans-Bold", 20, kTinted},
      {"Order #40213 shipped today", "Noto-Sans-Regular", 17, kLight},
      {"Export as PDF", "Liberation-Sans-Bold", 24, kDark, false},
      {"Select all items", "DejaVu-Serif", 27, kLight},
      {"Version 3.2.1 is available", "Noto-Serif-Regular", 15, kTinted},
      {"Connect to Wi-Fi network", "Liberation-Sans", 13, kLight},
      {"Recording started at 10:42", "DejaVu-Sans", 21, kDark, false},
      {"Drag files here to upload", "Noto-Sans-Regular", 28, kTinted},
      {"Run as administrator", "Liberation-Serif", 12, kDark},
      // Real words one edit from a word of the recognition vocabulary.
      {"Undo last change", "Liberation-Serif", 15, kLight},
      {"Print this page", "Liberation-Sans-Bold", 21, kLight},
  };
  int index = 0;
  for (const Line& line : lines) {
    // A misread line does not end the loop, so one run reports the other failing rows too.
    EXPECT_EQ(recognise(render(line, index++)), line.text)
        << line.font << " " << line.size << " px" << (line.antialias ? "" : ", no antialiasing") << " on "
        << line.theme.background;
  }
}

// Two lines of different sizes in one selection: the smaller line keeps its
// spaces as it does alone.
TEST(OcrSpacingOnModels, ReadsTwoLinesOfDifferentSizesWithTheirSpaces) {
  const std::string invoice = "Invoice 2024-117: total 48.90 EUR";
  // Three fonts in five sizes number the pictures 100 to 114.
  int index = 100;
  for (const char* font : {"DejaVu-Sans", "Liberation-Sans", "Noto-Sans-Regular"}) {
    for (int size : {14, 18, 20, 22, 24}) {
      const fs::path out =
          fs::path(std::getenv("VEXLO_TEST_TMP")) / ("two-lines-" + std::to_string(index++) + ".png");
      // The annotate offsets place baselines: the heading's at y 40, the smaller line's at 80 plus
      // its size, so 94 for 14 pixels and 104 for 24. Its letters thus start a little below y 80
      // at each size.
      const std::string command =
          std::string("convert -size 700x140 xc:white -fill '#333333' -font ") + font +
          " -pointsize 32 -annotate +10+40 'Continue game' -pointsize " + std::to_string(size) + " -annotate +10+" +
          std::to_string(80 + size) + " '" + invoice + "' -trim +repage -bordercolor white -border 12 '" +
          out.string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      EXPECT_EQ(recognise(read_png(out)), "Continue game\n" + invoice) << font << " " << size << " px";
    }
  }
}

}  // namespace
}  // namespace vexlo::ocr
