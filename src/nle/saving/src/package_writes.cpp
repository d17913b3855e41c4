#include "vexlo/nle/saving/package_writes.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/recovery_lock.h"
#include "vexlo/nle/saving/write_steps.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::saving {

using vexlo::nle::packages::RecoveryResult;
using vexlo::nle::packages::acquire_project_recovery_lock;
using vexlo::nle::packages::apply_recovery_patches;
using vexlo::nle::packages::checkpoint_file_name;
using vexlo::nle::packages::document_revision;
using vexlo::nle::packages::kCheckpointFolder;
using vexlo::nle::packages::kJournalFile;
using vexlo::nle::packages::kProjectFileName;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::read_nle_document_file;
using vexlo::nle::packages::recover_nle_document;
using vexlo::nle::packages::validate_nle_document;

namespace {

Status from_status(const Status& status) {
  if (status.ok()) return {};
  return refuse(text_of_error(status.error()));
}

Result<std::filesystem::path> normalized_path(const std::string& project_path) {
  auto normalized = normalize_nle_package_path(project_path);
  if (!normalized.ok()) return refuse(normalized.error().message);
  return std::move(normalized).value();
}

Result<std::filesystem::path> canonical_of_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return refuse(io::errno_text(errno));
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

struct BoundWrite {
  std::filesystem::path package;
  OwnerRef owner;
};

// Steps shared by the save and the checkpoint: the document checked, bound
// to the window's session (the guard held by the caller), and its owner.
// The checkpoint (`serialized` given) needs a revision and its bytes before
// the package is resolved, so a document too large to store is refused as
// such whatever the package's state.
Result<BoundWrite> bind_page_write(const NleSavingServices& s, std::string_view label,
                                       const std::string& project_path, const json::Value& document,
                                       std::optional<DocumentWriteGuard>& guard, std::string* serialized) {
  VX_TRY(from_status(validate_nle_document(document)));
  VX_ASSIGN_OR_RETURN(std::filesystem::path normalized, normalized_path(project_path));
  if (!s.sessions) return refuse(kNotConfigured);
  VX_ASSIGN_OR_RETURN(SessionWindow window, session_window(s, label));
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard bound, bind_document_session_snapshot(*s.sessions, window, document, normalized));
  guard.emplace(std::move(bound));
  if (serialized) {
    if (!document_revision(document)) return refuse("NLE revision is invalid");
    VX_ASSIGN_OR_RETURN(*serialized, serialize_nle_document(document));
  }
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, canonical_of_path(normalized));
  VX_ASSIGN_OR_RETURN(OwnerRef owner, nle_window_owner_for_package(s, label, package));
  return BoundWrite{std::move(package), std::move(owner)};
}

// The package's newest state, rebuilt from its files.
Result<json::Value> rebuild_package_state(const std::filesystem::path& package) {
  auto lock = acquire_project_recovery_lock(package);
  if (!lock.ok()) return refuse(lock.error().message);
  auto guard = (*lock)->lock();
  if (!guard.ok()) return refuse(guard.error().message);
  auto saved = read_nle_document_file(package / kProjectFileName);
  if (!saved.ok()) return refuse(saved.error().message);
  RecoveryResult rebuilt = recover_nle_document(package, std::move(saved).value());
  return std::move(rebuilt.document);
}

// The state the owner's own writes left, when the package's files are still
// as it wrote them: then the rebuild of every append need not read the
// whole journal again. Taken out of the owner; the append puts it back.
std::optional<json::Value> kept_state(NleDocumentUpdateOwner& owner) {
  auto kept = owner.with_state<Result<std::optional<json::Value>>>(
      [&](NleOwnerState& state) -> Result<std::optional<json::Value>> {
        std::optional<json::Value> taken = std::move(state.rebuilt);
        state.rebuilt.reset();
        if (!taken || !verify_nle_owner_files(state).ok()) return std::optional<json::Value>();
        if (stamp_of_path(owner.package_path() / kCheckpointFolder) != state.rebuilt_checkpoints)
          return std::optional<json::Value>();
        return taken;
      });
  if (!kept.ok()) return std::nullopt;
  return std::move(kept).value();
}

// The "id" of the package's "project.json" as the owner last recorded it,
// while the file still holds the bytes it recorded.
std::optional<std::string> kept_project_id(NleDocumentUpdateOwner& owner) {
  auto kept = owner.with_state<Result<std::optional<std::string>>>(
      [&](NleOwnerState& state) -> Result<std::optional<std::string>> {
        if (!state.project_id || !verify_nle_owner_files(state).ok()) return std::optional<std::string>();
        auto recorded = state.held_digests.find(owner.held_files().front().key);
        if (recorded == state.held_digests.end() || recorded->second.digest != state.project_id_digest)
          return std::optional<std::string>();
        return state.project_id;
      });
  if (!kept.ok()) return std::nullopt;
  return std::move(kept).value();
}

}  // namespace

Status nle_save_project(const NleSavingServices& s, std::string_view label, const std::string& project_path,
                            const json::Value& document) {
  std::optional<DocumentWriteGuard> guard;
  VX_ASSIGN_OR_RETURN(BoundWrite bound, bind_page_write(s, label, project_path, document, guard, nullptr));
  PackageWrite write;
  write.snapshot = &document;
  write.touched = {bound.package / kProjectFileName};
  write.step = [&]() -> Result<std::string> {
    VX_TRY(write_project_file(bound.package, document));
    return std::string();
  };
  write.after = [](NleOwnerState& state) { state.rebuilt.reset(); };
  VX_TRY(persist_nle_package_document(*bound.owner, write));
  return {};
}

Result<std::string> nle_checkpoint_project(const NleSavingServices& s, std::string_view label,
                                               const std::string& project_path, const json::Value& document) {
  std::optional<DocumentWriteGuard> guard;
  std::string bytes;
  VX_ASSIGN_OR_RETURN(BoundWrite bound, bind_page_write(s, label, project_path, document, guard, &bytes));
  const std::uint64_t revision = *document_revision(document);
  PackageWrite write;
  write.snapshot = &document;
  write.touched = {bound.package / kCheckpointFolder / checkpoint_file_name(revision), bound.package / kJournalFile};
  write.step = [&]() { return write_recovery_checkpoint(bound.package, revision, bytes); };
  write.after = [](NleOwnerState& state) { state.rebuilt.reset(); };
  return persist_nle_package_document(*bound.owner, write);
}

Status nle_append_recovery_journal(const NleSavingServices& s, std::string_view label,
                                       const std::string& project_path, std::uint64_t revision,
                                       const json::Value& patches) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path normalized, normalized_path(project_path));
  if (!s.sessions) return refuse(kNotConfigured);
  // The session is bound by the identity of the saved document. While the
  // mounted owner still holds "project.json" as it recorded it, the id it
  // recorded is that identity and the file need not be parsed again.
  std::optional<std::string> known_id;
  if (auto early = canonical_of_path(normalized); early.ok())
    if (auto owner = nle_window_owner_for_package(s, label, *early); owner.ok()) known_id = kept_project_id(**owner);
  json::Value identity_document;
  if (known_id) {
    identity_document = json::Value::object();
    identity_document["id"] = *known_id;
  } else {
    auto saved = read_nle_document_file(normalized / kProjectFileName);
    if (!saved.ok()) return refuse(saved.error().message);
    identity_document = std::move(saved).value();
  }
  VX_ASSIGN_OR_RETURN(SessionWindow window, session_window(s, label));
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard guard,
                      bind_document_session_snapshot(*s.sessions, window, identity_document, normalized));
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, canonical_of_path(normalized));
  VX_ASSIGN_OR_RETURN(OwnerRef owner, nle_window_owner_for_package(s, label, package));
  std::optional<json::Value> base = kept_state(*owner);
  if (!base) {
    VX_ASSIGN_OR_RETURN(json::Value rebuilt, rebuild_package_state(package));
    base = std::move(rebuilt);
  }
  const std::uint64_t base_revision = document_revision(*base).value_or(0);
  // The kept state is patched in place: on any failure it is simply
  // rebuilt by the next append.
  json::Value patched = std::move(*base);
  VX_TRY(from_status(apply_recovery_patches(patched, patches, revision)));
  const std::string project_id = identity_document["id"].is_string() ? identity_document["id"].get<std::string>() : "";
  PackageWrite write;
  write.snapshot = &patched;
  write.touched = {package / kJournalFile};
  write.step = [&]() -> Result<std::string> {
    VX_TRY(append_recovery_journal_line(normalized, revision, patches));
    return std::string();
  };
  write.after = [&](NleOwnerState& state) {
    state.project_id = project_id;
    state.project_id_digest = state.held_digests[owner->held_files().front().key].digest;
    // A rebuild applies the line only when it raises the revision, and,
    // after a lost checkpoint, only when it raises it by one: keep the
    // state only where both agree.
    if (revision == base_revision + 1) state.rebuilt = std::move(patched);
    else state.rebuilt.reset();
    // A checkpoint added later must show as another stamp of the folder.
    state.rebuilt_checkpoints = stamp_of_path(package / kCheckpointFolder);
    if (!state.rebuilt_checkpoints || !stamp_settled(*state.rebuilt_checkpoints)) state.rebuilt.reset();
  };
  VX_TRY(persist_nle_package_document(*owner, write));
  return {};
}

}  // namespace vexlo::nle::saving
