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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// A capture overlay window to build: physical geometry of its monitor and
// the script that runs before its page.
struct OverlayWindowSpec {
  std::string label;
  double x = 0, y = 0, width = 0, height = 0;  // logical pixels
  std::string init_script;
};

// The windows of the application as the capture side uses them. Every
// member may be called from any thread; the application carries the work
// out on its main thread. Missing members are skipped.
struct CaptureDesktop {
  std::function<bool(const std::string& label)> window_exists;
  std::function<bool(const std::string& label)> window_visible;
  std::function<std::vector<std::string>()> window_labels;
  std::function<Status(const OverlayWindowSpec& spec)> create_overlay_window;
  std::function<Status(const std::string& label)> prepare_native_window;
  std::function<Status(const std::string& label, int x, int y, int width, int height)> move_resize_window;
  std::function<Status(const std::string& label, std::string script)> eval_script;
  std::function<Status(const std::string& label)> hide_window;
  std::function<Status(const std::string& label, bool focus)> show_window;
  // Returns once the window system has carried out the hides asked so far.
  std::function<Status()> flush_windows;
  std::function<void(const std::optional<std::string>& tab)> show_main_window;
  std::function<void(const std::string& text, bool group)> show_notification;
  // Stores the quick overlay's position in the settings before it hides.
  std::function<void()> persist_quick_overlay_position;
  std::function<void()> refresh_quick_overlay;
};

struct SelectionResult {
  std::string text;
  std::uint64_t characters = 0;
  float averageConfidence = 0;
  std::uint64_t groupItems = 0;
};
std::string write_selection_result_json(const SelectionResult& result);

// Neighbouring subsystems, present once they are part of the program.
struct CaptureServices {
  // Screenshot group.
  std::function<Result<std::uint64_t>(commands::App&)> begin_screenshot_group_mutation;
  std::function<Result<ScreenshotResult>(commands::App&, std::uint64_t generation, const ScreenshotSubmission&)>
      add_capture_to_screenshot_group;
  std::function<Result<ScreenshotResult>(commands::App&, std::uint64_t item_id, std::uint64_t generation,
                                         const ScreenshotSubmission&)>
      replace_screenshot_group_item_from_capture;
  // Text recognition.
  std::function<bool(commands::App&)> ocr_models_present;
  std::function<OcrCaptureBinding(commands::App&, bool into_group)> bind_ocr_capture_group;
  std::function<Result<SelectionResult>(commands::App&, const RgbaImage&, const OcrCaptureBinding&)> run_selection_ocr;
  std::function<void(commands::App&)> emit_ocr_group_changed;
  // Screen recording: a video selection begins (the phase becomes
  // "selecting"), is undone, and its mode while selecting.
  std::function<Status(commands::App&, bool presentation)> begin_video_selection;
  std::function<void(commands::App&)> cancel_video_selection;
  std::function<std::optional<std::string>(commands::App&)> video_selection_mode;
};

}  // namespace vexlo::capture
