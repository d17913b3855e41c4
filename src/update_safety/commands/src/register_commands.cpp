#include "vexlo/update_safety/register_commands.h"

#include "vexlo/platform/window_chrome.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/update_safety/all_owner_preparation.h"
#include "vexlo/update_safety/install_ready.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::update_safety {
namespace {

using commands::args;
using commands::Mode;
using commands::Reply;
using commands::Window;

// A refusal of the preparation family reaches the page as the record
// {code, message, preparation}: its code and text what they always were, and
// what kind of refusal it was beside them, so the page words it from that
// instead of reading the code. A changed snapshot of the open owners is the
// record {code, message}: its text names the step, its code what happened.
// Any other refusal stays its text.
Reply refusal_reply(const Error& error) {
  if (error.code == kOwnerSnapshotChanged)
    return Reply::reject_record(json::Value{{"code", error.code}, {"message", text_of_error(error)}});
  std::optional<json::Value> preparation = preparation_refusal(error);
  if (!preparation) return Reply::reject(text_of_error(error));
  return Reply::reject_record(
      json::Value{{"code", error.code}, {"message", text_of_error(error)}, {"preparation", std::move(*preparation)}});
}

Reply reply_of(CommandOutcome outcome) {
  if (!outcome) return refusal_reply(outcome.error());
  return Reply::json_text(std::move(outcome->text));
}

}  // namespace

void register_update_safety_commands(commands::CommandTable& table, UpdateSafetyStates& safety_states) {
  auto rows = table.with(safety_states);
  // The protocol's commands run on the main thread, one at a time.
  rows.add("update_preparation_begin", Mode::Main, [](const Window& window, PreparationCommands& state) {
    return reply_of(state.update_preparation_begin(window.label));
  });
  rows.add("update_preparation_status", Mode::Main, [](const Window& window, PreparationCommands& state) {
    return reply_of(state.update_preparation_status(window.label));
  });
  rows.add("update_preparation_cancel", Mode::Main, args("operationId"),
            [](const Window& window, PreparationCommands& state, std::string operation_id) {
              return reply_of(state.update_preparation_cancel(window.label, {std::move(operation_id)}));
            });
  rows.add("update_preparation_ack", Mode::Main, args("operationId", "participantId", "revision", "success"),
            [](const Window& window, PreparationCommands& state, std::string operation_id, std::string participant_id,
               std::uint64_t revision, bool success) {
              return reply_of(state.update_preparation_ack(
                  window.label, {std::move(operation_id), std::move(participant_id), revision, success}));
            });
  rows.add("nle_renderer_update_ack", Mode::Main, args("operationId", "participantId", "revision", "closeOperationId"),
            [](const Window& window, PreparationCommands& state, std::string operation_id, std::string participant_id,
               std::uint64_t revision, std::string close_operation_id) {
              return reply_of(state.nle_renderer_update_ack(
                  window.label,
                  {std::move(operation_id), std::move(participant_id), revision, std::move(close_operation_id)}));
            });
  rows.add("sticker_database_update_ack", Mode::Main, args("operationId", "windowGeneration", "challenge"),
            [](const Window& window, PreparationCommands& state, std::string operation_id,
               std::string window_generation, std::string challenge) {
              return reply_of(state.sticker_database_update_ack(
                  window.label, {std::move(operation_id), std::move(window_generation), std::move(challenge)}));
            });
  // The install waits on files, processes and the guardian's answer: never
  // on the main thread. A body that panicked is the worker's failure.
  rows
      .add("official_update_install_ready", Mode::Blocking, args("operationId"),
           [](commands::App& app, UpdateSafetyStates& states, const Window& window, std::string operation_id) -> Reply {
             auto installed = official_update_install_ready(app, states, window.label, operation_id);
             if (!installed) return refusal_reply(installed.error());
             return Reply::null();
           })
      .join_failure_code("UPDATE_GUARDIAN_WORKER_FAILED");
}

}  // namespace vexlo::update_safety

#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::update_safety {

namespace {

// The pages' windows and the diagnostics log as the preparation reaches them.
class ProgramPreparationHost final : public PreparationHost {
 public:
  explicit ProgramPreparationHost(commands::App& app) : app_(app) {}

  bool emit(std::string_view label, std::string_view event, const json::Value& payload) override {
    // A dropped preparation must reach every page that waits on it; which
    // window was told, and whether its page listened, is kept for support.
    if (event == kStickerDbCancelEvent || event == kNleUpdateCancelEvent)
      runtime::record_diagnostic_event(
          "updater", "cancel-event-sent",
          {{"event", std::string(event)}, {"window", std::string(label)}, {"listening", app_.page_listens(label, event)}});
    app_.emit_to(label, event, payload);
    return true;
  }

  bool page_listens(std::string_view label, std::string_view event) override { return app_.page_listens(label, event); }

  std::vector<std::string> open_windows() override { return app_.host().window_labels(); }

  std::optional<std::uint64_t> native_handle(std::string_view label) override {
    auto found = platform::window_native_handle(label);
    if (!found.ok() || !*found) return std::nullopt;
    return **found;
  }

  std::optional<std::string> new_challenge() override { return random_challenge(); }

  void log(std::string_view event, json::Value data) override {
    runtime::record_diagnostic_event("updater", event, std::move(data));
  }

 private:
  commands::App& app_;
};

}  // namespace

std::shared_ptr<UpdateSafety> install_update_safety(commands::App& app, UpdateSafetyStates& states) {
  auto safety = std::make_shared<UpdateSafety>(new_update_safety());
  states.update_safety = safety;
  auto inventory = std::make_shared<RuntimeWindowInventory>(*safety);
  states.window_inventory = inventory;
  states.preparation_commands =
      std::make_shared<PreparationCommands>(inventory, std::make_shared<ProgramPreparationHost>(app));
  return safety;
}

Status observe_window(UpdateSafetyStates& states, std::string_view label) {
  auto inventory = states.window_inventory;
  if (!inventory) return make_error("UPDATE_PREPARATION_NOT_CONFIGURED", "");
  std::optional<CancelNotice> notice;
  Status observed = inventory->observe(label, &notice);
  if (notice)
    if (auto commands = states.preparation_commands) commands->notify_cancel(*notice);
  return observed;
}

void window_destroyed(UpdateSafetyStates& states, std::string_view label) {
  auto inventory = states.window_inventory;
  if (!inventory) return;
  std::optional<CancelNotice> notice;
  inventory->destroyed(label, &notice);
  if (notice)
    if (auto commands = states.preparation_commands) commands->notify_cancel(*notice);
}

}  // namespace vexlo::update_safety
