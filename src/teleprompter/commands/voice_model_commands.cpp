// The voice-model commands: each opens the store on the voice-model folder,
// runs one store operation under an update lease and settles the lease. An
// operation that may have left the folder needing repair abandons its lease,
// so no update is admitted until the program restarts.
#include <utility>

#include "teleprompter_commands.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/error_text.h"
#include "vexlo/teleprompter/voice_model_errors.h"
#include "vexlo/teleprompter/voice_model_lease.h"
#include "vexlo/teleprompter/voice_model_store.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::teleprompter {
namespace {

using commands::App;
using commands::Mode;
using commands::Reply;
namespace us = update_safety;

// A path converts from a text: the refusal is built as an error.
Result<std::filesystem::path> voice_model_directory() {
  // Fails with the voice-model directory code and the resolver's own message after a fixed prefix,
  // so prepare can return the error unchanged.
  auto data = local_app_data_dir();
  if (!data)
    return make_error(kVoiceModelDirectory, "Resolve Teleprompter Voice model directory: " + data.error().message);
  return *data / "models/teleprompter-voice";
}

// Holds what an operation needs in one value: run lends the store to the operation by reference,
// then moves the lease out to settle.
struct Prepared {
  VoiceModelStore store;
  us::UpdateLease lease;
};

// The lease is begun last: a folder, store or safety failure returns before one is begun, so run
// can reject such an error without settling anything.
Result<Prepared> prepare(App&, update_safety::UpdateSafetyStates& safety_states, std::string_view label) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path dir, voice_model_directory());
  VX_ASSIGN_OR_RETURN(VoiceModelStore store, open_voice_model_store(dir));
  auto safety = safety_states.update_safety;
  if (!safety) return make_error(kVoiceModelSafetyUnavailable, "Voice model update safety is unavailable");
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, begin_voice_model_lease(*safety, label));
  return Prepared{std::move(store), std::move(lease)};
}

// The reply of a finished operation, with its lease settled.
template <class T, class Encode>
Reply settle(us::UpdateLease lease, Result<T> result, Encode encode) {
  // This test comes before completion because a lease that has been completed can no longer be
  // abandoned. Moving it into the inner block's local destroys it there, uncompleted, before the
  // rejection is built.
  if (!result.ok() && models::needs_package_recovery(result.error())) {
    { us::UpdateLease abandoned = std::move(lease); }
    return Reply::reject(result.error().message + "; native recovery required; update admission remains blocked");
  }
  auto completed = us::complete_update_lease(std::move(lease), true);
  // A completion failure rejects even when the operation succeeded. After a good install the page
  // gets the lease text alone; after a failed one it gets both, joined as "operation text; lease
  // text".
  if (!completed.ok()) {
    const std::string lease_text = us::error_message_text("Voice model completion", completed.error());
    return Reply::reject(result.ok() ? lease_text : result.error().message + "; " + lease_text);
  }
  // Failures that arrive here need no package recovery, so their lease is already completed and
  // only the operation's message is returned.
  if (!result.ok()) return Reply::reject(result.error().message);
  return encode(*result);
}

// Runs op synchronously on the prepared store, so lambdas may capture their body's parameters by
// reference. The encode step runs only when both the operation and the lease completion succeeded.
template <class Op, class Encode>
Reply run(App& app, update_safety::UpdateSafetyStates& safety_states, std::string_view label, Op op, Encode encode) {
  auto prepared = prepare(app, safety_states, label);
  if (!prepared) return Reply::reject(text_of_error(prepared.error()));
  auto result = op(prepared->store);
  return settle(std::move(prepared->lease), std::move(result), encode);
}

// Listing takes a lease like the other operations, so it is refused whenever a lease cannot be
// begun.
Reply list_body(App& app, update_safety::UpdateSafetyStates& safety_states) {
  return run(app, safety_states, "voice model catalog/recovery", [](const VoiceModelStore& s) { return list_voice_models(s); }, [](const TeleprompterVoiceModelCatalog& c) { return Reply::json_text(voice_model_catalog_to_json(c)); });
}

// The licence check precedes run, so a refusal opens no store and takes no lease.
Reply install_body(App& app, update_safety::UpdateSafetyStates& safety_states, std::string model_id, bool license_accepted) {
  if (!license_accepted) return Reply::reject("Accept the model license before downloading");
  return run(app, safety_states, "voice model installation", [&](const VoiceModelStore& s) { return download_voice_model_package(s, model_id); }, [](const TeleprompterVoiceModelStatus& st) { return Reply::json_text(voice_model_status_to_json(st)); });
}

// A false result is still a successful reply, the JSON text false; only an error rejects.
Reply verify_body(App& app, update_safety::UpdateSafetyStates& safety_states, std::string model_id) {
  return run(app, safety_states, "voice model verification", [&](const VoiceModelStore& s) { return verify_voice_model_package(s, model_id); }, [](bool ok) { return Reply::json_text(ok ? "true" : "false"); });
}

Reply delete_body(App& app, update_safety::UpdateSafetyStates& safety_states, std::string model_id) {
  return run(app, safety_states, "voice model deletion", [&](const VoiceModelStore& s) -> Result<bool> {
        // VX_TRY returns from the lambda, not from delete_body, so a failed deletion still reaches
        // settle with its lease. The true only gives settle a value to pass on; the page receives
        // null.
        VX_TRY(delete_voice_model(s, model_id));
        return true;
      },
      [](bool) { return Reply::null(); });
}

}  // namespace

// Called from register_teleprompter_commands, which declares it for itself, so it must stay
// outside the unnamed namespace.
void register_voice_model_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states) {
  auto rows = table.with(safety_states);
  // Both read and change the model folder: they run off the main thread.
  rows.add("get_teleprompter_voice_models", Mode::Blocking, &list_body);
  rows.add("install_teleprompter_voice_model", Mode::Blocking, commands::args("modelId", "licenseAccepted"),
            &install_body)
      .join_prefix("Voice model installer stopped unexpectedly: ");
  rows.add("verify_teleprompter_voice_model", Mode::Blocking, commands::args("modelId"), &verify_body)
      .join_prefix("Voice model verification stopped unexpectedly: ");
  rows.add("delete_teleprompter_voice_model", Mode::Blocking, commands::args("modelId"), &delete_body);
}

}  // namespace vexlo::teleprompter
