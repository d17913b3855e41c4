// The whole recognition on the installed models: text rendered by
// ImageMagick, read through variants, merging, assembly and alphabet
// correction, delivered to a recording clipboard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/recognition_service.h"

namespace vexlo::ocr {
namespace {

namespace fs = std::filesystem;

fs::path model_dir() { return fs::path(std::getenv("VEXLO_BUILD_DIR")) / "models"; }

OcrRgbaImage render(const std::string& name, const std::string& arguments) {
  const fs::path out = fs::path(std::getenv("VEXLO_TEST_TMP")) / (name + ".png");
  const std::string command = "convert " + arguments + " '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const cv::Mat bgr = cv::imread(out.string(), cv::IMREAD_COLOR);
  EXPECT_FALSE(bgr.empty()) << command;
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return OcrRgbaImage{static_cast<std::uint32_t>(rgba.cols), static_cast<std::uint32_t>(rgba.rows),
                      std::vector<std::uint8_t>(rgba.datastart, rgba.dataend)};
}

std::string label(const std::string& text, int size = 36) {
  return "-size 520x" + std::to_string(size * 3) + " xc:white -font DejaVu-Sans -pointsize " + std::to_string(size) +
         " -fill black -annotate +20+" + std::to_string(size * 2) + " '" + text + "'";
}

// The real engine on the shipped models, counting its runs; the clipboard
// is a string.
class ModelEngine final : public UnbuiltSelectionOcrHooks {
 public:
  ModelEngine(OcrTextSettings settings, unsigned* runs, std::string& clipboard)
      : settings_(std::move(settings)), runs_(runs), clipboard_(clipboard) {}
  Result<OcrReader> engine() override {
    VX_ASSIGN_OR_RETURN(auto engine, load_ocr_engine(model_dir(), Language::English));
    return OcrReader([engine, runs = runs_](const ImageView& view) {
      if (runs) ++*runs;
      return run_ocr(*engine, view, BlockOrder::ReadingOrder);
    });
  }
  OcrTextSettings settings() override { return settings_; }
  Status write_clipboard(const std::string& text) override {
    clipboard_ = text;
    return ok_status();
  }

 private:
  OcrTextSettings settings_;
  unsigned* runs_;
  std::string& clipboard_;
};

class OcrPipelineOnModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(get_model_status(model_dir()).ready) << model_dir();
  }

  Result<SelectionResult> recognise(OcrRgbaImage image, OcrTextSettings settings, unsigned* runs = nullptr) {
    ModelEngine hooks(std::move(settings), runs, clipboard);
    return run_selection_ocr(state, hooks, std::move(image), OcrCaptureContext{});
  }

  OcrTextState state;
  std::string clipboard;
};

TEST_F(OcrPipelineOnModels, ReadsRenderedLinesToTheClipboard) {
  auto image = render("lines", "-size 560x170 xc:white -font DejaVu-Sans -pointsize 34 -fill black "
                               "-annotate +20+60 'Continue game' -annotate +20+130 'Settings'");
  unsigned runs = 0;
  const auto result = recognise(std::move(image), {"auto", true}, &runs);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->text, "Continue game\nSettings");
  EXPECT_EQ(clipboard, result->text);
  EXPECT_GT(result->averageConfidence, 0.8f);
  EXPECT_GE(runs, 1u);
  EXPECT_LE(runs, kOcrEngineRunBudget);

  // Without line breaks the lines join with a space.
  const auto joined = recognise(render("lines2", "-size 560x170 xc:white -font DejaVu-Sans -pointsize 34 -fill black "
                                                 "-annotate +20+60 'Continue game' -annotate +20+130 'Settings'"),
                                {"auto", false});
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined->text, "Continue game Settings");
}

TEST_F(OcrPipelineOnModels, EnglishAlphabetSettingWritesLookAlikesInLatin) {
  // Whatever script the recogniser picks for these letters, the English
  // setting delivers Latin ones.
  const auto result = recognise(render("pc", label("РС 1920")), {"english", true});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->text, "PC 1920");
  // The recogniser mixes scripts within Cyrillic words; the Cyrillic
  // setting leaves no Latin look-alike in them.
  const auto cyrillic = recognise(render("mir", label("Привет, мир")), {"cyrillic", true});
  ASSERT_TRUE(cyrillic.ok()) << cyrillic.error().message;
  for (char c : cyrillic->text) EXPECT_FALSE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << cyrillic->text;
}

OcrRgbaImage crop(const OcrRgbaImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  OcrRgbaImage out{x1 - x0, y1 - y0, {}};
  for (std::uint32_t y = y0; y < y1; ++y) {
    const auto row = image.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x0) * 4;
    out.pixels.insert(out.pixels.end(), row, row + static_cast<std::ptrdiff_t>(out.width) * 4);
  }
  return out;
}

// An area drawn through a line of text: the lines wholly inside it are read
// as they are, and nothing of the cut line is (no fragment of its letters
// such as "/", "5 iazy" or a misread half line).
TEST_F(OcrPipelineOnModels, AnAreaCutThroughALineReadsTheWholeLinesOnly) {
  // Lines at 40 px with baselines at 40, 86 and 132; capitals rise 29 px.
  const OcrRgbaImage picture =
      render("three", "-size 880x158 xc:white -font DejaVu-Sans -pointsize 40 -fill black "
                      "-annotate +6+40 'The quick brown fox jumps over 13 lazy' "
                      "-annotate +6+86 'dogs. Pack my box with' -annotate +6+132 'five dozen liquor jugs'");
  const std::string first = "The quick brown fox jumps over 13 lazy", second = "dogs. Pack my box with",
                    third = "five dozen liquor jugs";
  struct Case {
    const char* name;
    std::uint32_t x0, y0, x1, y1;
    std::string text;
  };
  const Case cases[] = {
      {"whole", 0, 0, 880, 158, first + "\n" + second + "\n" + third},
      {"top through the first line's letters", 0, 14, 880, 158, second + "\n" + third},
      {"top through the first line's middle", 0, 20, 880, 158, second + "\n" + third},
      {"top through the first line's lower half", 0, 27, 880, 158, second + "\n" + third},
      {"top through the first line's feet", 0, 34, 880, 158, second + "\n" + third},
      {"bottom past the second line", 0, 0, 880, 100, first + "\n" + second},
      {"bottom through the third line's capitals", 0, 0, 880, 106, first + "\n" + second},
      {"bottom through the third line's middle", 0, 0, 880, 113, first + "\n" + second},
      {"top and bottom through lines", 0, 20, 880, 113, second},
      {"sides tight against the letters", 5, 0, 802, 158, first + "\n" + second + "\n" + third},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = recognise(crop(picture, c.x0, c.y0, c.x1, c.y1), {"auto", true});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->text.find('/'), std::string::npos) << result->text;
  }
  // Drawn tight through the one line it is after, through its letters'
  // tops and feet: that line is still read, not left out as cut.
  const auto tight = recognise(crop(picture, 0, 58, 880, 84), {"auto", true});
  ASSERT_TRUE(tight.ok()) << tight.error().message;
  EXPECT_NE(tight->text.find("Pack my box"), std::string::npos) << tight->text;
}

TEST_F(OcrPipelineOnModels, BlankSelectionFindsNoText) {
  const auto result = recognise(render("blank", "-size 200x80 xc:white"), {"auto", true});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "No text found");
  EXPECT_TRUE(clipboard.empty());
}

}  // namespace
}  // namespace vexlo::ocr
