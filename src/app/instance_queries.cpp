// The developer's tools' questions to the running program over its
// single-instance socket, answered on the guard's thread. Questions about
// an update preparation run on the main loop, where the window commands
// run, exactly as the main window's own call would.
#include <chrono>

#include <nlohmann/json.hpp>

#include "shell_internal.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;

// The reply of a preparation command made as the main window: its JSON
// reply, or {"error": code}.
template <class Command>
std::string as_main(commands::App& app, ProgramStates& program_states, Command command) {
  auto answered = app.main_loop().call(
      [&app, &command, &program_states]() -> us::CommandOutcome {
        auto preparation = program_states.preparation_commands;
        if (!preparation) return code_only("UPDATE_PREPARATION_NOT_CONFIGURED");
        return command(*preparation);
      },
      platform::MainLoopLimit::page_query);
  // The call's own failure and the command's refusal arrive as one error.
  if (!answered.ok()) return nlohmann::json{{"error", text_of_error(answered.error())}}.dump();
  return answered->text;
}

constexpr std::string_view kCancelQuery = "update-cancel:";
constexpr std::string_view kReloadQuery = "reload-window:";
constexpr std::string_view kRehearsalQuery = "update-rehearse:";

// Loads the page of the window `label` again, as the page's own reload
// would: {"reloaded": label}, or {"error": …} for a window that is not open.
std::string reload_window(commands::App& app, std::string label) {
  Status reloaded =
      app.main_loop().call([&app, label]() -> Status { return app.eval_script(label, "window.location.reload();"); },
                           platform::MainLoopLimit::page_query);
  if (!reloaded.ok()) return nlohmann::json{{"error", reloaded.error().message}}.dump();
  return nlohmann::json{{"reloaded", label}}.dump();
}

// The set-up builds the program's states in one job of the main loop, and a
// question may come while it runs (or just before it is queued). This thread
// reads the states only after it: the question waits for the loop, bounded,
// and is answered with the loop's error when the set-up has not ended.
std::optional<std::string> before_states_set_up(commands::App& app, ProgramStates& program_states) {
  // The shell is built before the guard that asks this listens.
  const std::shared_ptr<Shell> shell = program_states.shell;
  for (int waits = 0; waits < 3; ++waits) {
    if (!shell || shell->states_set_up.load(std::memory_order_acquire)) return std::nullopt;
    Status waited = app.main_loop().call([] { return Status{}; }, platform::MainLoopLimit::page_query);
    if (!waited.ok()) return nlohmann::json{{"error", text_of_error(waited.error())}}.dump();
  }
  if (shell->states_set_up.load(std::memory_order_acquire)) return std::nullopt;
  return nlohmann::json{{"error", platform::kMainLoopTimedOut}}.dump();
}

}  // namespace

// "update-windows": the update-safety window inventory, its labels in
// order, as a JSON array. "update-prepare" begins an update preparation and
// "update-status" reports it, as the main window's page would ask.
// "update-cancel:<operationId>" cancels it. "reload-window:<label>" reloads
// one window's page, which a running preparation answers by cancelling
// itself. "update-rehearse:<request>" walks the update's exit to its end in
// a build without release keys (update_rehearsal.cpp). "update-download-…"
// asks the download commands (update_download_queries.cpp).
std::optional<std::string> answer_instance_query(commands::App& app, ProgramStates& program_states, std::string_view name) {
  if (auto waiting = before_states_set_up(app, program_states)) return waiting;
  if (auto download = answer_update_download_query(app, program_states, name)) return download;
  if (name.starts_with(kReloadQuery)) return reload_window(app, std::string(name.substr(kReloadQuery.size())));
  if (name == "update-prepare")
    return as_main(app, program_states, [](us::PreparationCommands& c) { return c.update_preparation_begin("main"); });
  if (name == "update-status")
    return as_main(app, program_states, [](us::PreparationCommands& c) { return c.update_preparation_status("main"); });
  if (name.starts_with(kCancelQuery)) {
    us::UpdatePreparationCancelArgs args{std::string(name.substr(kCancelQuery.size()))};
    return as_main(app, program_states, [&args](us::PreparationCommands& c) { return c.update_preparation_cancel("main", args); });
  }
  if (name.starts_with(kRehearsalQuery)) return rehearse_update_install(app, program_states, name.substr(kRehearsalQuery.size()));
  if (name != "update-windows") return std::nullopt;
  nlohmann::json labels = nlohmann::json::array();
  if (auto inventory = program_states.window_inventory)
    for (const auto& [label, identity] : inventory->windows()) labels.push_back(label);
  return labels.dump();
}

}  // namespace vexlo::app
