#pragma once
// The OCR engine: a text detector and a line recogniser on ONNX Runtime,
// created once from the model bytes (or the installed model folder) and then
// shared read-only by every thread that recognises text. run_ocr is the one
// entry for reading an image; OcrSession is what a run holds of the engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::ocr {

// --- Images -------------------------------------------------------------------

enum class PixelLayout : std::uint8_t { Gray8, GrayAlpha8, Rgb8, Rgba8, Bgr8, Bgra8 };

constexpr std::size_t bytes_per_pixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8: return 1;
    case PixelLayout::GrayAlpha8: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Bgr8: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Bgra8: return 4;
  }
  return 4;
}

struct ImageView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  PixelLayout layout = PixelLayout::Rgba8;

  static ImageView packed(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                          PixelLayout layout) {
    return ImageView{pixels, width, height, width * bytes_per_pixel(layout), layout};
  }
};

// --- Records ------------------------------------------------------------------

struct OcrPoint {
  float x = 0;
  float y = 0;
  bool operator==(const OcrPoint&) const = default;
};

// A text line found by detection: corners top-left, top-right, bottom-right,
// bottom-left in pixels of the input image, and the box score (0 to 1).
struct DetectedBox {
  std::array<OcrPoint, 4> corners{};
  float score = 0;
};

// What the recogniser read in one box. `positions` holds one relative
// position (0 to 1 along the recognition input) per character of `text`.
// `space_evidence` holds, per character, the highest probability the
// recogniser gave its space class between the previous character and this
// one: a word gap it saw but did not write scores well above zero.
struct LineRecognition {
  std::string text;
  std::vector<float> positions;
  float confidence = 0;  // mean character probability, 0 for an empty text
  std::vector<float> space_evidence;
};

// One recognised line with its upright box in image pixels.
struct OcrTextBlock {
  std::string text;
  std::vector<float> positions;
  float confidence = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::vector<float> space_evidence;  // as in LineRecognition
};

// --- Errors -------------------------------------------------------------------

using OcrError = vexlo::Error;

enum class OcrErrorKind {
  Model,                 // ONNX Runtime failed: sessions, tensors, runs, outputs
  Utf8Conversion,        // the dictionary is not valid UTF-8
  DegenerateTextRegion,  // a box too small or too flat to straighten
  Projection,            // the perspective transform or the warp failed
  General,               // threading set-up, whole-image recognition
};

inline constexpr const char* kOcrModelError = "OCR_MODEL_ERROR";
inline constexpr const char* kOcrUtf8Error = "OCR_UTF8_CONVERSION_FAILED";
inline constexpr const char* kOcrDegenerateRegion = "OCR_DEGENERATE_TEXT_REGION";
inline constexpr const char* kOcrProjectionError = "OCR_PROJECTION_FAILED";
inline constexpr const char* kOcrGeneralError = "OCR_GENERAL_ERROR";

OcrError make_ocr_error(OcrErrorKind kind, std::string_view detail);
// The kind of an error made by make_ocr_error; nothing for any other error.
std::optional<OcrErrorKind> ocr_error_kind(const vexlo::Error& error);

// --- The engine and a run's session ----------------------------------------

enum class OcrDevice { CPU, DirectML, CUDA, OpenVINO, NNAPI, CoreML, CANN };

std::string_view ocr_device_name(OcrDevice device);

// The engine never changes after its creation: what it knows of its models
// can be read from any thread. Its sessions are reached only through an
// OcrSession.
class OcrEngine {
 public:
  struct State;  // the runtime's sessions: private to the engine
  explicit OcrEngine(std::unique_ptr<State> state);
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  const std::vector<std::string>& recognition_keys() const;
  std::uint32_t recognition_input_height() const;
  std::int32_t recognition_input_width() const;  // meaningful with fixed_width()
  bool fixed_width() const;
  std::size_t recognition_pool_size() const;
  OcrDevice device() const;

 private:
  friend class OcrSession;
  friend State& engine_state(const OcrEngine& engine);
  std::unique_ptr<State> state_;
};

// One recognition's use of an engine, made per run on any thread: the
// detections of all runs take turns on the engine's one detection session,
// and each line recognition borrows a recognition session from the pool,
// waiting while all are busy, and gives it back whatever the run did.
class OcrSession {
 public:
  explicit OcrSession(const OcrEngine& engine) : engine_(engine) {}

  // Text lines as rotated boxes, in the order their contours were found, for
  // an image scaled down to at most `size_limit` on its longer side; or the
  // model error.
  Result<std::vector<DetectedBox>> detect(const ImageView& image, std::uint32_t size_limit) const;
  // The text of one box, or the degenerate text region, projection or model
  // error.
  Result<LineRecognition> recognize(const ImageView& image, const DetectedBox& box) const;

  const OcrEngine& engine() const { return engine_; }

 private:
  const OcrEngine& engine_;
};

// Both return the engine or an OcrError (model, UTF-8 conversion, general).
Result<std::shared_ptr<OcrEngine>> create_ocr_engine(std::string_view detection_model,
                                                     std::string_view recognition_model,
                                                     std::string_view dictionary);
Result<std::shared_ptr<OcrEngine>> create_ocr_engine_on_device(std::string_view detection_model,
                                                               std::string_view recognition_model,
                                                               std::string_view dictionary,
                                                               OcrDevice device);

// --- Reading an image ---------------------------------------------------------

enum class BlockOrder : int {
  ReadingOrder = 0,  // by y, then x
  ByX = 1,           // by x, then y
  ByConfidence = 2,  // highest first
};

// Detects and recognises the text of `image`. Several threads may run it on
// one engine at once. With VEXLO_OCR_STAGE_TIMINGS set, "[ocr-stage] ..."
// lines go to standard error.
Result<std::vector<OcrTextBlock>> run_ocr(const OcrEngine& engine, const ImageView& image,
                                          BlockOrder order);

// Resampling of 8-bit pixels (`channels` per pixel, rows packed) with the
// triangle or Lanczos-3 filter, widened with the reduction factor when
// shrinking so that every source pixel contributes.
enum class ResampleFilter { Triangle, Lanczos3 };
std::vector<std::uint8_t> resample_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                          int channels, std::uint32_t new_width, std::uint32_t new_height,
                                          ResampleFilter filter);

// --- Models -------------------------------------------------------------------

inline constexpr const char* kDetectionModelFile = "det.onnx";
inline constexpr const char* kRecognitionModelFile = "eslav-rec.onnx";
inline constexpr const char* kDictionaryFile = "eslav-dict.txt";

// Error code of a model file that cannot be read (missing, unreadable, over
// its size limit); the message is the system's text alone, which the
// recognition shows as it is, and the file is the error's detail.
inline constexpr const char* kOcrModelUnreadable = "OCR_MODEL_UNREADABLE";
struct OcrModelFile {
  std::string path;
  bool operator==(const OcrModelFile&) const = default;
};

// The folder "models" inside the program's resource folder (the folder of
// the running executable).
Result<std::filesystem::path> installed_ocr_model_dir();

// True when all three files exist in `dir`, checked in the order above.
bool ocr_models_present(const std::filesystem::path& dir);

// Reads the three files, completes the dictionary with its space key and
// creates the engine on the CPU.
Result<std::shared_ptr<OcrEngine>> load_ocr_engine_from(const std::filesystem::path& dir);

// The process's one engine: loaded by the first caller, shared with every
// later one; a failed load leaves it empty so that the next call tries again.
class SharedOcrEngine {
 public:
  Result<std::shared_ptr<OcrEngine>> get(const std::filesystem::path& dir);

 private:
  std::mutex mutex_;  // held through a load, so a second caller waits for it
  std::shared_ptr<OcrEngine> engine_;
};

SharedOcrEngine& shared_ocr_engine();

// Loads the shared engine on a thread named "vexlo-ocr-prewarm" so that the
// first recognition finds it ready. Returns at once.
void spawn_ocr_prewarm(const std::filesystem::path& dir);
// Refuses further warm-ups and joins the running one (a load under way is
// finished first). Run once at the program's end.
void end_ocr_prewarm();

// --- Dictionary ---------------------------------------------------------------

// The keys of a dictionary text, or the UTF-8 conversion error. Lines end at
// LF (a CR before it is dropped); a final LF does not start an empty key.
Result<std::vector<std::string>> dictionary_keys(std::string_view bytes);

// The dictionary text with a last line holding one space, so that the
// recogniser's space class has a key.
std::string ocr_dictionary_with_space(std::string_view text);

// --- Log records --------------------------------------------------------------

enum class OcrLogLevel { Info, Warning };

using OcrLogSink = std::function<void(OcrLogLevel, std::string_view)>;

void ocr_log(OcrLogLevel level, std::string_view message);
// Installs `sink` (an empty one restores standard error) and returns the one
// it replaces. Safe to call from any thread.
OcrLogSink set_ocr_log_sink(OcrLogSink sink);

}  // namespace vexlo::ocr
