/*
 * Connects the page's saving commands to the functions that do the work. Each handler builds a
 * fresh NleSavingServices from the shared states, passes it on with the calling window's label and
 * wraps the result as a JSON, text or null reply. The states have to be filled by
 * manage_nle_saving_states before a command runs, since the services only copy the pointers found
 * there. Registration then decides which commands run on the main loop, which run as blocking
 * work, and which of those share one ordered queue.
 */
#include "vexlo/commands/table.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/nle/saving/command_replies.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/private_recovery.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_inventory_hold.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/saving/saving_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::saving {
namespace {

// The program's grant store and its windows as the web host knows them.
class ProgramSavingDesktop final : public NleSavingDesktop {
 public:
  explicit ProgramSavingDesktop(commands::AppHost& host) : host_(host) {}

  // The grant store is resolved anew on each call; when that fails, the error is returned and
  // nothing is recorded.
  Status record_saved_selection(const media::SavedDocumentWitness& saved) override {
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
    return media::record_saved_nle_selection(store, saved);
  }
  // The result always holds a value here, true or false. The fallback in the window inventory,
  // which takes a registered window as present when the desktop gives no answer, is therefore not
  // used with this desktop.
  std::optional<bool> window_exists(std::string_view label) override {
    for (const std::string& known : host_.window_labels())
      if (known == label) return true;
    return false;
  }

 private:
  // Held by reference, so the host must outlive every services value whose desktop points to it.
  commands::AppHost& host_;
};

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

// The label comes from the window that sent the command and is not among the arguments, so a page
// cannot speak for another window by naming it. The other handlers here do the same.
Result<Reply> capabilities(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window) {
  return json_reply(nle_update_capabilities(nle_saving_services(app, media_states, safety_states, saving_states), window.label));
}

// The project path is optional and is passed on as it came, so an absent path reaches
// nle_update_mount as an empty optional, not as an empty string.
Result<Reply> mount(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::optional<std::string>& project_path, std::uint64_t generation, const json::Value& document, bool committed) {
  return text_reply(nle_update_mount(nle_saving_services(app, media_states, safety_states, saving_states), window.label, project_path, generation, document,
                                     committed));
}

Result<Reply> changed(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& owner_id, std::uint64_t generation, const json::Value& document, bool committed) {
  return null_reply(nle_update_changed(nle_saving_services(app, media_states, safety_states, saving_states), window.label, owner_id, generation, document,
                                       committed));
}

// Takes an owner id and a generation instead of a path, unlike save_project below, which finds the
// owner from the label and the package path.
Result<Reply> save(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& owner_id, std::uint64_t generation, const json::Value& document) {
  return null_reply(nle_update_save(nle_saving_services(app, media_states, safety_states, saving_states), window.label, owner_id, generation, document));
}

Result<Reply> prepare(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& owner_id, const std::string& operation_id, std::uint64_t generation, const json::Value& document) {
  return null_reply(
      nle_update_prepare(nle_saving_services(app, media_states, safety_states, saving_states), window.label, owner_id, operation_id, generation, document));
}

Result<Reply> retire(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& owner_id) {
  return null_reply(nle_update_retire(nle_saving_services(app, media_states, safety_states, saving_states), window.label, owner_id));
}

// Needs only the application data folder from the services. When that folder could not be found
// the path is empty, and the listing refuses with a message instead of looking in a relative
// folder.
Result<Reply> list_private(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window) {
  return json_reply(nle_list_private_recovery(window.label, nle_saving_services(app, media_states, safety_states, saving_states).application_data));
}

// The reply is null on success because the save has nothing to report: its write step returns an
// empty string, which nle_save_project drops.
Result<Reply> save_project(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& project_path, const json::Value& document) {
  return null_reply(nle_save_project(nle_saving_services(app, media_states, safety_states, saving_states), window.label, project_path, document));
}

// Unlike the plain save, this replies with text: the string that comes back from
// persist_nle_package_document.
Result<Reply> checkpoint(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& project_path,
                         const json::Value& document) {
  return text_reply(nle_checkpoint_project(nle_saving_services(app, media_states, safety_states, saving_states), window.label, project_path, document));
}

// A revision one above the package's state lets the owner keep the patched state for the next
// append, provided the checkpoint folder's stamp has settled. After revision 7, sending 8 can be
// kept; sending 9 drops the kept state, and the next append rebuilds it from the files.
Result<Reply> append_journal(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, const std::string& project_path,
                             std::uint64_t revision, const json::Value& patches) {
  return null_reply(nle_append_recovery_journal(nle_saving_services(app, media_states, safety_states, saving_states), window.label, project_path, revision,
                                                patches));
}

}  // namespace

// Run this once, before the first command. While the session registry is null the project writes
// refuse as not configured, and a second run would put empty registries in place of those that
// hold the mounted owners and bound sessions.
void manage_nle_saving_states(commands::App&, NleSavingStates& saving_states) {
  saving_states.nle_document_owners = std::make_shared<NleDocumentOwners>();
  saving_states.nle_document_sessions = std::make_shared<DocumentSessionRegistry>();
  saving_states.nle_window_inventory_hold = std::make_shared<NleWindowInventoryHold>();
}

// Built for each command, so a handler sees the states as they are at that moment. The desktop
// object is new each time too, which loses nothing because it keeps only the host reference.
NleSavingServices nle_saving_services(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states) {
  NleSavingServices s;
  s.safety = safety_states.update_safety;
  s.inventory = safety_states.window_inventory;
  s.owners = saving_states.nle_document_owners;
  s.preparation = safety_states.preparation_commands;
  s.sessions = saving_states.nle_document_sessions;
  s.presentation = media_states.presentation_section;
  s.desktop = std::make_shared<ProgramSavingDesktop>(app.host());
  // A failed lookup is not reported here: the path just stays unset, and the functions that need
  // it refuse on their own. A project save, which does not use it, still works.
  if (auto base = roaming_app_data_dir(); base.ok()) s.application_data = std::move(base).value();
  return s;
}

void register_nle_saving_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states) {
  auto rows = table.with(media_states, safety_states, saving_states);
  // In each row the argument names stand in the order of the handler's parameters after the
  // window; keep the two in step when adding or moving one.
  rows.add("nle_update_capabilities", Mode::Main, args(), &capabilities);
  rows.add("nle_update_mount", Mode::Main, args("projectPath", "generation", "document", "committed"), &mount);
  rows.add("nle_update_changed", Mode::Main, args("ownerId", "generation", "document", "committed"), &changed);
  // The package's project file and its recovery journal are written off the
  // main loop, on one queue: appends land in the order sent, and a save's
  // reset of the journal comes between the appends sent before and after it.
  constexpr const char* kPackageQueue = "nle-package";
  // Shares its queue with nle_append_recovery_journal below. Giving either row another queue name
  // would let an append and a save overtake each other.
  rows.add("nle_update_save", Mode::Blocking, args("ownerId", "generation", "document"), &save).in_order(kPackageQueue);
  rows.add("nle_update_prepare", Mode::Main, args("ownerId", "operationId", "generation", "document"), &prepare);
  rows.add("nle_update_retire", Mode::Main, args("ownerId"), &retire);
  // Blocking because it walks a folder and reads a project file for each package it finds, which
  // would hold up the main loop.
  rows.add("nle_list_private_recovery", Mode::Blocking, args(), &list_private);
  rows.add("nle_save_project", Mode::Blocking, args("projectPath", "document"), &save_project)
      .join_prefix("NLE_WORKER: ");
  rows.add("nle_checkpoint_project", Mode::Blocking, args("projectPath", "document"), &checkpoint)
      .join_prefix("NLE_WORKER: ");
  rows.add("nle_append_recovery_journal", Mode::Blocking, args("projectPath", "revision", "patches"), &append_journal)
      .in_order(kPackageQueue);
}

}  // namespace vexlo::nle::saving
