// The developer's tools' questions to the running program over its
// single-instance socket, answered on the guard's thread. Questions about
// an update preparation run on the main loop, where the window commands
// run, exactly as the main window's own call would.
#include <chrono>

#include <nlohmann/json.hpp>

#include "shell_internal.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;

// Inside the two seconds a developer's tool waits for its answer; a call the
// loop has not started by then never runs.
constexpr std::chrono::milliseconds kQueryCallLimit{1500};

// The reply of a preparation command made as the main window: its JSON
// reply, or {"error": code}.
std::string as_main(commands::App& app, us::CommandOutcome (us::PreparationCommands::*command)(std::string_view)) {
  auto answered = app.main_loop().call(
      [&app, command]() -> us::CommandOutcome {
        auto preparation = app.states().get<us::PreparationCommands>();
        if (!preparation) return std::string("UPDATE_PREPARATION_NOT_CONFIGURED");
        return ((*preparation).*command)("main");
      },
      kQueryCallLimit);
  if (!answered.ok()) return nlohmann::json{{"error", answered.error().message}}.dump();
  if (!answered->ok()) return nlohmann::json{{"error", answered->error()}}.dump();
  return (*answered)->text;
}

}  // namespace

// "update-windows": the update-safety window inventory, its labels in
// order, as a JSON array. "update-prepare" begins an update preparation and
// "update-status" reports it, as the main window's page would ask.
std::optional<std::string> answer_instance_query(commands::App& app, std::string_view name) {
  if (name == "update-prepare") return as_main(app, &us::PreparationCommands::update_preparation_begin);
  if (name == "update-status") return as_main(app, &us::PreparationCommands::update_preparation_status);
  if (name != "update-windows") return std::nullopt;
  nlohmann::json labels = nlohmann::json::array();
  if (auto inventory = app.states().get<us::RuntimeWindowInventory>())
    for (const auto& [label, identity] : inventory->windows()) labels.push_back(label);
  return labels.dump();
}

}  // namespace vexlo::app
