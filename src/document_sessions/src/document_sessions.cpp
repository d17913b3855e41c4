/*
 * Tracks, under one mutex, which session holds which documents and which paths are being written.
 * Documents join a session through a one-time admission or by direct registration; a write then
 * needs a matching, idle document at the same path and yields a guard. Until it is destroyed, the
 * guard keeps the document busy and its path claimed against all sessions of the registry. A
 * document without a path claims its target during the write and has its path recorded after the
 * save.
 */
#include <algorithm>
#include "vexlo/document_sessions/document_sessions.h"

#include <limits>

#include "vexlo/update_safety/identities.h"

namespace vexlo::document_sessions {
namespace {

// A refusal whose code is the whole text its caller receives.
Error refuse(std::string text) { return make_error(std::move(text), {}); }

// Stored paths, claims and lookups all have to go through this key; a raw path compared with one
// of them could miss the same file.
std::string comparable(const std::filesystem::path& path) {
  return update_safety::OwnedResource(path.string(), 0).key();
}

std::optional<std::string> comparable(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return comparable(*path);
}

}  // namespace

DocumentWriteGuard::~DocumentWriteGuard() {
  // A moved-from guard has an empty registry_, so one write ends once. The shared pointer keeps
  // the registry alive until then.
  if (registry_) registry_->end_document_write(*this);
}

Result<DocumentSessionRegistry::Opened> DocumentSessionRegistry::open_window_session(const std::string& key) {
  std::lock_guard lock(mu_);
  // A key that is still open gets its existing id back, with created false.
  if (auto it = sessions_by_key_.find(key); it != sessions_by_key_.end()) return Opened{it->second, false};
  // Checked before the increment, which would wrap to 0 and start handing out used ids.
  if (last_session_id_ == std::numeric_limits<std::uint64_t>::max()) return refuse("REELS_SESSION_EXHAUSTED");
  const std::uint64_t id = ++last_session_id_;
  sessions_by_key_[key] = id;
  sessions_[id] = {};
  return Opened{id, true};
}

Status DocumentSessionRegistry::grant_session_admission(std::uint64_t session) {
  std::lock_guard lock(mu_);
  if (!sessions_.count(session)) return refuse("REELS_SESSION_CLOSED");
  // Admissions form a set, so two grants before a use still admit one document.
  admissions_.insert(session);
  return {};
}

Status DocumentSessionRegistry::admit_session_document(std::uint64_t session, const DocumentIdentity& identity,
                                                           const std::optional<std::filesystem::path>& path) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return refuse("REELS_SESSION_CLOSED");
  // The duplicate check comes before the admission is spent, so a conflict leaves the grant
  // usable. Even an identical document is refused here, unlike in register_session_document.
  for (const auto& doc : it->second)
    if (doc.identity.key == identity.key) return refuse("REELS_DOCUMENT_CONFLICT");
  if (admissions_.erase(session) == 0) return refuse("REELS_DOCUMENT_NOT_ADMITTED");
  it->second.push_back(SessionDocument{identity, comparable(path), false});
  return {};
}

Status DocumentSessionRegistry::register_session_document(std::uint64_t session, const DocumentIdentity& identity,
                                                              const std::optional<std::filesystem::path>& path) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return refuse("REELS_SESSION_CLOSED");
  const auto wanted = comparable(path);
  for (const auto& doc : it->second) {
    if (doc.identity.key != identity.key) continue;
    // Registering the same key, class and path again succeeds without a second entry; the same key
    // with another class or path is a conflict.
    if (doc.identity.document_class == identity.document_class && doc.path == wanted) return {};
    return refuse("REELS_DOCUMENT_CONFLICT");
  }
  it->second.push_back(SessionDocument{identity, wanted, false});
  return {};
}

Result<DocumentWriteGuard> DocumentSessionRegistry::begin_document_write(
    std::uint64_t session, const DocumentIdentity& identity, const std::optional<std::filesystem::path>& path) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return refuse("REELS_DOCUMENT_NOT_ADMITTED");
  SessionDocument* doc = nullptr;
  for (auto& candidate : it->second)
    if (candidate.identity.key == identity.key && candidate.identity.document_class == identity.document_class)
      doc = &candidate;
  if (!doc) return refuse("REELS_DOCUMENT_NOT_ADMITTED");
  // Two absent paths match, so a document that has no file yet is begun without a path.
  if (doc->path != comparable(path)) return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  if (doc->busy) return refuse("REELS_DOCUMENT_BUSY");
  // A claim by any session blocks the write, including one by another document of this session.
  // All refusals come before the first change, so a refused call leaves no state behind.
  if (doc->path) {
    if (path_claims_.count(*doc->path)) return refuse("REELS_DOCUMENT_BUSY");
    path_claims_[*doc->path] = session;
  }
  doc->busy = true;
  // Moving a guard empties its registry_, so a temporary destroyed here does not call
  // end_document_write, which would lock mu_ again and deadlock. shared_from_this needs the
  // registry to be owned by a shared_ptr.
  return DocumentWriteGuard(shared_from_this(), identity, doc->path, session);
}

void DocumentSessionRegistry::end_document_write(const DocumentWriteGuard& guard) {
  std::lock_guard lock(mu_);
  // The claim is released before the session is looked up, so a write that outlives its session
  // still frees the path. The id check leaves a claim held by another session alone.
  if (guard.claimed_) {
    auto claim = path_claims_.find(*guard.claimed_);
    if (claim != path_claims_.end() && claim->second == guard.session_) path_claims_.erase(claim);
  }
  auto it = sessions_.find(guard.session_);
  if (it == sessions_.end()) return;
  for (auto& doc : it->second)
    if (doc.identity.key == guard.identity_.key && doc.identity.document_class == guard.identity_.document_class)
      doc.busy = false;
}

Status DocumentSessionRegistry::record_saved_document_path(DocumentWriteGuard& guard,
                                                              const std::filesystem::path& saved) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(guard.session_);
  if (it == sessions_.end()) return refuse("REELS_SESSION_CLOSED_AFTER_SAVE");
  for (auto& doc : it->second) {
    if (doc.identity.key != guard.identity_.key || doc.identity.document_class != guard.identity_.document_class)
      continue;
    const std::string path = comparable(saved);
    // The first save sets the path; later ones must name the same one. guard.claimed_ is left as
    // it was, so the destructor releases exactly what was claimed.
    if (doc.path && *doc.path != path) return refuse("REELS_DOCUMENT_CONFLICT");
    doc.path = path;
    guard.path_ = path;
    return {};
  }
  return refuse("REELS_SESSION_CLOSED_AFTER_SAVE");
}

std::optional<std::filesystem::path> DocumentSessionRegistry::lookup_session_document_path(
    std::uint64_t session, const DocumentIdentity& identity) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return std::nullopt;
  for (const auto& doc : it->second)
    if (doc.identity.key == identity.key && doc.identity.document_class == identity.document_class && doc.path)
      return std::filesystem::path(*doc.path);
  return std::nullopt;
}

bool DocumentSessionRegistry::session_holds_document_path(std::uint64_t session, const std::filesystem::path& path) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return false;
  const std::string wanted = comparable(path);
  // A document without a path equals no string, so it never matches.
  return std::any_of(it->second.begin(), it->second.end(), [&](const SessionDocument& doc) { return doc.path == wanted; });
}

Status DocumentSessionRegistry::claim_document_path(DocumentWriteGuard& guard,
                                                       const std::filesystem::path& target) {
  const std::string wanted = comparable(target);
  // A guard for a document with a path already holds its claim, so claiming that same path again
  // succeeds at once. The guard's fields are read before mu_ is taken, so one guard must not be
  // used by two threads at a time.
  if (guard.claimed_) {
    if (*guard.claimed_ == wanted) return {};
    return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  }
  if (guard.path_ && *guard.path_ != wanted) return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  std::lock_guard lock(mu_);
  if (!sessions_.count(guard.session_)) return refuse("REELS_SESSION_CLOSED");
  if (path_claims_.count(wanted)) return refuse("REELS_DOCUMENT_BUSY");
  path_claims_[wanted] = guard.session_;
  guard.claimed_ = wanted;
  return {};
}

// Path claims stay in place: a write under way keeps its file until its guard ends, even though
// the session is gone. An unknown id changes nothing.
void DocumentSessionRegistry::close_window_session(std::uint64_t session) {
  std::lock_guard lock(mu_);
  for (auto it = sessions_by_key_.begin(); it != sessions_by_key_.end();)
    it = it->second == session ? sessions_by_key_.erase(it) : std::next(it);
  sessions_.erase(session);
  admissions_.erase(session);
}

void DocumentSessionRegistry::close_sessions_with_prefix_except(const std::string& prefix, const std::string& keep) {
  // Ids are collected first and closed after the lock is released, because close_window_session
  // takes mu_ itself and also erases from the map being walked.
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, id] : sessions_by_key_)
      if (key != keep && key.compare(0, prefix.size(), prefix) == 0) gone.push_back(id);
  }
  for (std::uint64_t id : gone) close_window_session(id);
}

// With the maximum value, the next new key is refused as exhausted; a value below a live id would
// let that id be given out again.
void DocumentSessionRegistry::set_last_session_for_test(std::uint64_t id) {
  std::lock_guard lock(mu_);
  last_session_id_ = id;
}

}  // namespace vexlo::document_sessions
