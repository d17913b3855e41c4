#include <optional>
#include <string>

#include "commands_internal.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/json.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/document_registry.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/image_editor/project_files.h"
#include "vexlo/image_editor/project_package.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/image_editor/window_documents.h"
#include "vexlo/image_editor/image_editor_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/media/media_states.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

Error code_text_error(const std::string& code) { return make_error(code, code); }

Result<fs::path> application_data() {
  auto base = roaming_app_data_dir();
  if (!base.ok()) return editor_text_error(base.error().message);
  return std::move(base).value();
}

// The project filter of both choosers.
constexpr const char* kProjectFilter = "Vexlo project";
constexpr const char* kProjectExtension = "vexlo";

// A path the page names, else the user's choice in the open chooser.
Result<std::string> project_to_open(commands::App&, ImageEditorStates& editor_states, const std::optional<std::string>& path) {
  if (path) return *path;
  auto desktop = editor_states.editor_desktop;
  std::optional<std::string> chosen;
  if (desktop)
    chosen = desktop->choose_open_file(kProjectFilter, kProjectFilter, {kProjectExtension});
  if (!chosen) return editor_text_error("Open cancelled");
  return std::move(*chosen);
}

Result<Reply> open_project(commands::App& app, ImageEditorStates& editor_states, const commands::Window& window, const std::optional<std::string>& named) {
  // A page may name only a project its window was given, by the chooser or
  // a save; any other path is refused before the file is looked at, so the
  // answer tells nothing of whether it exists.
  if (named && !editor_window_given_project(*editor_window_sessions(app, editor_states), window.label, *named))
    return rejection("REELS_DOCUMENT_NOT_ADMITTED");
  VX_ASSIGN_OR_RETURN(std::string path, project_to_open(app, editor_states, named));
  VX_ASSIGN_OR_RETURN(std::string text, read_editor_project_text(path));
  if (auto refused = check_editor_project_text(text)) return rejection(std::move(*refused));
  VX_ASSIGN_OR_RETURN(std::string document_id, validate_editor_project_package(text));
  // Best effort: a window that may not hold documents, or a document tied
  // to another file, still reads the project; its saves are refused later.
  (void)bind_editor_project_path(*editor_window_sessions(app, editor_states), window.label, document_id, path);
  return Reply::json_text(editor_project_file_json(EditorProjectFile{fs::path(path).string(), std::move(text)}));
}

// The managed states of the document protocol; the autosave folder is
// named only when the application data folder can be found.
EditorDocumentServices services(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states) {
  EditorDocumentServices s;
  s.safety = safety_states.update_safety;
  s.inventory = safety_states.window_inventory;
  s.registry = editor_states.editor_documents;
  s.preparation = safety_states.preparation_commands;
  s.sessions = editor_window_sessions(app, editor_states);
  if (auto base = roaming_app_data_dir(); base.ok()) s.application_data = std::move(base).value();
  return s;
}

Result<Reply> reply_of(const Status& status) {
  if (!status.ok()) return rejection(text_of_error(status.error()));
  return Reply::null();
}

// A path the page names, else the user's choice in the save chooser, which
// proposes "project.vexlo".
Result<std::string> project_to_save(commands::App&, ImageEditorStates& editor_states, const std::optional<std::string>& path) {
  if (path) return *path;
  auto desktop = editor_states.editor_desktop;
  std::optional<std::string> chosen;
  if (desktop) chosen = desktop->choose_save_file(kProjectFilter, kProjectExtension, "project.vexlo");
  if (!chosen) return editor_text_error("Save cancelled");
  return std::move(*chosen);
}

Result<Reply> save_project(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string& project_json, const std::optional<std::string>& named) {
  if (auto bound = check_bound_editor_project_save(services(app, safety_states, editor_states), window.label, project_json); !bound.ok())
    return rejection(text_of_error(bound.error()));
  if (auto refused = check_editor_project_text(project_json)) return rejection(std::move(*refused));
  VX_ASSIGN_OR_RETURN(std::string document_id, validate_editor_project_package(project_json));
  std::optional<fs::path> target;
  if (named) {
    // A file the window was not given is never its document's file: refused
    // alike, missing or not, before the path is resolved.
    if (!editor_window_given_project(*editor_window_sessions(app, editor_states), window.label, *named))
      return rejection("REELS_DOCUMENT_PATH_MISMATCH");
    VX_ASSIGN_OR_RETURN(target, resolve_editor_project_path(*named));
  }
  // A document with no file yet goes through the chooser; one tied to a
  // file is saved to that file only. The guard keeps the document and its
  // file to this save until the command ends.
  const auto sessions = editor_window_sessions(app, editor_states);
  auto guard = guarded_editor_project_write(*sessions, window.label, document_id, kProjectKeyKind, target);
  if (!guard.ok()) return rejection(guard.error().code);
  auto safety = safety_states.update_safety;
  if (!safety) return rejection("Editor update safety state is unavailable");
  // The chooser waits for the user on the main loop, so this command runs
  // off it.
  EditorSaveDestination destination;
  destination.choose = [&]() -> Result<fs::path> {
    if (target) return *target;
    VX_ASSIGN_OR_RETURN(std::string chosen, project_to_save(app, editor_states, std::nullopt));
    return fs::path(chosen);
  };
  destination.reserve = [&](const fs::path& resolved) -> Status {
    if (auto reserved = sessions->registry->claim_document_path(*guard, resolved); !reserved.ok())
      return code_text_error(reserved.error().code);
    return {};
  };
  VX_ASSIGN_OR_RETURN(fs::path written, save_editor_project_as(*safety, kSaveAsLeaseLabel, destination, project_json));
  VX_ASSIGN_OR_RETURN(fs::path canonical, resolve_editor_project_path(written));
  if (auto recorded = sessions->registry->record_saved_document_path(*guard, canonical); !recorded.ok())
    return rejection(recorded.error().code);
  return Reply::json_text(json::quote(canonical.string()));
}

// The page autosaves through the bound document save of the update
// protocol; this command never writes.
Result<Reply> refuse_unbound_autosave(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string&,
                                      const std::string&) {
  return reply_of(refuse_unbound_editor_autosave(services(app, safety_states, editor_states), window.label));
}

Result<Reply> update_mount(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string& document_id,
                           std::uint64_t revision, const std::string& project_json) {
  auto owner = mount_editor_document(services(app, safety_states, editor_states), window.label, document_id, revision, project_json);
  if (!owner.ok()) return rejection(text_of_error(owner.error()));
  return Reply::json_text(json::quote(*owner));
}

Result<Reply> update_changed(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string& owner_id,
                             std::uint64_t revision, const std::string& project_json) {
  return reply_of(editor_document_changed(services(app, safety_states, editor_states), window.label, owner_id, revision, project_json));
}

Result<Reply> update_save(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string& owner_id,
                          std::uint64_t revision, const std::string& project_json) {
  return reply_of(save_editor_document(services(app, safety_states, editor_states), window.label, owner_id, revision, project_json));
}

Result<Reply> update_prepare(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string& owner_id,
                             const std::string& operation_id, std::uint64_t revision,
                             const std::string& project_json) {
  return reply_of(
      prepare_editor_document(services(app, safety_states, editor_states), window.label, owner_id, operation_id, revision, project_json));
}

Result<Reply> update_retire(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window, const std::string& owner_id) {
  return reply_of(retire_editor_document(services(app, safety_states, editor_states), window.label, owner_id));
}

Result<Reply> update_capabilities(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window) {
  if (auto ok = check_editor_update_capabilities(services(app, safety_states, editor_states), window.label); !ok.ok())
    return rejection(text_of_error(ok.error()));
  return Reply::json_text(R"({"version":1,"snapshotBinding":true})");
}

Result<Reply> clear_autosave(const std::string& document_id) {
  VX_ASSIGN_OR_RETURN(fs::path base, application_data());
  VX_TRY(clear_editor_autosave(base, document_id));
  return Reply::null();
}

Result<Reply> recover_autosave(const std::string& document_id) {
  VX_ASSIGN_OR_RETURN(fs::path base, application_data());
  VX_ASSIGN_OR_RETURN(std::optional<std::string> text, recover_editor_autosave(base, document_id));
  return text ? Reply::json_text(json::quote(*text)) : Reply::null();
}

Result<Reply> recover_latest_autosave() {
  VX_ASSIGN_OR_RETURN(fs::path base, application_data());
  VX_ASSIGN_OR_RETURN(std::optional<EditorProjectFile> file, recover_latest_editor_autosave(base));
  return file ? Reply::json_text(editor_project_file_json(*file)) : Reply::null();
}

}  // namespace

void manage_image_editor_states(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states) {
  editor_states.editor_documents = std::make_shared<EditorDocumentRegistry>();
  editor_states.editor_desktop = platform_editor_desktop(app);
  editor_states.editor_window_sessions = new_editor_window_sessions(app);
  load_editor_user_library(app, safety_states, editor_states);
}

void register_image_editor_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states) {
  auto rows = table.with(settings_states, media_states, safety_states, editor_states);
  rows.add("open_editor_v2_project", Mode::Blocking, args("path"), &open_project);
  rows.add("save_editor_v2_project", Mode::Blocking, args("projectJson", "path"), &save_project);
  rows.add("autosave_editor_v2_project", Mode::Main, args("documentId", "projectJson"), &refuse_unbound_autosave);
  // The autosave files are written, removed and read off the main loop, on
  // one queue, so a read sent after a save or a removal sees it.
  constexpr const char* kAutosaveQueue = "image-editor-autosave";
  rows.add("clear_editor_v2_autosave", Mode::Blocking, args("documentId"), &clear_autosave).in_order(kAutosaveQueue);
  rows.add("recover_editor_v2_project", Mode::Blocking, args("documentId"), &recover_autosave).in_order(kAutosaveQueue);
  rows.add("recover_latest_editor_v2_project", Mode::Blocking, args(), &recover_latest_autosave)
      .in_order(kAutosaveQueue);
  rows.add("editor_v2_update_mount", Mode::Main, args("documentId", "revision", "projectJson"), &update_mount);
  rows.add("editor_v2_update_changed", Mode::Main, args("ownerId", "revision", "projectJson"), &update_changed);
  rows.add("editor_v2_update_save", Mode::Blocking, args("ownerId", "revision", "projectJson"), &update_save)
      .in_order(kAutosaveQueue);
  rows.add("editor_v2_update_prepare", Mode::Main, args("ownerId", "operationId", "revision", "projectJson"),
            &update_prepare);
  rows.add("editor_v2_update_retire", Mode::Main, args("ownerId"), &update_retire);
  rows.add("editor_v2_update_capabilities", Mode::Main, args(), &update_capabilities);
  register_png_commands(table, editor_states);
  register_library_commands(table, editor_states);
  register_font_commands(table, safety_states);
  register_asset_commands(table, settings_states, media_states, safety_states, editor_states);
}

}  // namespace vexlo::image_editor
