#pragma once
// Document sessions tie the documents a window edits to that very window
// instance: opening or creating a document registers it in the calling
// window's session, and every later write for that window first proves the
// document is the session's, at the path it was opened from, and takes a
// short write guard on it, so two windows never write one document or one
// file at the same time. The video editor and the image editor each keep a
// registry of their own; the sessions' keys and document classes are theirs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::document_sessions {

struct DocumentIdentity {
  std::string key;
  std::string document_class;
};

class DocumentSessionRegistry;

// The write guard of one document; releasing it (destruction) ends the write.
class DocumentWriteGuard {
 public:
  DocumentWriteGuard(DocumentWriteGuard&& o) noexcept
      : registry_(std::move(o.registry_)), identity_(std::move(o.identity_)), path_(std::move(o.path_)),
        claimed_(std::move(o.claimed_)), session_(o.session_) {}
  DocumentWriteGuard& operator=(DocumentWriteGuard&&) = delete;
  ~DocumentWriteGuard();

  // Where the guarded document is (comparison form): the path it had when
  // the guard was granted, or the one a save recorded since.
  const std::optional<std::string>& path() const { return path_; }

 private:
  friend class DocumentSessionRegistry;
  DocumentWriteGuard(std::shared_ptr<DocumentSessionRegistry> registry, DocumentIdentity identity,
                     std::optional<std::string> path, std::uint64_t session)
      : registry_(std::move(registry)), identity_(std::move(identity)), path_(path), claimed_(std::move(path)),
        session_(session) {}
  std::shared_ptr<DocumentSessionRegistry> registry_;
  DocumentIdentity identity_;
  std::optional<std::string> path_;
  std::optional<std::string> claimed_;
  std::uint64_t session_ = 0;
};

class DocumentSessionRegistry : public std::enable_shared_from_this<DocumentSessionRegistry> {
 public:
  struct Opened {
    std::uint64_t session = 0;
    bool created = false;
  };
  // "REELS_SESSION_EXHAUSTED".
  Result<Opened> open_window_session(const std::string& key);
  Status grant_session_admission(std::uint64_t session);
  Status admit_session_document(std::uint64_t session, const DocumentIdentity& identity,
                                    const std::optional<std::filesystem::path>& path);
  Status register_session_document(std::uint64_t session, const DocumentIdentity& identity,
                                       const std::optional<std::filesystem::path>& path);
  Result<DocumentWriteGuard> begin_document_write(std::uint64_t session, const DocumentIdentity& identity,
                                                      const std::optional<std::filesystem::path>& path);
  std::optional<std::filesystem::path> lookup_session_document_path(std::uint64_t session,
                                                                    const DocumentIdentity& identity);
  // Whether any document of the session is tied to `path` (compared as the
  // documents' files are).
  bool session_holds_document_path(std::uint64_t session, const std::filesystem::path& path);
  void close_window_session(std::uint64_t session);
  // Claims the folder the guarded document is about to be written to:
  // "REELS_DOCUMENT_PATH_MISMATCH" when the guard claims another or its
  // document is elsewhere, "REELS_SESSION_CLOSED", "REELS_DOCUMENT_BUSY"
  // when any session holds it.
  Status claim_document_path(DocumentWriteGuard& guard, const std::filesystem::path& target);
  // Records where the guarded document was written, in its session and in
  // the guard: "REELS_SESSION_CLOSED_AFTER_SAVE" when its window's session
  // or the document is gone meanwhile, "REELS_DOCUMENT_CONFLICT" when the
  // document has another path.
  Status record_saved_document_path(DocumentWriteGuard& guard, const std::filesystem::path& saved);
  // Sessions of `prefix` (a window label's keys) other than `keep`: the
  // window instances that label named before.
  void close_sessions_with_prefix_except(const std::string& prefix, const std::string& keep);
  void set_last_session_for_test(std::uint64_t id);

 private:
  friend class DocumentWriteGuard;
  struct SessionDocument {
    DocumentIdentity identity;
    std::optional<std::string> path;  // comparison form
    bool busy = false;
  };
  void end_document_write(const DocumentWriteGuard& guard);

  std::mutex mu_;
  std::uint64_t last_session_id_ = 0;
  std::map<std::string, std::uint64_t> sessions_by_key_;
  std::map<std::uint64_t, std::vector<SessionDocument>> sessions_;
  std::map<std::string, std::uint64_t> path_claims_;
  std::set<std::uint64_t> admissions_;
};

}  // namespace vexlo::document_sessions
