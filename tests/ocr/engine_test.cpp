// The engine on the installed models, on text rendered by ImageMagick.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine_internal.h"
#include "engine_state.h"
#include "log_capture.h"
#include "recognition_internal.h"
#include "detection.h"
#include "vexlo/ocr/ocr.h"
#include "recognition.h"

namespace vexlo::ocr {
namespace {

namespace fs = std::filesystem;

// VEXLO_BUILD_DIR must be set in the environment before any test runs, since the result of getenv
// goes straight into a path. The same holds for VEXLO_TEST_TMP below.
fs::path model_dir() { return fs::path(std::getenv("VEXLO_BUILD_DIR")) / "models"; }
fs::path scratch() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }

// Opened in binary so that model bytes arrive unchanged. A file that cannot be opened gives an
// empty string and no error here, so a missing model first shows up where its contents are used.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Runs ImageMagick's convert with the arguments and loads the result as RGB.
struct Rendered {
  // Holds the pixels in OpenCV's BGR order, which is why view() labels them Bgr8. The view borrows
  // this buffer, so the Rendered object must outlive each view taken from it.
  cv::Mat rgb;
  ImageView view() const {
    return ImageView{rgb.data, static_cast<std::uint32_t>(rgb.cols), static_cast<std::uint32_t>(rgb.rows),
                     rgb.step[0], PixelLayout::Bgr8};
  }
};

// The arguments pass through the shell, so words with spaces and colours with '#' need their own
// single quotes. The picture goes to <name>.png in the scratch folder and replaces an earlier one
// of that name. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value; after a failure the caller gets an empty image.
Rendered render(const std::string& name, const std::string& arguments) {
  const fs::path out = scratch() / (name + ".png");
  const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  const std::string command = convert + " " + arguments + " '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Rendered r;
  r.rgb = cv::imread(out.string(), cv::IMREAD_COLOR);
  EXPECT_FALSE(r.rgb.empty()) << command;
  return r;
}

// Everything the code under test writes to standard error while it lives.
class StderrCapture {
 public:
  // Redirects descriptor 2 itself, so output that bypasses the stdio stream is caught as well. The
  // flush first sends earlier text to the old destination. The file name is fixed and O_TRUNC
  // empties it, so two captures must not overlap.
  StderrCapture() : path_(scratch() / "stderr.txt") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Puts the old standard error back before reading the file, so the flush has to come first or
  // buffered text would land outside the capture.
  std::vector<std::string> finish() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    // Marks the capture as finished, so the destructor does not restore and close the same
    // descriptor a second time.
    saved_ = -1;
    std::vector<std::string> lines;
    std::istringstream in(read_all(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Covers a test that leaves through a failed ASSERT before calling finish(): standard error is
  // still restored for the tests after it.
  ~StderrCapture() {
    if (saved_ >= 0) finish();
  }

 private:
  fs::path path_;
  int saved_ = -1;
};

// Keeps the lines that begin with the tag; rfind with position 0 is a prefix test. Anything else
// that reaches standard error during a run is dropped and cannot upset the line counts.
std::vector<std::string> stage_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind("[ocr-stage]", 0) == 0) out.push_back(l);
  }
  return out;
}

// One engine serves the whole suite, so a test that takes a session from its pool must give it
// back, or later tests run with fewer.
class OcrEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = load_ocr_engine_from(model_dir());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    engine_ = *loaded;
  }
  // Drops the suite's reference while main is still running instead of leaving it to static
  // destruction.
  static void TearDownTestSuite() { engine_.reset(); }

  // A failed run is recorded as a failure and gives an empty list, so the caller's comparison with
  // the expected texts fails too instead of reading a missing result.
  std::vector<std::string> texts(const ImageView& image) {
    auto blocks = run_ocr(*engine_, image, BlockOrder::ReadingOrder);
    EXPECT_TRUE(blocks.ok()) << blocks.error().message;
    std::vector<std::string> out;
    if (blocks.ok()) {
      for (const auto& b : *blocks) out.push_back(b.text);
    }
    return out;
  }

  static std::shared_ptr<OcrEngine> engine_;
};
std::shared_ptr<OcrEngine> OcrEngineTest::engine_;

// The 320x64 canvas size is repeated as plain numbers in the box bounds and in the pixel layout
// test, so these have to change together.
const char* kContinueGame =
    "-size 320x64 xc:white -font DejaVu-Sans -pointsize 32 -fill black -gravity center -annotate +0+0 "
    "'Continue game'";

TEST_F(OcrEngineTest, ReadsContinueGameInDejaVuSans32) {
  const auto image = render("continue", kContinueGame);
  auto blocks = run_ocr(*engine_, image.view(), BlockOrder::ReadingOrder);
  ASSERT_TRUE(blocks.ok()) << blocks.error().message;
  ASSERT_EQ(blocks->size(), 1u);
  const auto& block = (*blocks)[0];
  EXPECT_EQ(block.text, "Continue game");
  // One position per character with the space counted: 8 + 1 + 4 = 13.
  EXPECT_EQ(block.positions.size(), 13u);
  EXPECT_GT(block.confidence, 0.9f);
  // The box covers the rendered words and stays inside the image.
  EXPECT_GT(block.x, 0);
  EXPECT_LT(block.x + block.width, 320);
  EXPECT_GT(block.width, 150);
  EXPECT_GT(block.height, 20);
}

TEST_F(OcrEngineTest, ReadsSeveralLinesInReadingOrder) {
  // 'Resume' and 'Options' share the baseline at 60, so the order within a row is tested as well
  // as the order of rows: left to right at 60, then 160, then 250.
  const auto image = render("lines",
                            "-size 900x300 xc:'#202830' -font Liberation-Sans -pointsize 24 -fill '#e0e0e0' "
                            "-annotate +40+60 'Resume' -annotate +500+60 'Options' "
                            "-annotate +40+160 'Settings saved' -annotate +40+250 'Exit to desktop'");
  EXPECT_EQ(texts(image.view()), (std::vector<std::string>{"Resume", "Options", "Settings saved", "Exit to desktop"}));
}

TEST_F(OcrEngineTest, StageTimingLinesGoToStandardError) {
  const auto image = render("continue", kContinueGame);
  // The engine was loaded by the suite before either variable was set, so the setting has to take
  // effect at the run and not at loading.
  for (const char* name : {"VEXLO_OCR_STAGE_TIMINGS", "MORVANIK_OCR_STAGE_TIMINGS"}) {
    SCOPED_TRACE(name);
    ::setenv(name, "", 1);
    StderrCapture capture;
    auto blocks = run_ocr(*engine_, image.view(), BlockOrder::ReadingOrder);
    // The capture ends and the variable is cleared before the first ASSERT. A failure that leaves
    // the test early therefore cannot keep the timing lines switched on for later tests.
    const auto lines = stage_lines(capture.finish());
    ::unsetenv(name);
    ASSERT_TRUE(blocks.ok());
    // One line per stage, detection before recognition. The patterns leave the milliseconds open
    // but fix the counts: one region found, one block read.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[ocr-stage\] detection=\d+ms regions=1 mode=full)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[ocr-stage\] recognition=\d+ms blocks=1)"))) << lines[1];
  }
  // With both variables cleared, the same engine must be silent again.
  StderrCapture quiet;
  (void)run_ocr(*engine_, image.view(), BlockOrder::ReadingOrder);
  EXPECT_TRUE(stage_lines(quiet.finish()).empty());
}

TEST_F(OcrEngineTest, LargeImageWithManyComfortableLinesKeepsTheCoarsePass) {
  std::string arguments = "-size 1000x1400 xc:white -font DejaVu-Sans -pointsize 40 -fill black";
  // Baselines run from 80 to 80 + 13 * 95 = 1315, inside the 1400-pixel height. Fourteen lines
  // clear the minimum of twelve boxes that the coarse pass needs, and at this size a box counts as
  // comfortable from a short side of 11 * 1400 / 640, about 24 pixels.
  for (int i = 0; i < 14; ++i) arguments += " -annotate +60+" + std::to_string(80 + i * 95) + " 'Line number " +
                                              std::to_string(i + 1) + "'";
  const auto image = render("dense", arguments);
  ::setenv("VEXLO_OCR_STAGE_TIMINGS", "1", 1);
  StderrCapture capture;
  auto blocks = run_ocr(*engine_, image.view(), BlockOrder::ReadingOrder);
  const auto lines = stage_lines(capture.finish());
  ::unsetenv("VEXLO_OCR_STAGE_TIMINGS");
  ASSERT_TRUE(blocks.ok()) << blocks.error().message;
  ASSERT_FALSE(lines.empty());
  // The mode tells which path ran; the texts alone could not, since a fine pass may read the same
  // lines.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[ocr-stage\] detection=\d+ms regions=14 mode=dense-fast)")))
      << lines[0];
  ASSERT_EQ(blocks->size(), 14u);
  EXPECT_EQ((*blocks)[0].text, "Line number 1");
  EXPECT_EQ((*blocks)[13].text, "Line number 14");
}

TEST_F(OcrEngineTest, LargeImageWithFewLinesRunsTheFinePass) {
  // A single line is far below the twelve boxes the coarse pass needs to stand, so detection must
  // end in full mode although the image is large.
  const auto image = render("sparse",
                            "-size 1600x400 xc:white -font DejaVu-Sans -pointsize 28 -fill black "
                            "-annotate +100+200 'Quality settings'");
  ::setenv("VEXLO_OCR_STAGE_TIMINGS", "1", 1);
  StderrCapture capture;
  auto blocks = run_ocr(*engine_, image.view(), BlockOrder::ReadingOrder);
  const auto lines = stage_lines(capture.finish());
  ::unsetenv("VEXLO_OCR_STAGE_TIMINGS");
  ASSERT_TRUE(blocks.ok());
  ASSERT_FALSE(lines.empty());
  // Searches for the ending alone, so the region count is left open here; the block count below
  // fixes the result.
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("mode=full$"))) << lines[0];
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].text, "Quality settings");
}

TEST_F(OcrEngineTest, ImagesWithoutTextAndDegenerateImages) {
  // A plain white image is a successful run without blocks, not an error.
  const cv::Mat blank(120, 200, CV_8UC3, cv::Scalar(255, 255, 255));
  const ImageView blank_view{blank.data, 200, 120, blank.step[0], PixelLayout::Bgr8};
  auto none = run_ocr(*engine_, blank_view, BlockOrder::ReadingOrder);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_TRUE(none->empty());

  // A default-constructed view, with no image behind it, also gives success and no blocks.
  auto empty = run_ocr(*engine_, ImageView{}, BlockOrder::ReadingOrder);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // Nothing can be detected in 3 × 3 pixels and the whole-image box is too
  // small to read: the run fails as a whole.
  const cv::Mat tiny(3, 3, CV_8UC3, cv::Scalar(0, 0, 0));
  // Takes over the log sink until the test ends, so what the failing run logs is collected here.
  testing::LogCapture log;
  auto failed = run_ocr(*engine_, ImageView{tiny.data, 3, 3, tiny.step[0], PixelLayout::Bgr8},
                        BlockOrder::ReadingOrder);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, kOcrGeneralError);
  // The crop's own message, "degenerate text region: degenerate text region bbox", arrives with
  // the prefix of the general error code in front.
  EXPECT_EQ(failed.error().message, "general error: degenerate text region: degenerate text region bbox");
}

TEST_F(OcrEngineTest, PixelLayoutsReadAlike) {
  const auto image = render("continue", kContinueGame);
  cv::Mat rgba, grey;
  // Both conversions start from BGR, the order imread delivers. The views take their stride from
  // the converted matrices, because the bytes per pixel change from 3 to 4 and to 1.
  cv::cvtColor(image.rgb, rgba, cv::COLOR_BGR2RGBA);
  cv::cvtColor(image.rgb, grey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(texts(ImageView{rgba.data, 320, 64, rgba.step[0], PixelLayout::Rgba8}),
            std::vector<std::string>{"Continue game"});
  EXPECT_EQ(texts(ImageView{grey.data, 320, 64, grey.step[0], PixelLayout::Gray8}),
            std::vector<std::string>{"Continue game"});
}

TEST_F(OcrEngineTest, ConcurrentRunsShareTheEngine) {
  const auto image = render("continue", kContinueGame);
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates and each thread appends to its
  // own element without a lock. Six runs also outnumber the largest pool in the pool size table,
  // four, so sessions may have to be waited for.
  std::vector<std::vector<std::string>> results(6);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      auto blocks = run_ocr(*engine_, image.view(), BlockOrder::ReadingOrder);
      if (blocks.ok()) {
        for (const auto& b : *blocks) results[i].push_back(b.text);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, std::vector<std::string>{"Continue game"});
  // Checked after the joins, when no run can still hold a session: the pool must be back to its
  // full size.
  EXPECT_EQ(engine_state(*engine_).pool.size(), engine_->recognition_pool_size());
}

TEST_F(OcrEngineTest, FailedRecognitionRunReturnsItsSession) {
  auto& state = engine_state(*engine_);
  const std::size_t before = state.pool.size();
  LineTensor tensor;
  tensor.width = 64;
  // The buffer matches its claimed shape, 3 * 47 * 64 = 9024 values, so the tensor agrees with
  // itself and the failure has to come from the model's refusal of 47 rows.
  tensor.values.assign(3 * 47 * 64, 0.0f);
  // The lambda gives the borrowed session a scope of its own. It is destroyed on return, after the
  // result has been made, so the pool can be checked below with the failure already in hand.
  Result<ClassRows> rows = [&]() -> Result<ClassRows> {
    BorrowedSession borrowed(state);
    EXPECT_EQ(state.pool.size(), before - 1);
    return run_recognizer(state, borrowed.session(), tensor, 47);  // the model wants 48 rows
  }();
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().code, kOcrModelError);
  // Pins the prefix and leaves the rest of the message open.
  EXPECT_EQ(rows.error().message.rfind("model error: ", 0), 0u);
  EXPECT_EQ(state.pool.size(), before);
}

// The installed networks are the npm package's, rewritten by
// tools/prepare-ocr-models into fewer steps; they must read exactly as their
// sources: the same boxes and, per box, the same text and confidence.
TEST_F(OcrEngineTest, PreparedModelsReadAsTheirSources) {
  const fs::path sources = VEXLO_OCR_SOURCE_MODELS;
  // Both engines get the same dictionary, so a difference in the text can come from the networks
  // but not from the keys.
  auto source = create_ocr_engine(read_all(sources / "ch_PP-OCRv4_det_infer.onnx"),
                                  read_all(sources / "ch_PP-OCRv4_rec_infer.onnx"),
                                  ocr_dictionary_with_space(read_all(model_dir() / kDictionaryFile)));
  ASSERT_TRUE(source.ok()) << source.error().message;
  // Four labels that differ in font, size, colour and background, one of them light text on a
  // filled rectangle, so the comparison does not rest on one easy line.
  const auto image = render("mixed",
                            "-size 760x260 xc:'#f3f3f3' -fill '#1565c0' -draw 'roundrectangle 30,150 250,210 8,8' "
                            "-font Liberation-Serif -pointsize 30 -fill '#202020' -annotate +30+60 'Quest completed' "
                            "-font DejaVu-Sans-Mono -pointsize 14 -annotate +420+52 'Version 2.4.1' "
                            "-font Roboto -pointsize 22 -fill white -annotate +50+190 'Download update' "
                            "-font FreeSans -pointsize 18 -fill '#c62828' -annotate +300+240 'Connection lost: 3 retries'");
  std::vector<DetectedBox> ours, theirs;
  {
    auto detected = OcrSession(*engine_).detect(image.view(), 960);
    ASSERT_TRUE(detected.ok()) << detected.error().message;
    ours = *detected;
  }
  {
    auto detected = OcrSession(**source).detect(image.view(), 960);
    ASSERT_TRUE(detected.ok()) << detected.error().message;
    theirs = *detected;
  }
  // The count is fixed before the two lists are compared; otherwise two engines that both missed
  // the same label would pass as agreeing.
  ASSERT_EQ(ours.size(), 4u);
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    for (std::size_t c = 0; c < 4; ++c) {
      // Corners may differ by up to a pixel and scores by a thousandth, while text and positions
      // below must be equal.
      EXPECT_NEAR(ours[i].corners[c].x, theirs[i].corners[c].x, 1.0f);
      EXPECT_NEAR(ours[i].corners[c].y, theirs[i].corners[c].y, 1.0f);
    }
    EXPECT_NEAR(ours[i].score, theirs[i].score, 1e-3f);
    // Both engines read the source engine's box. A small shift in detection therefore cannot leak
    // into the comparison of the recognisers.
    auto read_ours = OcrSession(*engine_).recognize(image.view(), theirs[i]);
    auto read_theirs = OcrSession(**source).recognize(image.view(), theirs[i]);
    ASSERT_TRUE(read_ours.ok() && read_theirs.ok());
    EXPECT_FALSE(read_ours->text.empty());
    EXPECT_EQ(read_ours->text, read_theirs->text);
    EXPECT_EQ(read_ours->positions, read_theirs->positions);
    EXPECT_NEAR(read_ours->confidence, read_theirs->confidence, 1e-3f);
  }
}

TEST(OcrEngineCreation, PoolSizeAndItsLogLineFollowTheCores) {
  const std::string det = read_all(model_dir() / kDetectionModelFile);
  const std::string rec = read_all(model_dir() / kRecognitionModelFile);
  const std::string dict = ocr_dictionary_with_space(read_all(model_dir() / kDictionaryFile));
  // The core count is passed in, so the result does not depend on the machine running the test: 8
  // cores give two sessions, 2 cores give one.
  for (auto [cores, size] : {std::pair<std::uint32_t, std::size_t>{8, 2}, {2, 1}}) {
    testing::LogCapture log;
    auto engine = create_ocr_engine_for(det, rec, dict, OcrDevice::CPU, EngineMachine{cores, process_environment()});
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    EXPECT_EQ((*engine)->recognition_pool_size(), size);
    EXPECT_EQ(engine_state(**engine).pool.size(), size);
    EXPECT_TRUE(log.contains("[ocr] creating rec session pool of size " + std::to_string(size) +
                             " (cores=" + std::to_string(cores) + ")"));
    EXPECT_TRUE(log.contains("[ocr] creating engine with device: CPU"));
    // The dictionary fits the model: 6624 keys and one blank make 6625 classes, which is why no
    // warning may appear.
    EXPECT_TRUE(log.contains("[ocr] keys: 6624 lines, model output classes: 6625 (blank + 6624 chars)"));
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ((*engine)->recognition_input_height(), 48u);
    EXPECT_FALSE((*engine)->fixed_width());
  }
}

TEST(OcrEngineCreation, OtherDevicesFallBackToTheCpuWithAWarning) {
  const std::string det = read_all(model_dir() / kDetectionModelFile);
  const std::string rec = read_all(model_dir() / kRecognitionModelFile);
  testing::LogCapture log;
  // The short dictionary makes this one creation cover two warnings, the device and the key count.
  auto engine = create_ocr_engine_for(det, rec, "a\nb\n", OcrDevice::DirectML, EngineMachine{2, process_environment()});
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  // device() reports the device that was asked for, even though the log says the work falls back
  // to the CPU.
  EXPECT_EQ((*engine)->device(), OcrDevice::DirectML);
  EXPECT_TRUE(log.contains("[ep] DirectML was not compiled in, falling back to CPU"));
  // Two keys against 6625 classes: creation goes on with the warning.
  EXPECT_TRUE(log.contains("[ocr] WARNING: keys(2) + 1(blank) = 3 != model_classes(6625)"));
}

TEST(OcrEngineCreation, RefusesBrokenInputs) {
  const std::string det = read_all(model_dir() / kDetectionModelFile);
  const std::string rec = read_all(model_dir() / kRecognitionModelFile);
  // The detection model is the real one, so the error must come from the recognition bytes.
  auto bad_model = create_ocr_engine(det, "not a model", "a\n");
  ASSERT_FALSE(bad_model.ok());
  EXPECT_EQ(bad_model.error().code, kOcrModelError);
  EXPECT_EQ(bad_model.error().message.rfind("model error: ", 0), 0u);

  // Both models are valid here and the dictionary alone is at fault: the byte 0xFE cannot occur in
  // UTF-8.
  auto bad_dictionary = create_ocr_engine(det, rec, "a\n\xfe\n");
  ASSERT_FALSE(bad_dictionary.ok());
  EXPECT_EQ(bad_dictionary.error().code, kOcrUtf8Error);
}

TEST(OcrModelFolder, MissingFilesAreReportedNotGuessed) {
  // copy_file throws when the target exists, so the scratch folder must not still hold these files
  // from an earlier run.
  const fs::path dir = scratch() / "models";
  fs::create_directories(dir);
  fs::copy_file(model_dir() / kDetectionModelFile, dir / kDetectionModelFile);
  fs::copy_file(model_dir() / kRecognitionModelFile, dir / kRecognitionModelFile);
  EXPECT_FALSE(ocr_models_present(dir));
  fs::create_directory(dir / kDictionaryFile);
  EXPECT_FALSE(ocr_models_present(dir)) << "a folder under the dictionary's name is no dictionary";
  // The folder has to go before the load, so that the file is really missing, and before the last
  // copy, which needs the name free.
  fs::remove(dir / kDictionaryFile);
  auto engine = load_ocr_engine_from(dir);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().code, kOcrModelUnreadable);
  // The message names no file; the path travels in the error's detail, which is checked next.
  EXPECT_EQ(engine.error().message.find("eslav-dict.txt"), std::string::npos) << "the system's text alone";
  const OcrModelFile* file = detail_of<OcrModelFile>(engine.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, (dir / kDictionaryFile).string());

  fs::copy_file(model_dir() / kDictionaryFile, dir / kDictionaryFile);
  EXPECT_TRUE(ocr_models_present(dir));
  EXPECT_TRUE(ocr_models_present(model_dir()));
}

TEST(OcrModelFolder, SharedEngineIsLoadedOnceAfterTheWarmUp) {
  // Nothing here waits for the warm-up, so the get that follows has to work whether or not loading
  // has finished.
  spawn_ocr_prewarm(model_dir());
  auto first = shared_ocr_engine().get(model_dir());
  ASSERT_TRUE(first.ok()) << first.error().message;
  std::shared_ptr<OcrEngine> second;
  // A failure becomes a null pointer, which then differs from the first engine. The join ends the
  // thread before the pointers are compared, and equal pointers mean one shared engine.
  std::thread([&] { second = shared_ocr_engine().get(model_dir()).value_or(nullptr); }).join();
  EXPECT_EQ(first->get(), second.get());
}

}  // namespace
}  // namespace vexlo::ocr
