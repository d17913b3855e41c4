/*
 * Hands out the window sessions held in the editor states, builds new ones that find native window
 * handles through the app's main loop, and forgets one window's session by label.
 */
#include <chrono>

#include "commands_internal.h"
#include "vexlo/commands/app.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/image_editor/image_editor_states.h"

namespace vexlo::image_editor {

std::shared_ptr<EditorWindowSessions> editor_window_sessions(commands::App&, ImageEditorStates& editor_states) {
  return editor_states.editor_window_sessions;
}

std::shared_ptr<EditorWindowSessions> new_editor_window_sessions(commands::App& app) {
  auto sessions = std::make_shared<EditorWindowSessions>();
  // The lookup below keeps this bare pointer, so it must not run after the app's main loop is
  // gone.
  platform::MainLoop* loop = &app.main_loop();
  // A loop that cannot answer within a window step's limit is taken as a
  // window without a handle.
  sessions->native_handle = [loop](std::string_view label) -> std::optional<std::uint64_t> {
    // The closure passed to the loop owns this copy, so it does not rely on the caller's view.
    std::string name(label);
    auto handle =
        loop->call([name] { return platform::window_native_handle(name); }, platform::MainLoopLimit::window_step);
    if (!handle.ok()) return std::nullopt;
    return *handle;
  };
  return sessions;
}

void forget_editor_window_sessions(commands::App&, ImageEditorStates& editor_states, std::string_view label) {
  // Does nothing when no sessions are held; otherwise the local pointer keeps them alive while the
  // two-argument overload runs.
  if (auto sessions = editor_states.editor_window_sessions) forget_editor_window_sessions(*sessions, label);
}

}  // namespace vexlo::image_editor
