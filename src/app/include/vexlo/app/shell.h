#pragma once
// The desktop shell's services for the rest of the program: showing the
// settings window, desktop notifications, the exit request, and the hooks
// through which features that start captures and recordings plug into the
// tray and the global shortcuts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {

enum class NotificationTarget : std::uint8_t { General = 0, Stitch = 1 };

// Error code of a service whose subsystem is not part of this program yet:
// its tray entries and shortcuts then do nothing.
inline constexpr const char* kServiceUnavailable = "SERVICE_UNAVAILABLE";

// The features' services that the tray and the shortcut handler use.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual Status begin_capture_overlays(commands::App& app, bool screenshot, bool group) = 0;
  virtual Status copy_last_result(commands::App& app) = 0;
  // The number of items removed.
  virtual Result<std::size_t> clear_screenshot_group(commands::App& app) = 0;
  virtual Result<std::size_t> clear_ocr_text_group(commands::App& app) = 0;
  virtual Status start_quick_recording(commands::App& app) = 0;
  virtual Status start_presentation_recording(commands::App& app) = 0;
  virtual Status toggle_recording_pause(commands::App& app) = 0;
  virtual Status stop_recording(commands::App& app) = 0;
  // Records a window in the update-safety inventory (each page load).
  virtual Status observe_window(commands::App& app, const std::string& label) = 0;
};

// The program's services: the capture side's, the update-safety inventory,
// and kServiceUnavailable for the subsystems still to come.
std::shared_ptr<DesktopServices> make_desktop_services(ProgramStates& program_states);

// Main thread. Does nothing without a `main` window. With a tab the page
// switches to it ("?settingsTab=…"); without one the page reloads. Then the
// window is shown, un-minimised and focused.
void show_main_window(commands::App& app, ProgramStates& program_states, const std::optional<std::string>& tab);

// Any thread; returns at once. Nothing is shown when the `notifications`
// setting is off. A click opens the settings on the target's tab.
void show_notification(commands::App& app, ProgramStates& program_states, std::string text, NotificationTarget target);
// The same for a failure or refusal: when the desktop cannot show it, the
// settings window opens on its text.
void show_failure_notification(commands::App& app, ProgramStates& program_states, std::string text, NotificationTarget target);
// The settings window, opened on `text`: where a message goes that the
// desktop could not show as a notification.
void show_main_window_notice(commands::App& app, ProgramStates& program_states, const std::string& text);

// The click on a notification, on the main thread: the settings on "stitch"
// for target 1, else on "general".
void open_settings_from_notification(commands::App& app, ProgramStates& program_states, NotificationTarget target);

// The folder of the program's resources: the one that holds the running
// executable (feedback sounds, models, tools beside it); the error text is
// "failed to get exe directory".
Result<std::filesystem::path> resource_dir();

// Ends the event loop; `app_run` then returns and the process exits with 0.
void request_app_exit(commands::App& app, ProgramStates& program_states);

}  // namespace vexlo::app
