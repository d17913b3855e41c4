// The camera-related recording windows for the webcam commands (handles,
// the preview's building, showing and placing, and the recovery's save
// dialog) and the teleprompter window's service. Every window call runs on
// the main loop.
#include <chrono>
#include <future>

#include "shell_internal.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/recording_session/camera_windows.h"
#include "vexlo/recording_session/recording_cameras.h"
#include "teleprompter_windows.h"

namespace vexlo::app {
namespace {

using recording_session::kCameraPreviewWindow;

// Keeps a reference, so the shell must outlive this object. Queries answer a failed loop call with
// no, nothing or an empty list, except native_handle, which returns the error as the changing
// calls do.
class ShellCameraWindows final : public recording_session::CameraWindows {
 public:
  explicit ShellCameraWindows(Shell& shell) : shell_(shell) {}

  Result<std::optional<std::uint64_t>> native_handle(std::string_view label) override {
    std::string name(label);
    // The view's characters belong to the caller, so the closure takes its own string.
    VX_ASSIGN_OR_RETURN(auto handle,
                        shell_.app().main_loop().call([name] { return platform::window_native_handle(name); },
                                                      platform::MainLoopLimit::window_step));
    return handle;
  }
  Status ensure_preview() override {
    // Covers both cases: a missing window is built with its page loading at once, while one built
    // at setup has its page held back until the load that follows.
    return shell_.app().main_loop().run([this] { return ensure_camera_preview_window(shell_); },
                                        platform::MainLoopLimit::window_step);
  }
  bool preview_exists() override {
    auto exists = shell_.app().main_loop().call([] { return platform::window_exists(kCameraPreviewWindow); },
                                                platform::MainLoopLimit::window_step);
    // A loop that does not answer in time also gives false, so false does not prove that the
    // window is missing.
    return exists.ok() && *exists;
  }
  bool preview_visible() override {
    auto visible = shell_.app().main_loop().call([] { return platform::window_visible(kCameraPreviewWindow); },
                                                 platform::MainLoopLimit::window_step);
    return visible.ok() && *visible;
  }
  Status show_preview() override {
    return shell_.app().main_loop().run(
        []() -> Status {
          // Keep-above is asked for before the showing and again after it. Each failure ends the
          // sequence: an error here leaves the preview unshown, while one from the last step comes
          // after it was shown.
          VX_TRY(platform::set_keep_above(kCameraPreviewWindow, true));
          VX_TRY(platform::show_window_no_activate(kCameraPreviewWindow, true));
          return platform::set_keep_above(kCameraPreviewWindow, true);
        },
        platform::MainLoopLimit::window_step);
  }
  Status hide_preview() override {
    return shell_.app().main_loop().run([] { return platform::hide_window(kCameraPreviewWindow); },
                                        platform::MainLoopLimit::window_step);
  }
  Status set_preview_click_through(bool pass_through) override {
    return shell_.app().main_loop().run(
        [pass_through] { return platform::set_click_through(kCameraPreviewWindow, pass_through); },
        platform::MainLoopLimit::window_step);
  }
  Status move_resize_preview(const recording_session::PreviewRect& r) override {
    return shell_.app().main_loop().run(
        [r] {
          // Sizes are unsigned but the window call takes int: a width of 3000000000 is passed as
          // 2147483647, where a bare cast would turn it negative.
          return platform::move_resize_window(kCameraPreviewWindow, r.x, r.y,
                                              static_cast<int>(std::min<std::uint32_t>(r.width, INT32_MAX)),
                                              static_cast<int>(std::min<std::uint32_t>(r.height, INT32_MAX)));
        },
        platform::MainLoopLimit::window_step);
  }
  std::optional<recording_session::MainWindowFrame> main_window_frame() override {
    auto frame = shell_.app().main_loop().call(
        []() -> std::optional<recording_session::MainWindowFrame> {
          // Position, size and scale are read in one closure, so nothing else on the main loop
          // runs between them. Without a position or a size there is no frame; without a scale the
          // frame keeps its value-initialised one.
          auto position = platform::window_position("main");
          auto size = platform::window_size("main");
          if (!position.ok() || !size.ok()) return std::nullopt;
          recording_session::MainWindowFrame f{position->first, position->second, size->first, size->second, {}};
          if (auto scale = platform::window_scale("main"); scale.ok()) f.scale = *scale;
          return f;
        },
        platform::MainLoopLimit::window_step);
    if (!frame.ok()) return std::nullopt;
    // The answer is itself an optional, so a failed loop call and an unreadable window both reach
    // the caller as nullopt.
    return *frame;
  }
  std::vector<recording_session::PreviewMonitor> monitors() override {
    auto listed =
        shell_.app().main_loop().call([] { return platform::list_monitors(); }, platform::MainLoopLimit::window_step);
    std::vector<recording_session::PreviewMonitor> out;
    if (!listed.ok()) return out;
    for (const platform::MonitorInfo& m : *listed)
      out.push_back({m.x, m.y, m.width, m.height, m.work_x, m.work_y, m.work_width, m.work_height});
    return out;
  }
  bool preview_moved_by_user() override {
    // Reads a flag of the program's state, not a window, so it needs no trip to the main loop.
    // Without a state the answer is false.
    auto state = shell_.states().app_state;
    return state && state->camera_preview_moved_by_user.load();
  }
  std::optional<std::filesystem::path> choose_recovery_destination() override {
    // The dialog stays open as long as the user wants: this waits on the
    // blocking pool, never on the main loop.
    auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = chosen->get_future();
    // Posted, not called: a call would end at the window-step limit while the user is still
    // choosing. The shared pointer keeps the promise alive after this closure returns, until the
    // dialog's callback fills it.
    shell_.app().main_loop().post([chosen] {
      platform::choose_save_file("WebM", "webm", "Recovered camera.webm",
                                 [chosen](std::optional<std::string> path) { chosen->set_value(std::move(path)); });
    });
    // Blocks without a time limit; an answer without a path becomes nullopt.
    auto path = answer.get();
    if (!path) return std::nullopt;
    return std::filesystem::path(*path);
  }

 private:
  Shell& shell_;
};

// Unlike the camera class, this one does not hand its work to the main loop: ensure_window builds
// on the calling thread, so it belongs in calls already made there.
class ShellTeleprompterWindows final : public teleprompter::TeleprompterWindows {
 public:
  explicit ShellTeleprompterWindows(Shell& shell) : shell_(shell) {}
  Status ensure_window() override { return ensure_teleprompter_window(shell_); }
  void mark_camera_preview_moved() override {
    // Sets the flag that preview_moved_by_user reads through the same app_state; nothing in these
    // two classes clears it again.
    if (auto state = shell_.states().app_state) state->camera_preview_moved_by_user = true;
  }

 private:
  Shell& shell_;
};

}  // namespace

void install_teleprompter_windows(Shell& shell) {
  shell.states().teleprompter_windows = std::make_shared<ShellTeleprompterWindows>(shell);
}

void install_camera_windows(Shell& shell) {
  shell.states().camera_windows = std::make_shared<ShellCameraWindows>(shell);
}

}  // namespace vexlo::app
