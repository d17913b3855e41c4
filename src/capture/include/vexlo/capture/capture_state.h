#pragma once
// The capture side's records of the application state, and what the
// application lends the capture side: its windows and its neighbours'
// services (screenshot group, text recognition, quick overlay).
//
// Lock order: the capture lock (`capture_mutex`, which guards the OCR
// admission) is the outermost; inside it the screenshot admission, the
// frames, the capture work slot and the others are taken one at a time.
// No lock of this file is held while a window operation waits for the main
// thread, while a monitor is grabbed or while a file is written.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/capture/capture_desktop.h"
#include "vexlo/capture/image_codec.h"
#include "vexlo/capture/quick_overlay_state.h"
#include "vexlo/capture/screenshot_files.h"
#include "vexlo/capture/smart_targets.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/screen_capture.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::commands {
class App;
}

namespace vexlo::capture {

enum class CaptureMode : std::uint8_t { Recognize, Screenshot, VideoSelection };

struct CapturedFrame {
  std::shared_ptr<const SharedRgba> image;
  std::int32_t x = 0, y = 0;
  float scale = 1.0f;
};

// What a screenshot hand-in becomes.
struct ScreenshotAdmissionMode {
  enum class Kind : std::uint8_t { Plain, Group, ReplaceItem };
  Kind kind = Kind::Plain;
  std::uint64_t generation = 0;
  std::uint64_t item_id = 0;
};

struct ScreenshotAdmission {
  std::uint64_t overlay_count = 0;
  ScreenshotAdmissionMode mode;
};

struct OcrCaptureBinding {
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> sequence;
  bool append = false;
};

struct OcrAdmission {
  std::string nonce;
  std::uint64_t overlay_count = 0;
  OcrCaptureBinding binding;
};

struct CaptureState {
  // The capture lock and the OCR admission it guards.
  std::mutex capture_mutex;
  std::optional<OcrAdmission> ocr_admission;

  std::mutex admission_mutex;
  std::optional<ScreenshotAdmission> screenshot_admission;

  // The capture work slot: the update lease of the open capture.
  std::mutex work_mutex;
  std::optional<update_safety::UpdateLease> capture_work;

  std::mutex frames_mutex;
  std::optional<std::vector<CapturedFrame>> capture_frames;

  std::mutex targets_mutex;
  std::vector<std::vector<SmartTarget>> smart_targets;

  std::mutex binding_mutex;
  OcrCaptureBinding ocr_capture_binding;

  std::mutex marker_mutex;
  std::optional<std::uint64_t> group_item_marker;

  std::mutex last_result_mutex;
  std::optional<std::string> last_result;

  // The quick-overlay lock and the window's geometry.
  std::mutex quick_overlay_mutex;
  QuickOverlayState quick_overlay;

  std::atomic<bool> capture_active{false};
  std::atomic<bool> screenshot_mode{false};
  std::atomic<bool> screenshot_group_mode{false};
  std::atomic<bool> main_window_hidden_for_capture{false};
  std::atomic<bool> quick_overlay_hidden_for_capture{false};
  std::atomic<bool> asset_reimport_notified{false};

  // The screen, opened with the first capture and kept: its connection and
  // shared-memory segment are what make later grabs quick.
  std::mutex screen_mutex;
  std::unique_ptr<platform::ScreenCapture> screen;
};

struct SelectionResult {
  std::string text;
  std::uint64_t characters = 0;
  float averageConfidence = 0;
  std::uint64_t groupItems = 0;
};
std::string write_selection_result_json(const SelectionResult& result);

// The neighbouring subsystems the capture side calls: the screenshot group,
// text recognition and screen recording.
class CaptureServices {
 public:
  virtual ~CaptureServices() = default;
  // Screenshot group.
  virtual Result<std::uint64_t> begin_screenshot_group_mutation(commands::App& app) = 0;
  virtual Result<ScreenshotResult> add_capture_to_screenshot_group(commands::App& app, std::uint64_t generation,
                                                                   const ScreenshotSubmission& submission) = 0;
  virtual Result<ScreenshotResult> replace_screenshot_group_item_from_capture(
      commands::App& app, std::uint64_t item_id, std::uint64_t generation, const ScreenshotSubmission& submission) = 0;
  // Text recognition.
  virtual bool ocr_models_present(commands::App& app) = 0;
  virtual OcrCaptureBinding bind_ocr_capture_group(commands::App& app, bool into_group) = 0;
  virtual Result<SelectionResult> run_selection_ocr(commands::App& app, const RgbaImage& image,
                                                    const OcrCaptureBinding& binding) = 0;
  virtual void emit_ocr_group_changed(commands::App& app) = 0;
  // Screen recording: a video selection begins (the phase becomes
  // "selecting"), is undone, and its mode while selecting.
  virtual Status begin_video_selection(commands::App& app, bool presentation) = 0;
  virtual void cancel_video_selection(commands::App& app) = 0;
  virtual std::optional<std::string> video_selection_mode(commands::App& app) = 0;
};

// The answers while those subsystems are not part of the program: the
// screenshot group refuses "COLLAGE_ADMISSION_REQUIRED"; recognition looks
// for the models beside the program and, asked to read, answers that they
// were not found; a video selection is refused as a busy recorder. A
// program that has one of them overrides its methods.
class UnbuiltCaptureServices : public CaptureServices {
 public:
  Result<std::uint64_t> begin_screenshot_group_mutation(commands::App& app) override;
  Result<ScreenshotResult> add_capture_to_screenshot_group(commands::App& app, std::uint64_t generation,
                                                           const ScreenshotSubmission& submission) override;
  Result<ScreenshotResult> replace_screenshot_group_item_from_capture(commands::App& app, std::uint64_t item_id,
                                                                      std::uint64_t generation,
                                                                      const ScreenshotSubmission& submission) override;
  bool ocr_models_present(commands::App& app) override;
  OcrCaptureBinding bind_ocr_capture_group(commands::App& app, bool into_group) override;
  Result<SelectionResult> run_selection_ocr(commands::App& app, const RgbaImage& image,
                                            const OcrCaptureBinding& binding) override;
  void emit_ocr_group_changed(commands::App& app) override;
  Status begin_video_selection(commands::App& app, bool presentation) override;
  void cancel_video_selection(commands::App& app) override;
  std::optional<std::string> video_selection_mode(commands::App& app) override;
};

// The managed services, or the unbuilt ones when none are managed.
std::shared_ptr<CaptureServices> capture_services(commands::App& app);

}  // namespace vexlo::capture
