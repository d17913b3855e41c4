#include "vexlo/image_editor/document_registry.h"

#include <system_error>

#include "vexlo/core/io_error.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/project_files.h"
#include "vexlo/image_editor/project_package.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/update_safety/preparation_texts.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;
namespace stdfs = std::filesystem;
using Entry = EditorDocumentRegistry::Entry;

constexpr const char* kNotConfigured = "EDITOR_DOCUMENT_NOT_CONFIGURED";
constexpr const char* kUntracked = "EDITOR_WINDOW_UNTRACKED";
constexpr const char* kNotMounted = "EDITOR_DOCUMENT_NOT_MOUNTED";
constexpr const char* kStaleOwner = "EDITOR_DOCUMENT_STALE_OWNER";

Result<us::WindowIdentity> tracking_record(const EditorDocumentServices& s, std::string_view label) {
  if (!s.inventory) return fail(kNotConfigured);
  auto window = s.inventory->find(label);
  if (!window) return fail(kUntracked);
  return std::move(*window);
}

bool is_current(const Entry& entry, const us::WindowIdentity& window) {
  return !entry.retired && entry.window == window;
}

// Runs `step` on the window's entry under the registry lock once the entry
// is the window's (same identity and generation), not retired (unless
// `ignore_retired`) and has this owner id.
template <class R, class F>
R with_owner_entry(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                   bool ignore_retired, F&& step) {
  VX_ASSIGN_OR_RETURN(auto window, tracking_record(s, label));
  if (!s.registry) return fail(kNotConfigured);
  std::lock_guard lock(s.registry->mutex());
  auto& entries = s.registry->entries();
  auto it = entries.find(std::string(label));
  if (it == entries.end()) return fail(kNotMounted);
  Entry& entry = it->second;
  if (!(entry.window == window) || (entry.retired && !ignore_retired) || entry.owner_id != owner_id)
    return fail(kStaleOwner);
  return step(entry);
}

// The session of the window's current entry with this owner id; the
// registry lock is released before the session works.
Result<std::shared_ptr<EditorDocumentSession>> resolve_owner(const EditorDocumentServices& s,
                                                             std::string_view label, std::string_view owner_id) {
  return with_owner_entry<Result<std::shared_ptr<EditorDocumentSession>>>(
      s, label, owner_id, false, [](Entry& entry) { return entry.session; });
}

// Records a new committed revision of a mounted document.
Status commit_revision(Entry& entry, std::uint64_t revision, std::string_view project_json) {
  if (auto recorded = entry.session->record_revision(revision, project_json); !recorded.ok()) return recorded;
  entry.last_snapshot = std::make_shared<const std::string>(project_json);
  return {};
}

// The autosave file of the document, its folder made.
Result<stdfs::path> prepared_autosave_path(const EditorDocumentServices& s, std::string_view document_id) {
  auto path = editor_autosave_path(s.application_data, document_id);
  if (!path.ok()) return fail_text(path.error().message);
  if (path->parent_path().empty()) return fail(kEditorParentMissing);
  std::error_code ec;
  stdfs::create_directories(path->parent_path(), ec);
  if (ec) return fail_text(io::errno_text(ec.value()));
  return std::move(path).value();
}

// The settings window and a capture overlay hold the image-editor document
// role only while a document is open in them, so a window without one never
// keeps an update waiting for an owner.
constexpr std::uint8_t kEditorRole = static_cast<std::uint8_t>(us::DocumentRole::Editor);
bool role_follows_document(std::string_view label) { return is_editor_window(label); }

void set_document_role(const EditorDocumentServices& s, std::string_view label, const us::WindowIdentity& window,
                      bool holds_document) {
  if (!role_follows_document(label) || !s.safety) return;
  std::vector<std::uint8_t> roles;
  if (holds_document) roles.push_back(kEditorRole);
  (void)s.safety->set_window_roles(window, roles);
}

}  // namespace

Result<std::string> mount_editor_document(const EditorDocumentServices& s, std::string_view label,
                                          std::string_view document_id, std::uint64_t revision,
                                          std::string_view project_json) {
  auto id = validate_editor_project_package(project_json);
  if (!id.ok()) return fail(id.error().code);
  if (*id != document_id) return fail("EDITOR_DOCUMENT_ID_MISMATCH");
  VX_ASSIGN_OR_RETURN(auto window, tracking_record(s, label));
  if (!s.registry) return fail(kNotConfigured);
  std::lock_guard lock(s.registry->mutex());
  auto& entries = s.registry->entries();
  auto it = entries.find(std::string(label));
  const bool current = it != entries.end() && is_current(it->second, window);
  if (current && it->second.document_id == document_id) {
    VX_TRY(commit_revision(it->second, revision, project_json));
    return it->second.owner_id;
  }
  if (!s.sessions) return fail(kNotConfigured);
  if (auto bound = bind_editor_window_documents(*s.sessions, label, document_id); !bound.ok())
    return fail(bound.error().code);
  if (current) {
    // Another document of this window: it goes only once it is saved.
    VX_TRY(it->second.session->retire());
    it->second.retired = true;
    set_document_role(s, label, window, false);
  }
  VX_ASSIGN_OR_RETURN(auto path, prepared_autosave_path(s, document_id));
  if (auto parts = runtime::split_destination_path(path.string()); !parts.ok()) return fail_text(parts.error().message);
  if (!s.safety) return fail(kNotConfigured);
  set_document_role(s, label, window, true);
  auto session = EditorDocumentSession::mount(*s.safety, window, document_id, path, revision, project_json);
  if (!session.ok()) {
    set_document_role(s, label, window, false);
    return std::move(session).error();
  }
  Entry entry{std::string(document_id),
              window,
              std::move(session).value(),
              {},
              std::make_shared<const std::string>(project_json),
              false};
  entry.owner_id = std::to_string(entry.session->owner().id);
  std::string owner_id = entry.owner_id;
  entries.insert_or_assign(std::string(label), std::move(entry));
  return owner_id;
}

Status editor_document_changed(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                               std::uint64_t revision, std::string_view project_json) {
  return with_owner_entry<Status>(s, label, owner_id, false,
                                  [&](Entry& entry) { return commit_revision(entry, revision, project_json); });
}

Status save_editor_document(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                            std::uint64_t revision, std::string_view project_json) {
  VX_ASSIGN_OR_RETURN(auto session, resolve_owner(s, label, owner_id));
  return (session)->admit_autosave(revision, project_json, std::nullopt);
}

Status prepare_editor_document(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                               std::string_view operation_id, std::uint64_t revision,
                               std::string_view project_json) {
  // Only fixed words and a well-formed operation id reach the log, never
  // the page's own text.
  runtime::record_diagnostic_event("updater", "command-received",
                                   us::describe_acknowledgement("editor_prepare", label, "received", operation_id));
  auto outcome = [&]() -> Status {
    VX_ASSIGN_OR_RETURN(auto session, resolve_owner(s, label, owner_id));
    if (!s.preparation || !s.safety) return fail(kNotConfigured);
    // The participant with this owner, operation and revision, not merely
    // the window's first: a page answering an older request is stale.
    auto request = s.preparation->editor_prepare_participant(label, owner_id, operation_id, revision);
    if (!request.ok()) return fail(request.error().code);
    if (!(request->owner == (session)->owner())) return fail("EDITOR_DOCUMENT_WRONG_OWNER");
    VX_ASSIGN_OR_RETURN(auto window, tracking_record(s, label));
    const us::SaveWitness witness{request->owner, request->operation, revision};
    const auto caller = us::CallerIdentity::window(window);
    auto saved = (session)->admit_autosave(revision, project_json, witness);
    // Readiness is the page's to acknowledge (`update_preparation_ack`)
    // once every document it holds is saved; acknowledging here as well
    // would make that acknowledgement a second one, which the core refuses
    // and turns into an abort.
    if (!saved.ok()) (void)s.safety->report_owner_save_failure(caller, witness);
    return saved;
  }();
  runtime::record_diagnostic_event(
      "updater", "command-result",
      us::describe_acknowledgement("editor_prepare", label, outcome.ok() ? "accepted" : "denied", operation_id));
  return outcome;
}

Status retire_editor_document(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id) {
  // The retired flag is not consulted: retiring twice asks the session twice.
  return with_owner_entry<Status>(s, label, owner_id, true, [&](Entry& entry) -> Status {
    if (auto retired = entry.session->retire(); !retired.ok()) return retired;
    entry.retired = true;
    set_document_role(s, label, entry.window, false);
    return {};
  });
}

Status check_editor_update_capabilities(const EditorDocumentServices& s, std::string_view label) {
  VX_TRY(tracking_record(s, label));
  if (!s.registry) return fail(kNotConfigured);
  return {};
}

Status refuse_unbound_editor_autosave(const EditorDocumentServices& s, std::string_view label) {
  VX_TRY(tracking_record(s, label));
  return fail(s.registry ? "EDITOR_USE_BOUND_DOCUMENT_SAVE" : kNotConfigured);
}

Status check_bound_editor_project_save(const EditorDocumentServices& s, std::string_view label,
                                       std::string_view project_json) {
  VX_ASSIGN_OR_RETURN(auto window, tracking_record(s, label));
  if (!s.registry) return fail(kNotConfigured);
  std::lock_guard lock(s.registry->mutex());
  auto& entries = s.registry->entries();
  auto it = entries.find(std::string(label));
  if (it == entries.end() || !(it->second.window == window)) return fail(kNotMounted);
  if (it->second.retired) return fail(kStaleOwner);
  return it->second.session->confirm_saved(project_json);
}

}  // namespace vexlo::image_editor
