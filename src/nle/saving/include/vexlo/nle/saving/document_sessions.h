#pragma once
// Document sessions tie the documents a window edits to that very window
// instance: opening or creating a package registers its document in the
// calling window's session, and every later write for that window first
// proves the document is the session's, at the path it was opened from, and
// takes a short write guard on it, so two windows never write one document
// or one file at the same time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

struct DocumentIdentity {
  std::string key;
  std::string document_class;
};

class DocumentSessionRegistry;

// The write guard of one document; releasing it (destruction) ends the write.
class DocumentWriteGuard {
 public:
  DocumentWriteGuard(DocumentWriteGuard&& o) noexcept
      : registry_(std::move(o.registry_)), identity_(std::move(o.identity_)), claimed_(std::move(o.claimed_)),
        session_(o.session_) {}
  DocumentWriteGuard& operator=(DocumentWriteGuard&&) = delete;
  ~DocumentWriteGuard();

 private:
  friend class DocumentSessionRegistry;
  DocumentWriteGuard(std::shared_ptr<DocumentSessionRegistry> registry, DocumentIdentity identity,
                     std::optional<std::string> claimed, std::uint64_t session)
      : registry_(std::move(registry)), identity_(std::move(identity)), claimed_(std::move(claimed)),
        session_(session) {}
  std::shared_ptr<DocumentSessionRegistry> registry_;
  DocumentIdentity identity_;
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
  void close_window_session(std::uint64_t session);
  // Claims the folder the guarded document is about to be written to:
  // "REELS_DOCUMENT_PATH_MISMATCH" when the guard claims another,
  // "REELS_SESSION_CLOSED", "REELS_DOCUMENT_BUSY" when any session holds it.
  Status claim_document_path(DocumentWriteGuard& guard, const std::filesystem::path& target);
  // Records where the guarded document was written: "REELS_SESSION_CLOSED_AFTER_SAVE"
  // when its window's session or the document is gone meanwhile,
  // "REELS_DOCUMENT_CONFLICT" when the document has another path.
  Status record_saved_document_path(const DocumentWriteGuard& guard, const std::filesystem::path& saved);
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

// ---- The editor's use of its registry -----------------------------------------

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

// A new window instance's session is opened with one admission: the page
// it shows may bring one document that has no package yet.
Result<std::uint64_t> resolve_window_document_session(DocumentSessionRegistry& registry,
                                                          const SessionWindow& window);
Result<DocumentWriteGuard> mount_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                                      const json::Value& document, const std::filesystem::path& path);
Result<DocumentWriteGuard> bind_document_session_snapshot(DocumentSessionRegistry& registry,
                                                              const SessionWindow& window, const json::Value& document,
                                                              const std::filesystem::path& path);
void reset_window_document_session(DocumentSessionRegistry& registry, const SessionWindow& window);
// Unbinds every document of every instance of the window label: its next
// operation starts a fresh session.
void clear_window_document_sessions(DocumentSessionRegistry& registry, std::string_view label);
Result<DocumentWriteGuard> register_created_document_session(DocumentSessionRegistry& registry,
                                                                 const SessionWindow& window,
                                                                 const json::Value& document,
                                                                 const std::filesystem::path& path);
// The canonical path of a package just created, recorded in the session
// register_created_document_session gave the guard of.
Status bind_created_session_path(DocumentSessionRegistry& registry, const DocumentWriteGuard& guard,
                                     const std::filesystem::path& canonical);
Status check_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                  const json::Value& document, const std::filesystem::path& path);

}  // namespace vexlo::nle::saving
