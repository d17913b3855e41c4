#include "vexlo/image_editor/window_documents.h"

#include <cstdio>

#include "vexlo/image_editor/project_files.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using document_sessions::DocumentIdentity;
using document_sessions::DocumentSessionRegistry;
using document_sessions::DocumentWriteGuard;

// A refusal whose code is the whole text the page receives, as the video
// editor's sessions refuse.
Error session_refusal(std::string text) { return make_error(std::move(text), {}); }

std::string session_prefix(std::string_view label) { return "editor:" + std::string(label) + ":"; }

// Registers the entry without a file unless it already records one.
Status register_entry(DocumentSessionRegistry& registry, std::uint64_t session,
                          const DocumentIdentity& key) {
  if (registry.lookup_session_document_path(session, key)) return {};
  return registry.register_session_document(session, key, std::nullopt);
}

// Both entries of the document in a session already resolved, so a caller
// that goes on to use the session asks for the window's handle only once.
Status register_entries(DocumentSessionRegistry& registry, std::uint64_t session,
                            std::string_view document_id) {
  VX_TRY(register_entry(registry, session, editor_document_key(kAutosaveKeyKind, document_id)));
  return register_entry(registry, session, editor_document_key(kProjectKeyKind, document_id));
}

}  // namespace

bool is_editor_window(std::string_view label) { return label == "main" || label.rfind("overlay-", 0) == 0; }

std::string editor_window_session_key(std::string_view label, std::uint64_t handle) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(handle));
  return session_prefix(label) + hex;
}

DocumentIdentity editor_document_key(std::string_view kind, std::string_view document_id) {
  return DocumentIdentity{std::string(kind) + ":" + std::string(document_id), std::string(document_id)};
}

Result<std::uint64_t> resolve_editor_window_session(const EditorWindowSessions& s, std::string_view label) {
  if (!is_editor_window(label)) return session_refusal("EDITOR_WINDOW_WRONG_CALLER");
  const std::optional<std::uint64_t> handle = s.native_handle(label);
  if (!handle) return session_refusal("EDITOR_WINDOW_UNAVAILABLE");
  // A window created again has a new handle, so a new session; the old
  // one went when that window was destroyed.
  VX_ASSIGN_OR_RETURN(DocumentSessionRegistry::Opened opened,
                      s.registry->open_window_session(editor_window_session_key(label, *handle)));
  return opened.session;
}

Status bind_editor_window_documents(const EditorWindowSessions& s, std::string_view label,
                                        std::string_view document_id) {
  VX_ASSIGN_OR_RETURN(std::uint64_t session, resolve_editor_window_session(s, label));
  return register_entries(*s.registry, session, document_id);
}

Result<DocumentWriteGuard> guarded_editor_project_write(const EditorWindowSessions& s,
                                                                 std::string_view label,
                                                                 std::string_view document_id,
                                                                 std::string_view kind,
                                                                 const std::optional<fs::path>& target) {
  VX_ASSIGN_OR_RETURN(std::uint64_t session, resolve_editor_window_session(s, label));
  const DocumentIdentity key = editor_document_key(kind, document_id);
  if (!s.registry->lookup_session_document_path(session, key)) {
    // A key without a file may not be in the session yet: the probe's guard
    // is released at once, and a refused probe registers both keys.
    if (!s.registry->begin_document_write(session, key, std::nullopt).ok())
      VX_TRY(register_entries(*s.registry, session, document_id));
  }
  return s.registry->begin_document_write(session, key, target);
}

Status bind_editor_project_path(const EditorWindowSessions& s, std::string_view label,
                                    std::string_view document_id, const fs::path& path) {
  VX_ASSIGN_OR_RETURN(std::uint64_t session, resolve_editor_window_session(s, label));
  VX_TRY(register_entries(*s.registry, session, document_id));
  const DocumentIdentity key = editor_document_key(kProjectKeyKind, document_id);
  // The handle expects the file the entry records, if any.
  const std::optional<fs::path> recorded = s.registry->lookup_session_document_path(session, key);
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard handle, s.registry->begin_document_write(session, key, recorded));
  auto resolved = resolve_editor_project_path(path);
  if (!resolved.ok()) return session_refusal(resolved.error().message);
  VX_TRY(s.registry->claim_document_path(handle, *resolved));
  return s.registry->record_saved_document_path(handle, *resolved);
}

bool editor_window_given_project(const EditorWindowSessions& s, std::string_view label, const fs::path& path) {
  auto session = resolve_editor_window_session(s, label);
  if (!session.ok() || path.empty()) return false;
  // The documents' files are recorded link-free; the path named is taken
  // to the same form as far as it exists.
  std::error_code ec;
  const fs::path named = fs::weakly_canonical(path, ec);
  if (ec || !named.is_absolute()) return false;
  return s.registry->session_holds_document_path(*session, named);
}

void forget_editor_window_sessions(const EditorWindowSessions& s, std::string_view label) {
  // No key is empty, so none is kept.
  s.registry->close_sessions_with_prefix_except(session_prefix(label), "");
}

}  // namespace vexlo::image_editor
