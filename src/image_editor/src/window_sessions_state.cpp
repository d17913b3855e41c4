#include <chrono>

#include "commands_internal.h"
#include "vexlo/commands/app.h"
#include "vexlo/platform/window_chrome.h"

namespace vexlo::image_editor {

std::shared_ptr<EditorWindowSessions> editor_window_sessions(commands::App& app) {
  if (auto known = app.states().get<EditorWindowSessions>()) return known;
  auto sessions = std::make_shared<EditorWindowSessions>();
  platform::MainLoop* loop = &app.main_loop();
  // A loop that cannot answer within a window step's limit is taken as a
  // window without a handle.
  sessions->native_handle = [loop](std::string_view label) -> std::optional<std::uint64_t> {
    std::string name(label);
    auto handle =
        loop->call([name] { return platform::window_native_handle(name); }, platform::MainLoopLimit::window_step);
    if (!handle.ok()) return std::nullopt;
    return *handle;
  };
  // Two first callers at once: the one managed first is everybody's.
  app.states().manage(sessions);
  return app.states().get<EditorWindowSessions>();
}

void forget_editor_window_sessions(commands::App& app, std::string_view label) {
  if (auto sessions = app.states().get<EditorWindowSessions>()) forget_editor_window_sessions(*sessions, label);
}

}  // namespace vexlo::image_editor
