/*
 * Ties windows to document sessions, derives a document's identity from its JSON, and turns
 * package paths into canonical ones. A session is keyed by window label and native handle
 * together, so a new window under an old label gets a new session and the earlier ones are closed.
 * claim_reels_package_for_window joins these parts: it resolves the package, reads the stored
 * document and starts a guarded write for the window's session.
 */
#include "vexlo/nle/reels/reels_sessions.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>

#include "vexlo/core/io_error.h"
#include "vexlo/nle/reels/project_document.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::DocumentIdentity;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::refuse;

namespace {

constexpr std::string_view kReelsClassPrefix = "reels-working:";

}  // namespace

// Both ids must be present as text; an empty text is accepted here.
Result<ReelsIdentity> reels_project_identity(const json::Value& project) {
  if (!project.is_object() || !project.contains("id") || !project["id"].is_string())
    return refuse("Invalid project identity");
  auto working = project.find("working");
  if (working == project.end() || !working->is_object() || !working->contains("id") ||
      !(*working)["id"].is_string())
    return refuse("Invalid working identity");
  return ReelsIdentity{project["id"].get<std::string>(), (*working)["id"].get<std::string>()};
}

// The prefix marks the working id as a Reels one: project p1 with working id w1 becomes p1 and
// "reels-working:w1".
DocumentIdentity session_identity(const ReelsIdentity& identity) {
  return DocumentIdentity{identity.project_id, std::string(kReelsClassPrefix) + identity.working_id};
}

std::string reels_window_key(std::string_view label, std::uint64_t handle) {
  // A 64-bit handle needs at most 16 hex digits; with "0x" and the closing zero that is 19
  // characters, so 24 are enough. Label editor with handle 255 gives "editor:0xff".
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(handle));
  return std::string(label) + ":" + hex;
}

Result<std::uint64_t> window_reels_session(const ReelsServices& s, std::string_view label) {
  if (!s.sessions) return refuse("REELS_SESSION_UNKNOWN");
  const std::optional<std::uint64_t> handle = s.native_handle(label);
  if (!handle) return refuse("REELS_WINDOW_UNAVAILABLE");
  const std::string key = reels_window_key(label, *handle);
  VX_ASSIGN_OR_RETURN(DocumentSessionRegistry::Opened opened, s.sessions->open_window_session(key));
  // Runs only for a new session. The colon belongs to the prefix, so closing old sessions of
  // "main" leaves those of "main2" alone.
  if (opened.created) s.sessions->close_sessions_with_prefix_except(std::string(label) + ":", key);
  return opened.session;
}

Result<std::filesystem::path> canonical_existing(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result, which has to be given back with free. It
  // fails if any part of the path is missing.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return refuse(io::errno_text(errno));
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

Result<std::filesystem::path> canonical_package_path(const std::filesystem::path& path) {
  // A trailing slash leaves no filename, so /a/b/ is first cut to /a/b. Only /a is then resolved,
  // so b may be missing, and a link at b is not followed.
  const std::filesystem::path trimmed = path.has_filename() ? path : path.parent_path();
  const std::filesystem::path parent = trimmed.parent_path();
  // A bare name has an empty parent, and the root is its own parent; neither can hold a package.
  if (parent.empty() || parent == trimmed) return refuse("Invalid project parent");
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_existing(parent));
  const std::filesystem::path name = trimmed.filename();
  if (name.empty() || name == "." || name == "..") return refuse("Invalid project filename");
  return canonical / name;
}

Result<DocumentWriteGuard> claim_reels_package_for_window(const ReelsServices& s, std::string_view label,
                                                              const std::filesystem::path& package) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_existing(package));
  // The identity comes from the document on disk, not from the caller, so the guard is for the
  // project actually stored there. The caller keeps the returned guard for as long as it writes.
  VX_ASSIGN_OR_RETURN(std::optional<json::Value> document, read_reels_project(canonical));
  if (!document) return refuse("REELS_PROJECT_REQUIRED");
  VX_ASSIGN_OR_RETURN(std::uint64_t session, window_reels_session(s, label));
  VX_ASSIGN_OR_RETURN(ReelsIdentity identity, reels_project_identity(*document));
  return s.sessions->begin_document_write(session, session_identity(identity), canonical);
}

}  // namespace vexlo::nle::reels
