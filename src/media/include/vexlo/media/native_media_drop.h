#pragma once
// Files dropped from the desktop on the editor window: admitted for the
// window under an update lease, granted to the open package off the main
// thread, and announced to the page by "vexlo://nle-admitted-media-drop"
// with their media URLs and the drop point. One drop at a time; a drop that
// arrives while one is being delivered is ignored, and a refused drop ends
// silently.

#include <atomic>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/platform/webview.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::media {

inline constexpr std::string_view kAdmittedMediaDropEvent = "vexlo://nle-admitted-media-drop";
inline constexpr std::string_view kMediaDropLeaseLabel = "NLE native media drop";

// The managed state of drops in progress.
struct NativeMediaDrops {
  std::atomic<bool> busy{false};
  ThreadGroup deliveries{"media-drop"};
  ~NativeMediaDrops() { deliveries.close(); }
};

// Main thread. Drops on windows other than "nle-editor" are ignored.
void handle_native_media_drop(commands::App& app, MediaStates& media, update_safety::UpdateSafetyStates& safeties,
                              platform::FileDrop drop);

// The program's end, before the app goes: a delivery under way tells the
// page through the app, so it is waited for, and no drop starts another.
void end_native_media_drops(MediaStates& media);

}  // namespace vexlo::media
