#pragma once
// The desktop shell's services for the rest of the program: showing the
// settings window, desktop notifications, the exit request, and the hooks
// through which features that start captures and recordings plug into the
// tray and the global shortcuts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"

namespace vexlo::app {

enum class NotificationTarget : std::uint8_t { General = 0, Stitch = 1 };

// Services of features, registered by them when they are part of the build;
// the tray and the shortcut handler leave out what is missing.
struct DesktopServices {
  std::function<Status(commands::App&, bool screenshot, bool group)> begin_capture_overlays;
  std::function<void(commands::App&)> copy_last_result;
  std::function<std::size_t(commands::App&)> clear_screenshot_group;
  std::function<std::size_t(commands::App&)> clear_ocr_text_group;
  std::function<void(commands::App&)> start_quick_recording;
  std::function<void(commands::App&)> start_presentation_recording;
  std::function<void(commands::App&)> toggle_recording_pause;
  std::function<void(commands::App&)> stop_recording;
  // Records a window in the update-safety inventory (each page load).
  std::function<void(commands::App&, const std::string& label)> observe_window;
};

// Main thread. Does nothing without a `main` window. With a tab the page
// switches to it ("?settingsTab=…"); without one the page reloads. Then the
// window is shown, un-minimised and focused.
void show_main_window(commands::App& app, const std::optional<std::string>& tab);

// Any thread; returns at once. Nothing is shown when the `notifications`
// setting is off. A click opens the settings on the target's tab.
void show_notification(commands::App& app, std::string text, NotificationTarget target);

// The click on a notification, on the main thread: the settings on "stitch"
// for target 1, else on "general".
void open_settings_from_notification(commands::App& app, NotificationTarget target);

// The folder of the program's resources: the one that holds the running
// executable (feedback sounds, models, tools beside it); the error text is
// "failed to get exe directory".
Result<std::filesystem::path> resource_dir();

// Ends the event loop; `app_run` then returns and the process exits with 0.
void request_app_exit(commands::App& app);

}  // namespace vexlo::app
