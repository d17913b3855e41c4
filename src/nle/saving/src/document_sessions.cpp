#include "vexlo/nle/saving/document_sessions.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "vexlo/core/io_error.h"
#include "vexlo/update_safety/identities.h"

namespace vexlo::nle::saving {
namespace {

std::string comparable(const std::filesystem::path& path) {
  return update_safety::OwnedResource(path.string(), 0).key();
}

std::optional<std::string> comparable(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return comparable(*path);
}

Result<std::filesystem::path> canonical_of(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return refuse(io::errno_text(errno));
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

}  // namespace

DocumentWriteGuard::~DocumentWriteGuard() {
  if (registry_) registry_->end_document_write(*this);
}

Result<DocumentSessionRegistry::Opened> DocumentSessionRegistry::open_window_session(const std::string& key) {
  std::lock_guard lock(mu_);
  if (auto it = sessions_by_key_.find(key); it != sessions_by_key_.end()) return Opened{it->second, false};
  if (last_session_id_ == std::numeric_limits<std::uint64_t>::max()) return refuse("REELS_SESSION_EXHAUSTED");
  const std::uint64_t id = ++last_session_id_;
  sessions_by_key_[key] = id;
  sessions_[id] = {};
  return Opened{id, true};
}

Status DocumentSessionRegistry::grant_session_admission(std::uint64_t session) {
  std::lock_guard lock(mu_);
  if (!sessions_.count(session)) return refuse("REELS_SESSION_CLOSED");
  admissions_.insert(session);
  return {};
}

Status DocumentSessionRegistry::admit_session_document(std::uint64_t session, const DocumentIdentity& identity,
                                                           const std::optional<std::filesystem::path>& path) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return refuse("REELS_SESSION_CLOSED");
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
  if (doc->path != comparable(path)) return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  if (doc->busy) return refuse("REELS_DOCUMENT_BUSY");
  if (doc->path) {
    if (path_claims_.count(*doc->path)) return refuse("REELS_DOCUMENT_BUSY");
    path_claims_[*doc->path] = session;
  }
  doc->busy = true;
  return DocumentWriteGuard(shared_from_this(), identity, doc->path, session);
}

void DocumentSessionRegistry::end_document_write(const DocumentWriteGuard& guard) {
  std::lock_guard lock(mu_);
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

Status DocumentSessionRegistry::record_saved_document_path(const DocumentWriteGuard& guard,
                                                              const std::filesystem::path& saved) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(guard.session_);
  if (it == sessions_.end()) return refuse("REELS_SESSION_CLOSED_AFTER_SAVE");
  for (auto& doc : it->second) {
    if (doc.identity.key != guard.identity_.key || doc.identity.document_class != guard.identity_.document_class)
      continue;
    const std::string path = comparable(saved);
    if (doc.path && *doc.path != path) return refuse("REELS_DOCUMENT_CONFLICT");
    doc.path = path;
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

Status DocumentSessionRegistry::claim_document_path(DocumentWriteGuard& guard,
                                                       const std::filesystem::path& target) {
  const std::string wanted = comparable(target);
  if (guard.claimed_) {
    if (*guard.claimed_ == wanted) return {};
    return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  }
  std::lock_guard lock(mu_);
  if (!sessions_.count(guard.session_)) return refuse("REELS_SESSION_CLOSED");
  if (path_claims_.count(wanted)) return refuse("REELS_DOCUMENT_BUSY");
  path_claims_[wanted] = guard.session_;
  guard.claimed_ = wanted;
  return {};
}

void DocumentSessionRegistry::close_window_session(std::uint64_t session) {
  std::lock_guard lock(mu_);
  for (auto it = sessions_by_key_.begin(); it != sessions_by_key_.end();)
    it = it->second == session ? sessions_by_key_.erase(it) : std::next(it);
  sessions_.erase(session);
  admissions_.erase(session);
}

void DocumentSessionRegistry::close_sessions_with_prefix_except(const std::string& prefix, const std::string& keep) {
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, id] : sessions_by_key_)
      if (key != keep && key.compare(0, prefix.size(), prefix) == 0) gone.push_back(id);
  }
  for (std::uint64_t id : gone) close_window_session(id);
}

void DocumentSessionRegistry::set_last_session_for_test(std::uint64_t id) {
  std::lock_guard lock(mu_);
  last_session_id_ = id;
}

Result<DocumentIdentity> read_nle_document_identity(const json::Value& document) {
  if (!document.is_object()) return refuse("Invalid NLE identity");
  auto id = document.find("id");
  if (id == document.end() || !id->is_string()) return refuse("Invalid NLE identity");
  return DocumentIdentity{id->get<std::string>(), kNleDocumentClass};
}

Result<std::filesystem::path> split_nle_document_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return canonical_of(path);
  }
  const std::filesystem::path trimmed = path.has_filename() ? path : path.parent_path();
  std::filesystem::path parent = trimmed.parent_path();
  if (parent.empty() || trimmed == parent) return refuse("Invalid NLE parent");
  VX_ASSIGN_OR_RETURN(const std::filesystem::path canonical_parent, canonical_of(parent));
  const std::filesystem::path name = trimmed.filename();
  if (name.empty() || name == ".." || name == ".") return refuse("Invalid NLE filename");
  return canonical_parent / name;
}

Result<std::uint64_t> resolve_window_document_session(DocumentSessionRegistry& registry,
                                                          const SessionWindow& window) {
  if (window.handle.empty()) return refuse("NLE_WINDOW_UNAVAILABLE");
  const std::string prefix = "nle:" + window.label + ":";
  const std::string key = prefix + window.handle;
  VX_ASSIGN_OR_RETURN(DocumentSessionRegistry::Opened opened, registry.open_window_session(key));
  if (opened.created) {
    // A label names one live window: the sessions of its earlier instances
    // belong to windows that are gone.
    registry.close_sessions_with_prefix_except(prefix, key);
    (void)registry.grant_session_admission(opened.session);
  }
  return opened.session;
}

namespace {

struct Prepared {
  std::uint64_t session = 0;
  DocumentIdentity identity;
  std::filesystem::path path;
};

Result<Prepared> prepare(DocumentSessionRegistry& registry, const SessionWindow& window,
                             const json::Value& document, const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(std::uint64_t session, resolve_window_document_session(registry, window));
  VX_ASSIGN_OR_RETURN(DocumentIdentity identity, read_nle_document_identity(document));
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, split_nle_document_path(path));
  return Prepared{session, std::move(identity), std::move(canonical)};
}

}  // namespace

Result<DocumentWriteGuard> mount_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                                      const json::Value& document, const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  VX_TRY(registry.admit_session_document(p.session, p.identity, p.path));
  return registry.begin_document_write(p.session, p.identity, p.path);
}

Result<DocumentWriteGuard> bind_document_session_snapshot(DocumentSessionRegistry& registry,
                                                              const SessionWindow& window, const json::Value& document,
                                                              const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  return registry.begin_document_write(p.session, p.identity, p.path);
}

void clear_window_document_sessions(DocumentSessionRegistry& registry, std::string_view label) {
  // No key is empty, so none is kept.
  registry.close_sessions_with_prefix_except("nle:" + std::string(label) + ":", "");
}

void reset_window_document_session(DocumentSessionRegistry& registry, const SessionWindow& window) {
  auto session = resolve_window_document_session(registry, window);
  if (session.ok()) (void)registry.grant_session_admission(*session);
}

Result<DocumentWriteGuard> register_created_document_session(DocumentSessionRegistry& registry,
                                                                 const SessionWindow& window,
                                                                 const json::Value& document,
                                                                 const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  if (auto guard = registry.begin_document_write(p.session, p.identity, p.path); guard.ok()) return guard;
  if (!registry.admit_session_document(p.session, p.identity, p.path).ok())
    VX_TRY(registry.register_session_document(p.session, p.identity, p.path));
  return registry.begin_document_write(p.session, p.identity, p.path);
}

Status bind_created_session_path(DocumentSessionRegistry& registry, const DocumentWriteGuard& guard,
                                     const std::filesystem::path& canonical) {
  return registry.record_saved_document_path(guard, canonical);
}

Status check_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                  const json::Value& document, const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  return registry.register_session_document(p.session, p.identity, p.path);
}

}  // namespace vexlo::nle::saving
