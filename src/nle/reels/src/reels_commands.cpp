/*
 * Connects the Reels commands to the functions that do their work. register_reels_commands binds
 * the shared state objects into the table and pairs each command name with a handler. Apart from
 * the two folder choosers, a handler gathers its services through reels_services, passes on the
 * label of the calling window and turns the result into a reply. The choosers need no services and
 * reply with null when no folder is chosen. forget_window_reels_sessions stands outside the table
 * and closes the sessions of one window.
 */
#include "vexlo/nle/reels/reels_commands.h"

#include <chrono>

#include "vexlo/commands/table.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/reels/reels_captions.h"
#include "vexlo/nle/reels/reels_images.h"
#include "vexlo/nle/reels/reels_projects.h"
#include "vexlo/nle/reels/stored_sounds.h"
#include "vexlo/nle/reels/reels_update.h"
#include "vexlo/nle/saving/command_replies.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/reels/reels_states.h"
#include "vexlo/nle/saving/saving_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::json_reply;
using vexlo::nle::saving::nle_saving_services;
using vexlo::nle::saving::null_reply;
using vexlo::nle::saving::text_reply;

namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

// The label is taken from the window the command came with, not from a named argument, so the
// arguments cannot point the work at another window. The other handlers that pass a label do the
// same.
Result<Reply> create(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& parent_path,
                     const json::Value& project) {
  return text_reply(create_reels_project(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, parent_path, project));
}

// Unlike create and read, this accepts a missing path and hands it on as an empty optional instead
// of refusing it here.
Result<Reply> save(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::optional<std::string>& project_path, const json::Value& project) {
  return text_reply(save_reels_project(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path, project));
}

// There are three outcomes: an error rejects with its code alone, an empty optional replies with
// null, and a document is sent as JSON. The result must be tested before the optional inside it,
// which exists only on success.
Result<Reply> read(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& project_path) {
  auto document = read_reels_project_for_window(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path);
  if (!document.ok()) return rejection(std::move(document).error().code);
  if (!*document) return Reply::null();
  return Reply::json(**document);
}

Result<Reply> store_image(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& project_path,
                          const std::vector<std::uint8_t>& bytes) {
  // Views the same bytes without copying them, so it is valid only as long as bytes is, which
  // covers the call below. The length is given explicitly, so zero bytes inside the image do not
  // cut it short.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto stored = store_reels_image(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path, view);
  if (!stored.ok()) return rejection(std::move(stored).error().code);
  // admitted_media_json works on a list, so the one stored item is wrapped in a list and its first
  // element taken out again. The reply is that element and not an array of one.
  return Reply::json(media::admitted_media_json({*stored})[0]);
}

// The stored result is JSON text that reply_text has already built, hence json_reply here and not
// text_reply as in create and save.
Result<Reply> store_captions(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& project_path,
                             const json::Value& data) {
  return json_reply(store_reels_captions(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path, data));
}

Result<Reply> store_image_sound(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& project_path,
                                const std::string& sound) {
  auto stored = store_reels_image_sound(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path, sound);
  if (!stored.ok()) return rejection(std::move(stored).error().code);
  // Reply::json_text takes text that is already JSON, as choose_directory shows by quoting its
  // path first. The stored text is passed on as it is, without another round of quoting.
  return Reply::json_text(std::move(stored).value());
}

Result<Reply> store_bleep_signal(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& project_path,
                                 const std::optional<std::string>& signal) {
  auto stored = store_reels_bleep_signal(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path, signal);
  if (!stored.ok()) return rejection(std::move(stored).error().code);
  return Reply::json_text(std::move(stored).value());
}

// A chooser set in the state takes the place of the platform dialog. Otherwise the call waits
// until the dialog is answered, and the two commands that use it run as Mode::Blocking so that
// this wait is not on the main thread.
std::optional<std::string> chosen_directory(commands::App& app, ReelsStates& reels_states) {
  if (auto chooser = reels_states.reels_folder_chooser) return chooser->choose();
  return platform::choose_folder_and_wait(app.main_loop(), "");
}

// Only reports the folder. Unlike choose_export_directory, it gives the window no export
// destination.
Result<Reply> choose_directory(commands::App& app, ReelsStates& reels_states) {
  std::optional<std::string> chosen = chosen_directory(app, reels_states);
  if (!chosen) return Reply::null();
  // A bare path is not valid JSON, so it is quoted and escaped first: /a/b is sent with double
  // quotes around it.
  return Reply::json_text(json::quote(*chosen));
}

// The folder the person chose for moment exports is given to the window:
// its page may write new moments into it, and replace a file there only
// when the person agreed to, as in the export dialog. A folder given for
// any replacement would let a page overwrite every video in it (the
// recordings folder, say) without asking.
Result<Reply> choose_export_directory(commands::App& app, media::MediaStates& media_states, ReelsStates& reels_states,
                                      const commands::Window& window) {
  std::optional<std::string> chosen = chosen_directory(app, reels_states);
  if (!chosen) return Reply::null();
  // The folder is recorded under the window's label before the reply is made, so the page does not
  // learn the path ahead of the grant. When the state has no export destinations, the path is
  // still returned but nothing is granted.
  if (auto destinations = media_states.export_destinations)
    destinations->give(window.label, {*chosen, true, media::ExportReplace::WhenAgreed});
  return Reply::json_text(json::quote(*chosen));
}

Result<Reply> capabilities(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window) {
  return json_reply(reels_update_capabilities(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label));
}

// Works on a project path and replies with text, while changed, prepare and retire address an
// existing owner by owner_id and have only null to return on success.
Result<Reply> mount(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& project_path,
                    std::uint64_t generation, const json::Value& project, bool committed) {
  return text_reply(reels_update_mount(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, project_path, generation, project, committed));
}

Result<Reply> changed(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& owner_id,
                      std::uint64_t generation, const std::optional<json::Value>& project, bool committed) {
  // A missing project becomes a JSON null, so reels_update_changed cannot tell an omitted project
  // from one given as null.
  return null_reply(reels_update_changed(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, owner_id, generation,
                                         project ? *project : json::Value(), committed));
}

Result<Reply> prepare(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& owner_id,
                      const std::string& operation_id, std::uint64_t generation, const json::Value& project) {
  return null_reply(
      reels_update_prepare(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, owner_id, operation_id, generation, project));
}

Result<Reply> retire(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states, const commands::Window& window, const std::string& owner_id,
                     const std::optional<bool>& discard) {
  // A missing discard counts as false, so discarding has to be asked for explicitly.
  return null_reply(reels_update_retire(reels_services(app, media_states, safety_states, saving_states, reels_states), window.label, owner_id, discard.value_or(false)));
}

}  // namespace



// The colon closes the label: for a window called main the prefix is "main:", which matches
// "main:1" but leaves "main2:1" alone. Without a session registry in the state there is nothing to
// do.
void forget_window_reels_sessions(commands::App&, ReelsStates& reels_states, std::string_view label) {
  // No key is empty, so none is kept.
  if (auto registry = reels_states.reels_sessions)
    registry->registry->close_sessions_with_prefix_except(std::string(label) + ":", "");
}

// The handlers call this once per command, so each works with the states as they are at that
// moment. Parts missing from the state leave their field unset, and users have to test for that,
// as store_reels_captions does with approvals and registry before it writes.
ReelsServices reels_services(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states) {
  ReelsServices s;
  s.saving = nle_saving_services(app, media_states, safety_states, saving_states);
  if (auto registry = reels_states.reels_sessions) s.sessions = registry->registry;
  if (auto handles = reels_states.reels_window_handles) {
    // The lambda is returned inside the services and outlives this scope, so it captures handles
    // by value and not by reference.
    s.native_handle = [handles](std::string_view label) { return handles->handle(label); };
  } else {
    // Only a pointer to the main loop is captured, so app must outlive the services returned here.
    platform::MainLoop* loop = &app.main_loop();
    s.native_handle = [loop](std::string_view label) -> std::optional<std::uint64_t> {
      // The label is a view into the caller's text. The copy gives the function that runs on the
      // main loop a string of its own, independent of how long that text lives.
      std::string name(label);
      auto handle =
          loop->call([name] { return platform::window_native_handle(name); }, platform::MainLoopLimit::window_step);
      // A call that fails, for example by reaching its limit, is reported as no handle, so callers
      // see one kind of absence and no error.
      if (!handle.ok()) return std::nullopt;
      return *handle;
    };
  }
  s.approvals = media_states.package_approvals;
  s.registry = media_states.media_registry;
  return s;
}

// The names in args follow the order of the handler's parameters after the states and the window.
// For prepare these are ownerId, operationId, generation and project, matching owner_id,
// operation_id, generation and project. Reordering one side without the other would pair names
// with the wrong parameters.
void register_reels_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states) {
  // The states bound here reach the handlers without being named in args. A handler declares only
  // those it needs, so choose_directory takes just the Reels states.
  auto rows = table.with(media_states, safety_states, saving_states, reels_states);
  rows.add("nle_reels_create", Mode::Blocking, args("parentPath", "project"), &create);
  rows.add("nle_reels_save", Mode::Blocking, args("projectPath", "project"), &save);
  rows.add("nle_reels_read", Mode::Blocking, args("projectPath"), &read).join_prefix("NLE_WORKER: ");
  // The image is checked and decoded whole: off the main thread.
  rows.add("nle_reels_store_image", Mode::Blocking, args("projectPath", "bytes"), &store_image);
  rows.add("nle_store_reels_captions", Mode::Blocking, args("projectPath", "data"), &store_captions)
      .join_prefix("NLE_WORKER: ");
  rows.add("nle_store_reels_image_sound", Mode::Blocking, args("projectPath", "sound"), &store_image_sound);
  rows.add("nle_store_reels_bleep_signal", Mode::Blocking, args("projectPath", "signal"), &store_bleep_signal);
  rows.add("nle_reels_choose_project_directory", Mode::Blocking, args(), &choose_directory);
  rows.add("nle_reels_choose_export_directory", Mode::Blocking, args(), &choose_export_directory);
  // This row and reels_update_retire are the only two in Mode::Main. The others are
  // Mode::Blocking, which keeps file work and waiting dialogs off the main thread, so a handler
  // that gains such work should not be registered as Main.
  rows.add("reels_update_capabilities", Mode::Main, args(), &capabilities);
  rows.add("reels_update_mount", Mode::Blocking, args("projectPath", "generation", "project", "committed"), &mount)
      .join_prefix("NLE_WORKER: ");
  rows.add("reels_update_changed", Mode::Blocking, args("ownerId", "generation", "project", "committed"), &changed)
      .join_prefix("NLE_WORKER: ");
  rows.add("reels_update_prepare", Mode::Blocking, args("ownerId", "operationId", "generation", "project"), &prepare)
      .join_prefix("NLE_WORKER: ");
  rows.add("reels_update_retire", Mode::Main, args("ownerId", "discard"), &retire);
}

}  // namespace vexlo::nle::reels
