/*
 * Turns a window, a document's JSON and a path into a session number, an identity and a canonical
 * path, then asks the registry to admit, register or open a write for them. The functions that
 * take a document go through prepare, which stops at the first refusal. Nothing is remembered
 * here: sessions, admissions and write guards come from the registry passed in, and the window's
 * key string ties repeated calls to one session. The callers differ in whether they admit or
 * register the document before they ask for a write.
 */
#include "vexlo/nle/saving/document_sessions.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include "vexlo/core/io_error.h"

namespace vexlo::nle::saving {
namespace {

Result<std::filesystem::path> canonical_of(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result itself, so it must be copied into a path and
  // then released with free. errno is read at once, before another call can change it.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return refuse(io::errno_text(errno));
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

}  // namespace

Result<DocumentIdentity> read_nle_document_identity(const json::Value& document) {
  if (!document.is_object()) return refuse("Invalid NLE identity");
  auto id = document.find("id");
  // An empty string id passes here, whereas read_nle_update_identity refuses one.
  if (id == document.end() || !id->is_string()) return refuse("Invalid NLE identity");
  return DocumentIdentity{id->get<std::string>(), kNleDocumentClass};
}

// Accepts a path whose last component does not exist yet, as for a first save. An existing path is
// resolved whole; otherwise only the parent is resolved and the name is put back. If /a links to
// /x and /a/new is missing, the result is /x/new.
Result<std::filesystem::path> split_nle_document_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return canonical_of(path);
  }
  // A trailing slash leaves no filename, so it is dropped first: a missing /a/b/ becomes /a/b,
  // with parent /a and name b.
  const std::filesystem::path trimmed = path.has_filename() ? path : path.parent_path();
  std::filesystem::path parent = trimmed.parent_path();
  // A bare relative name that does not exist has an empty parent and is refused here, not resolved
  // against the working directory.
  if (parent.empty() || trimmed == parent) return refuse("Invalid NLE parent");
  VX_ASSIGN_OR_RETURN(const std::filesystem::path canonical_parent, canonical_of(parent));
  const std::filesystem::path name = trimmed.filename();
  // A dot name appended to the canonical parent would make the result non-canonical again.
  if (name.empty() || name == ".." || name == ".") return refuse("Invalid NLE filename");
  return canonical_parent / name;
}

Result<std::uint64_t> resolve_window_document_session(DocumentSessionRegistry& registry,
                                                          const SessionWindow& window) {
  // The handle is the last part of the key: label main with handle 7 gives nle:main:7. An empty
  // handle would give the bare prefix, which does not tell one window from another of the same
  // label.
  if (window.handle.empty()) return refuse("NLE_WINDOW_UNAVAILABLE");
  // A new session holds no admission: the window's opening grants it
  // (reset_window_document_session), and the window's destruction removes
  // the session (forget_window_document_sessions).
  VX_ASSIGN_OR_RETURN(DocumentSessionRegistry::Opened opened,
                      registry.open_window_session("nle:" + window.label + ":" + window.handle));
  return opened.session;
}

namespace {

struct Prepared {
  std::uint64_t session = 0;
  DocumentIdentity identity;
  std::filesystem::path path;
};

// The session is resolved first, so a bad document or path is refused only after the window's
// session has been opened.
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
  // Admission comes before the write request, and its refusal ends the call. If the write is then
  // refused, the admission is not undone here.
  VX_TRY(registry.admit_session_document(p.session, p.identity, p.path));
  return registry.begin_document_write(p.session, p.identity, p.path);
}

// Differs from mount_document_session in that it never admits the document, so the write depends
// on what the registry already holds for the session.
Result<DocumentWriteGuard> bind_document_session_snapshot(DocumentSessionRegistry& registry,
                                                              const SessionWindow& window, const json::Value& document,
                                                              const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  return registry.begin_document_write(p.session, p.identity, p.path);
}

// The closing colon ends the label: main matches nle:main:7 but not nle:main2:7.
void forget_window_document_sessions(DocumentSessionRegistry& registry, std::string_view label) {
  // No key is empty, so none is kept.
  registry.close_sessions_with_prefix_except("nle:" + std::string(label) + ":", "");
}

// Reports nothing to the caller. With an empty handle no session is resolved, and no admission is
// granted.
void reset_window_document_session(DocumentSessionRegistry& registry, const SessionWindow& window) {
  auto session = resolve_window_document_session(registry, window);
  if (session.ok()) (void)registry.grant_session_admission(*session);
}

Result<DocumentWriteGuard> register_created_document_session(DocumentSessionRegistry& registry,
                                                                 const SessionWindow& window,
                                                                 const json::Value& document,
                                                                 const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  // A document the registry already accepts needs no further step. The refusal is dropped here,
  // because the steps below may clear its cause.
  if (auto guard = registry.begin_document_write(p.session, p.identity, p.path); guard.ok()) return guard;
  // Registration is tried only when admission fails, and only the registration error reaches the
  // caller.
  if (!registry.admit_session_document(p.session, p.identity, p.path).ok())
    VX_TRY(registry.register_session_document(p.session, p.identity, p.path));
  return registry.begin_document_write(p.session, p.identity, p.path);
}

// The path is passed on as given, without split_nle_document_path, so the caller must already have
// its canonical form.
Status bind_created_session_path(DocumentSessionRegistry& registry, DocumentWriteGuard& guard,
                                     const std::filesystem::path& canonical) {
  return registry.record_saved_document_path(guard, canonical);
}

Status check_document_session(DocumentSessionRegistry& registry, const SessionWindow& window,
                                  const json::Value& document, const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(Prepared p, prepare(registry, window, document, path));
  return registry.register_session_document(p.session, p.identity, p.path);
}

}  // namespace vexlo::nle::saving
