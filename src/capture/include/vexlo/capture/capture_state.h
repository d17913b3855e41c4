#pragma once
// The capture side's records of the application state, and what the
// application lends the capture side: its windows and its neighbours'
// services (screenshot group, text recognition, quick overlay).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/capture/capture_desktop.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/capture/quick_overlay_state.h"
#include "vexlo/capture/screenshot_files.h"
#include "vexlo/capture/smart_targets.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/platform/screen_capture.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::settings {
struct SettingsStates;
}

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

// The records of the one capture that can be open at a time, shared by the
// shortcut's task, the overlay pages' commands and the recorder. Every
// method takes the locks it needs; a `with_*` method holds its lock for the
// length of its body only.
//
// Lock order, outermost first:
//   1. the capture lock (`lock_capture`, which guards the OCR admission);
//   2. inside it or alone, one at a time and never two together: the
//      screenshot admission, the capture work slot, the group-item marker,
//      the frames, the OCR binding and the smart targets;
//   3. alone, with no other lock of this class: the screen (held through a
//      whole grab, since the display connection serves one caller at a
//      time) and the quick overlay's geometry.
// No lock of this class is held while a window operation waits for the
// main thread, while a neighbour's service is called or while a file is
// written. Builds with assertions check the order on every lock taken.
class CaptureState {
 public:
  CaptureState() = default;
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;

  // The capture lock; the OCR admission is reached through it only.
  class CaptureLock {
   public:
    CaptureLock(CaptureLock&& o) noexcept
        : state_(o.state_), lock_(std::move(o.lock_)), counted_(std::exchange(o.counted_, false)) {}
    CaptureLock& operator=(CaptureLock&&) = delete;
    ~CaptureLock();
    std::optional<OcrAdmission>& ocr_admission() { return state_->ocr_admission_; }

   private:
    friend class CaptureState;
    explicit CaptureLock(CaptureState& state);
    CaptureState* state_;
    std::unique_lock<std::mutex> lock_;
    bool counted_ = true;
  };
  CaptureLock lock_capture() { return CaptureLock(*this); }

  // One capture at a time: false when one is open already.
  bool begin_capture() { return !capture_active_.exchange(true); }
  bool capture_active() const { return capture_active_.load(); }

  // The capture work slot: `begin_lease` runs only when the slot is free,
  // under its lock, so two starts never both take a lease.
  template <class BeginLease>
  Status reserve_work(Error busy, BeginLease&& begin_lease) {
    auto lock = lock_inner(work_mutex_);
    if (capture_work_) return busy;
    VX_ASSIGN_OR_RETURN(auto lease, begin_lease());
    capture_work_.emplace(std::move(lease));
    return {};
  }
  std::optional<update_safety::UpdateLease> take_work();
  bool has_work();

  template <class F>
  auto with_screenshot_admission(F&& body) {
    auto lock = lock_inner(admission_mutex_);
    return body(screenshot_admission_);
  }

  void set_group_item_marker(std::optional<std::uint64_t> marker);
  std::optional<std::uint64_t> group_item_marker();

  // The frames of the open capture; nothing outside one.
  template <class F>
  auto with_frames(F&& body) {
    auto lock = lock_inner(frames_mutex_);
    return body(static_cast<const std::optional<std::vector<CapturedFrame>>&>(capture_frames_));
  }
  void set_frames(std::vector<CapturedFrame> frames);

  void set_ocr_binding(OcrCaptureBinding binding);
  OcrCaptureBinding ocr_binding();

  void set_smart_targets(std::vector<std::vector<SmartTarget>> targets);
  std::vector<SmartTarget> smart_targets(std::size_t screen);

  // The end of a capture: under the capture lock the OCR admission goes,
  // then the work slot (its lease is returned), the screenshot admission
  // and the frames; the capture is no longer open.
  std::optional<update_safety::UpdateLease> end_capture();
  // The same for a caller that holds the capture lock already.
  std::optional<update_safety::UpdateLease> end_capture(CaptureLock& held);

  // The screen, opened with the first capture and kept: its connection and
  // shared-memory segment are what make later grabs quick. `body` gets the
  // slot (empty until opened) with the screen lock held.
  template <class F>
  auto with_screen(F&& body) {
    auto lock = lock_alone(screen_mutex_);
    return body(screen_);
  }

  template <class F>
  auto with_quick_overlay(F&& body) {
    auto lock = lock_alone(quick_overlay_mutex_);
    return body(quick_overlay_);
  }

  void set_screenshot_modes(bool screenshot, bool group) {
    screenshot_mode_ = screenshot;
    screenshot_group_mode_ = group;
  }
  bool screenshot_mode() const { return screenshot_mode_.load(); }
  bool screenshot_group_mode() const { return screenshot_group_mode_.load(); }

  void set_main_window_hidden(bool hidden) { main_window_hidden_for_capture_ = hidden; }
  // Whether the capture hid the main window; cleared by the asking.
  bool main_window_hidden() const { return main_window_hidden_for_capture_.load(); }
  bool take_main_window_hidden() { return main_window_hidden_for_capture_.exchange(false); }
  void set_quick_overlay_hidden(bool hidden) { quick_overlay_hidden_for_capture_ = hidden; }
  bool quick_overlay_hidden() const { return quick_overlay_hidden_for_capture_.load(); }
  // True once per program: the first time the overlay found an asset to re-import.
  bool first_asset_reimport_notice() { return !asset_reimport_notified_.exchange(true); }
  // The short-lived threads that show the quick-access window once more.
  ThreadGroup& quick_overlay_reveals() { return quick_overlay_reveals_; }

 private:
  // A lock taken in its place in the order (checked with assertions).
  class Held {
   public:
    Held(std::mutex& m, unsigned level);
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

   private:
    unsigned level_;
    std::unique_lock<std::mutex> lock_;
  };
  static Held lock_inner(std::mutex& m);
  static Held lock_alone(std::mutex& m);

  std::mutex capture_mutex_;
  std::optional<OcrAdmission> ocr_admission_;

  std::mutex admission_mutex_;
  std::optional<ScreenshotAdmission> screenshot_admission_;
  std::mutex work_mutex_;
  std::optional<update_safety::UpdateLease> capture_work_;
  std::mutex marker_mutex_;
  std::optional<std::uint64_t> group_item_marker_;
  std::mutex frames_mutex_;
  std::optional<std::vector<CapturedFrame>> capture_frames_;
  std::mutex binding_mutex_;
  OcrCaptureBinding ocr_capture_binding_;
  std::mutex targets_mutex_;
  std::vector<std::vector<SmartTarget>> smart_targets_;

  std::mutex screen_mutex_;
  std::unique_ptr<platform::ScreenCapture> screen_;
  std::mutex quick_overlay_mutex_;
  QuickOverlayState quick_overlay_;

  std::atomic<bool> capture_active_{false};
  std::atomic<bool> screenshot_mode_{false};
  std::atomic<bool> screenshot_group_mode_{false};
  std::atomic<bool> main_window_hidden_for_capture_{false};
  std::atomic<bool> quick_overlay_hidden_for_capture_{false};
  std::atomic<bool> asset_reimport_notified_{false};
  // Last: joined before anything above goes.
  ThreadGroup quick_overlay_reveals_{"vexlo-quick-overlay-reveal"};
};

struct SelectionResult {
  std::string text;
  std::uint64_t characters = 0;
  float averageConfidence = 0;
  std::uint64_t groupItems = 0;
};
std::string write_selection_result_json(const SelectionResult& result);

// One item of the screenshot group taken out for editing: the group's
// generation (the group is admitted by the taking) and the item's picture.
struct GroupItemPicture {
  std::uint64_t generation = 0;
  RgbaImage image;
};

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
  virtual Result<GroupItemPicture> take_screenshot_group_item(commands::App& app, std::uint64_t item_id) = 0;
  // Text recognition.
  virtual bool ocr_models_present(commands::App& app) = 0;
  virtual OcrCaptureBinding bind_ocr_capture_group(commands::App& app, bool into_group) = 0;
  virtual Result<SelectionResult> run_selection_ocr(commands::App& app, settings::SettingsStates& settings_states, const RgbaImage& image,
                                                    const OcrCaptureBinding& binding) = 0;
  virtual void emit_ocr_group_changed(commands::App& app) = 0;
  // The text of the last recognition, which the tray can copy again.
  virtual std::optional<std::string> last_result(commands::App& app) = 0;
  // Screen recording: a video selection begins (the phase becomes
  // "selecting"), is undone, and its mode while selecting.
  virtual Status begin_video_selection(commands::App& app, bool presentation) = 0;
  virtual void cancel_video_selection(commands::App& app) = 0;
  virtual std::optional<std::string> video_selection_mode(commands::App& app) = 0;
};

// The answers while those subsystems are not part of the program: the
// screenshot group refuses "COLLAGE_ADMISSION_REQUIRED"; recognition looks
// for the models beside the program and, asked to read, answers that they
// were not found (and there is no last result); a video selection is refused as a busy recorder. A
// program that has one of them overrides its methods.
class UnbuiltCaptureServices : public CaptureServices {
 public:
  Result<std::uint64_t> begin_screenshot_group_mutation(commands::App& app) override;
  Result<ScreenshotResult> add_capture_to_screenshot_group(commands::App& app, std::uint64_t generation,
                                                           const ScreenshotSubmission& submission) override;
  Result<ScreenshotResult> replace_screenshot_group_item_from_capture(commands::App& app, std::uint64_t item_id,
                                                                      std::uint64_t generation,
                                                                      const ScreenshotSubmission& submission) override;
  Result<GroupItemPicture> take_screenshot_group_item(commands::App& app, std::uint64_t item_id) override;
  bool ocr_models_present(commands::App& app) override;
  OcrCaptureBinding bind_ocr_capture_group(commands::App& app, bool into_group) override;
  Result<SelectionResult> run_selection_ocr(commands::App& app, settings::SettingsStates& settings_states, const RgbaImage& image,
                                            const OcrCaptureBinding& binding) override;
  void emit_ocr_group_changed(commands::App& app) override;
  std::optional<std::string> last_result(commands::App& app) override;
  Status begin_video_selection(commands::App& app, bool presentation) override;
  void cancel_video_selection(commands::App& app) override;
  std::optional<std::string> video_selection_mode(commands::App& app) override;
};

// The managed services, or the unbuilt ones when none are managed.
std::shared_ptr<CaptureServices> capture_services(commands::App& app, CaptureStates& capture_states);

}  // namespace vexlo::capture
