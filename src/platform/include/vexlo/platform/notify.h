#pragma once
// Desktop notifications (the freedesktop notification service through
// libnotify on Linux) that report the user's click.

#include <functional>
#include <string>

namespace vexlo::platform {

struct DesktopNotification {
  std::string title;
  std::string body;
  std::string app_id;  // the sender's desktop-entry identifier
  // The click's action as the service may show it beside the text, in the
  // interface's language (the process's locale may be another).
  std::string action_label = "Open";
};

// Returns at once; the notification is shown from a worker thread, so a
// slow service never stalls the windows. `on_activated` runs on the window
// event loop (the main thread) when the user clicks the notification; a
// dismissal or expiry runs nothing. A notification that could not be shown
// (no service, no bus) is replaced by the program's own brief window with
// the title and body.
void show_desktop_notification(DesktopNotification notification, std::function<void()> on_activated);
// The same, except that a notification that could not be shown runs
// `on_unshown` on the window event loop instead, so the caller can tell the
// user some other way.
void show_desktop_notification(DesktopNotification notification, std::function<void()> on_activated,
                               std::function<void()> on_unshown);

// Stops the worker thread and joins it; notifications asked for later are
// dropped. Run once the window event loop has ended.
void end_desktop_notifications();

}  // namespace vexlo::platform
