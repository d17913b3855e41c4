#pragma once
// The video editor's use of the document sessions: opening or creating a
// package registers its document in the calling window's session (keyed
// "nle:<label>:<handle>"), and every later write for that window first
// proves the document is the session's, at the path it was opened from, and
// takes a short write guard on it.

#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/document_sessions/document_sessions.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

using vexlo::document_sessions::DocumentIdentity;
using vexlo::document_sessions::DocumentSessionRegistry;
using vexlo::document_sessions::DocumentWriteGuard;

inline constexpr const char* kNleDocumentClass = "standard-nle-document";

// The window an editor operation runs for: its label and a text that
// differs between instances of that label alive at the same time.
struct SessionWindow {
  std::string label;
  std::string handle;
};

// "Invalid NLE identity" unless "id" is text.
Result<DocumentIdentity> read_nle_document_identity(const json::Value& document);
// The canonical path, or the canonical parent joined with the name;
// "Invalid NLE parent", "Invalid NLE filename", or the system's text.
Result<std::filesystem::path> split_nle_document_path(const std::filesystem::path& path);

// The session of this window instance, opened empty when it has none.
Result<std::uint64_t> resolve_window_document_session(DocumentSessionRegistry& registry,
                                                          const SessionWindow& window);
Result<DocumentWriteGuard> mount_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                                      const json::Value& document, const std::filesystem::path& path);
Result<DocumentWriteGuard> bind_document_session_snapshot(DocumentSessionRegistry& registry,
                                                              const SessionWindow& window, const json::Value& document,
                                                              const std::filesystem::path& path);
// The window opened on a page without a project: its session (opened when
// needed) takes one admission, for one document that has no package yet.
// Failures are the opening's own concern and are dropped.
void reset_window_document_session(DocumentSessionRegistry& registry, const SessionWindow& window);
// The window with this label was destroyed: its session, documents and
// admission go with it.
void forget_window_document_sessions(DocumentSessionRegistry& registry, std::string_view label);
Result<DocumentWriteGuard> register_created_document_session(DocumentSessionRegistry& registry,
                                                                 const SessionWindow& window,
                                                                 const json::Value& document,
                                                                 const std::filesystem::path& path);
// The canonical path of a package just created, recorded in the session
// register_created_document_session gave the guard of.
Status bind_created_session_path(DocumentSessionRegistry& registry, DocumentWriteGuard& guard,
                                     const std::filesystem::path& canonical);
Status check_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                  const json::Value& document, const std::filesystem::path& path);

}  // namespace vexlo::nle::saving
