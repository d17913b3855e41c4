#include <chrono>

#include "commands_internal.h"
#include "vexlo/commands/app.h"
#include "vexlo/platform/window_chrome.h"

namespace vexlo::image_editor {
namespace {

// The handle is asked for on the main loop; a loop that cannot answer in
// this time is taken as a window without one.
constexpr auto kWindowCallLimit = std::chrono::seconds(5);

}  // namespace

std::shared_ptr<EditorWindowSessions> editor_window_sessions(commands::App& app) {
  if (auto known = app.states().get<EditorWindowSessions>()) return known;
  auto sessions = std::make_shared<EditorWindowSessions>();
  platform::MainLoop* loop = &app.main_loop();
  sessions->native_handle = [loop](std::string_view label) -> std::optional<std::uint64_t> {
    std::string name(label);
    auto handle = loop->call([name] { return platform::window_native_handle(name); }, kWindowCallLimit);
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
