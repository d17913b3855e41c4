/*
 * Keeps, per window label, the owner through which a mounted Reels package is written, and carries
 * it through mounting, changes, update preparation, retirement and the close before an install.
 * The entries are shared state under reels_mutex and are checked against the window's current
 * identity before use. A window mounts first and passes the returned owner id with its later
 * commands, so an id from an earlier mount is refused. Mounting, changing and retiring also hold a
 * mutation guard that is marked done only on success.
 */
#include "vexlo/nle/reels/reels_update.h"

#include <mutex>

#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/nle/reels/reels_sessions.h"
#include "vexlo/nle/saving/install_holds.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::reels {

using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::package_document_text;
using vexlo::nle::packages::write_package_file_atomically;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::NleCloseToken;
using vexlo::nle::saving::NleDocumentOwners;
using vexlo::nle::saving::NleDocumentUpdateOwner;
using vexlo::nle::saving::NleOwnerState;
using vexlo::nle::saving::NleWindowOwner;
using vexlo::nle::saving::OwnerRef;
using vexlo::nle::saving::PackageWrite;
using vexlo::nle::saving::PreparationWitness;
using vexlo::nle::saving::SavedDocumentCloseHold;
using vexlo::nle::saving::admit_generation_for_update;
using vexlo::nle::saving::begin_owner_mutation;
using vexlo::nle::saving::build_document_owner;
using vexlo::nle::saving::kEditorWindowLabel;
using vexlo::nle::saving::kReelsDocumentRole;
using vexlo::nle::saving::kUpdatePrefix;
using vexlo::nle::saving::nle_update_code;
using vexlo::nle::saving::owner_entry_live;
using vexlo::nle::saving::persist_nle_package_document;
using vexlo::nle::saving::preflight_nle_document_owner;
using vexlo::nle::saving::reels_owner_profile;
using vexlo::nle::saving::refuse;
using vexlo::nle::saving::resolve_nle_update_participant;
using vexlo::nle::saving::retire_owner_for_rebuild;
using vexlo::nle::saving::retire_saved_nle_owner;
using vexlo::nle::saving::same_path;
using vexlo::nle::saving::verify_nle_close_token;
using vexlo::nle::saving::verify_nle_snapshot_for_update;

namespace {

namespace us = update_safety;

constexpr std::string_view kReelsPrefix = "REELS_UPDATE_";

// Passes a success through and gives a refusal its Reels code, so results of the shared owner
// functions can be returned directly.
template <class T>
Result<T> in_family(Result<T> result) {
  if (result.ok()) return result;
  return reels_code(std::move(result).error());
}

Status validate(const json::Value& project) { return validate_reels_project_document(project); }

Result<us::WindowIdentity> resolve_window(const ReelsServices& s, std::string_view label) {
  return in_family(resolve_nle_update_participant(s.saving, label));
}

// True only for an owner that asks for recovery and is not retired. If its state cannot be read,
// the answer is false.
bool needs_rebuild(NleDocumentUpdateOwner& owner) {
  auto flagged = owner.with_state<Result<bool>>(
      [](NleOwnerState& state) -> Result<bool> { return state.recovery_required && !state.retired; });
  return flagged.ok() && *flagged;
}

// The caller must hold reels_mutex. The pointer leads into the map and may be used only while that
// lock is held.
Result<NleWindowOwner*> live_entry_locked(NleDocumentOwners& owners, std::string_view label,
                                              const us::WindowIdentity& window) {
  auto it = owners.reels_entries().find(std::string(label));
  if (it == owners.reels_entries().end()) return refuse("REELS_UPDATE_NOT_MOUNTED");
  if (!owner_entry_live(it->second, window)) return refuse("REELS_UPDATE_STALE_OWNER");
  return &it->second;
}

// Hands out the owner reference instead of the map entry, so the caller can go on working after
// the lock is released.
Result<OwnerRef> resolve_owner(const ReelsServices& s, std::string_view label, std::string_view owner_id) {
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_window(s, label));
  if (!s.saving.owners) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  std::lock_guard lock(s.saving.owners->reels_mutex());
  VX_ASSIGN_OR_RETURN(NleWindowOwner * entry, live_entry_locked(*s.saving.owners, label, window));
  if (entry->owner->owner_id() != owner_id) return refuse("REELS_UPDATE_STALE_OWNER");
  return entry->owner;
}

Status apply_change(NleWindowOwner& entry, std::uint64_t generation, const json::Value& project,
                        bool committed) {
  // A null project means that only the generation moves on; the entry keeps the snapshot it has.
  if (project.is_null()) return in_family(admit_generation_for_update(*entry.owner, generation, committed));
  auto snapshot = std::make_shared<const json::Value>(project);
  VX_TRY(in_family(verify_nle_snapshot_for_update(*entry.owner, generation, snapshot, committed)));
  // Replaced only after the check has passed, so a refused change leaves the earlier snapshot in
  // place.
  entry.snapshot = std::move(snapshot);
  return {};
}

Result<std::filesystem::path> canonical_package(const std::string& project_path) {
  auto normalized = normalize_nle_package_path(project_path);
  if (!normalized.ok()) return refuse(normalized.error().message);
  return canonical_existing(*normalized);
}

// A missing member counts as null, so {} and {"id": null} compare as equal.
bool same_member(const json::Value& a, const json::Value& b, const char* key) {
  auto pick = [key](const json::Value& v) { return v.is_object() && v.contains(key) ? v[key] : json::Value(); };
  return pick(a) == pick(b);
}

}  // namespace

// Swaps the shared update prefix for the Reels one and keeps the rest, so a code ending in BUSY
// after the prefix becomes REELS_UPDATE_BUSY. Codes without that prefix pass unchanged.
Error reels_code(Error refusal) {
  if (refusal.code.starts_with(kUpdatePrefix))
    refusal.code = std::string(kReelsPrefix) + refusal.code.substr(kUpdatePrefix.size());
  return refusal;
}

Result<std::string> reels_update_capabilities(const ReelsServices& s, std::string_view label) {
  // The window is resolved only for its refusal; the answer itself is the same for each window.
  VX_TRY(resolve_window(s, label));
  if (!s.saving.owners) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  return std::string(R"({"snapshotBinding":true,"version":1})");
}

// Makes the window the owner of the package's document and returns the owner id. A live owner for
// the same package is kept, rebuilt if it needs recovery; one for another package is retired
// first.
Result<std::string> reels_update_mount(const ReelsServices& s, std::string_view label,
                                           const std::string& project_path, std::uint64_t generation,
                                           const json::Value& project, bool committed) {
  VX_TRY(validate(project));
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_window(s, label));
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, canonical_package(project_path));
  VX_ASSIGN_OR_RETURN(std::optional<json::Value> stored, read_reels_project(package));
  if (!stored) return refuse("REELS_UPDATE_PACKAGE_REQUIRED");
  // The project the window sends must have the same project id and working id as the stored one.
  // Otherwise the mount would let one project overwrite another.
  if (!same_member(project, *stored, "id") || !same_member(project["working"], (*stored)["working"], "id"))
    return refuse("REELS_UPDATE_IDENTITY_MISMATCH");
  // Held until the mount ends: no other command of any window writes the
  // package meanwhile.
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard claimed, claim_reels_package_for_window(s, label, package));
  if (!s.saving.owners || !s.saving.safety) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  // Any mount that fails from here on leaves the owners marked interrupted:
  // update safety then cannot freeze a window whose owner is in doubt.
  VX_ASSIGN_OR_RETURN(us::OwnerMutationGuard count, begin_owner_mutation(*s.saving.owners));
  auto mounted = [&]() -> Result<std::string> {
    // Held through retiring, building and storing, so no other command sees the map between the
    // old owner and the new one.
    std::lock_guard lock(s.saving.owners->reels_mutex());
    auto& entries = s.saving.owners->reels_entries();
    auto it = entries.find(std::string(label));
    // An entry that is no longer live skips this block and is overwritten further down.
    if (it != entries.end() && owner_entry_live(it->second, window)) {
      NleWindowOwner& entry = it->second;
      const bool same = same_path(entry.owner->package_path(), package);
      // Mounting the same package again counts as a change, so the window gets the same owner id
      // back and its earlier id stays valid.
      if (same && !needs_rebuild(*entry.owner)) {
        VX_TRY(apply_change(entry, generation, project, committed));
        return entry.owner->owner_id();
      }
      if (same) {
        // One failed write leaves the owner refusing every write; a new
        // mount starts a fresh owner on reels.json as it is now.
        VX_TRY(in_family(retire_owner_for_rebuild(*entry.owner)));
        runtime::record_native_stderr_line("Reels document owner rebuilt from reels.json after a failed write: " +
                                           package.string());
      } else {
        // The window moves to another package. If the old owner refuses to retire, the mount ends
        // here and the old entry stays as it was.
        VX_TRY(in_family(retire_saved_nle_owner(*entry.owner)));
      }
      // Marked at once, because setting the role or building the new owner can still fail. The old
      // entry then stays in the map but is not taken for a live one.
      entry.retired = true;
    }
    if (auto roles = s.saving.safety->set_window_roles(window, {kReelsDocumentRole}); !roles.ok())
      return reels_code(refuse(nle_update_code(roles.error())));
    VX_ASSIGN_OR_RETURN(OwnerRef owner, in_family(build_document_owner(reels_owner_profile(), *s.saving.safety,
                                                                       window, package, generation, project,
                                                                       committed)));
    // Stored only once the owner has been built. The snapshot is shared and constant, so it can be
    // handed out without copying the project.
    entries[std::string(label)] =
        NleWindowOwner{window, owner, std::make_shared<const json::Value>(project), false, false};
    return owner->owner_id();
  }();
  // By now the lambda has released the registry lock, and a failed mount leaves the guard
  // unmarked.
  if (mounted.ok()) count.mark_done();
  return mounted;
}

// Reports a new generation of the mounted document, with its content or, for a null project,
// without it. Nothing is written to the package here by this function's own code.
Status reels_update_changed(const ReelsServices& s, std::string_view label, std::string_view owner_id,
                                std::uint64_t generation, const json::Value& project, bool committed) {
  if (!project.is_null()) VX_TRY(validate(project));
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_window(s, label));
  if (!s.saving.owners) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  // Declared before the registry lock, so the lock is released first and
  // the count given back after it; unmarked (any refusal below) it marks
  // the owners interrupted.
  VX_ASSIGN_OR_RETURN(us::OwnerMutationGuard count, begin_owner_mutation(*s.saving.owners));
  std::lock_guard lock(s.saving.owners->reels_mutex());
  VX_ASSIGN_OR_RETURN(NleWindowOwner * entry, live_entry_locked(*s.saving.owners, label, window));
  // The label alone is not enough: after a new mount the same window has another owner, and a
  // message meant for the old one must not change it.
  if (entry->owner->owner_id() != owner_id) return refuse("REELS_UPDATE_STALE_OWNER");
  VX_TRY(apply_change(*entry, generation, project, committed));
  count.mark_done();
  return {};
}

// Writes the project as the answer to a pending update request. The request must match the
// caller's owner, operation and generation before the package is touched.
Status reels_update_prepare(const ReelsServices& s, std::string_view label, std::string_view owner_id,
                                std::string_view operation_id, std::uint64_t generation, const json::Value& project) {
  VX_TRY(validate(project));
  VX_ASSIGN_OR_RETURN(OwnerRef owner, resolve_owner(s, label, owner_id));
  if (!s.saving.preparation || !s.saving.inventory) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  if (!s.saving.inventory->find(label)) return refuse("REELS_UPDATE_StaleWindow");
  auto request = s.saving.preparation->pending_request(label, operation_id);
  // Ids are compared as decimal text, so owner 7 matches "7" but not "07". One difference is
  // enough to refuse, which keeps a late answer from serving a newer request.
  if (!request || std::to_string(request->owner.id) != owner_id ||
      std::to_string(request->operation) != operation_id || request->revision != generation)
    return refuse("REELS_UPDATE_STALE_PREPARATION");
  const std::filesystem::path file = owner->package_path() / kReelsFileName;
  PackageWrite write;
  write.snapshot = &project;
  write.check_generation = true;
  write.generation = generation;
  // Built from the pending request itself, so the persisting code receives its numeric ids and not
  // the caller's text.
  write.witness = PreparationWitness{std::string(label), request->owner, request->operation, request->revision};
  write.touched = {file};
  // Uses file and project by reference, so the step is only valid while this call runs.
  write.step = [&]() -> Result<std::string> {
    if (auto written = write_package_file_atomically(file, package_document_text(project)); !written.ok())
      return refuse(text_of_error(written.error()));
    return std::string();
  };
  auto persisted = persist_nle_package_document(*owner, write);
  if (!persisted.ok()) return reels_code(std::move(persisted).error());
  return {};
}

// Ends the window's ownership of its document. Without discard the owner goes through the
// retirement for saved documents, which can refuse; with discard it takes the same route as a
// rebuild.
Status reels_update_retire(const ReelsServices& s, std::string_view label, std::string_view owner_id,
                               bool discard) {
  VX_ASSIGN_OR_RETURN(OwnerRef owner, resolve_owner(s, label, owner_id));
  if (!s.saving.owners) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  VX_ASSIGN_OR_RETURN(us::OwnerMutationGuard count, begin_owner_mutation(*s.saving.owners));
  // Discarding drops unsaved work on purpose, so what reels.json holds now
  // does not matter (an owner that needs recovery can still be closed). A
  // refused retirement gives the count back unmarked.
  VX_TRY(in_family(discard ? retire_owner_for_rebuild(*owner) : retire_saved_nle_owner(*owner)));
  {
    // resolve_owner has already released the lock, and the retirement above runs without it, so
    // the entry has to be looked up again.
    std::lock_guard lock(s.saving.owners->reels_mutex());
    auto it = s.saving.owners->reels_entries().find(std::string(label));
    // A new mount may have replaced the entry in the meantime. Comparing registration ids keeps
    // that newer owner from being marked as retired.
    if (it != s.saving.owners->reels_entries().end() &&
        it->second.owner->registration().id == owner->registration().id)
      it->second.retired = true;
  }
  count.mark_done();
  return {};
}

// Finds the owner a save has to write through. The path must already be canonical, since it is
// compared with the package the owner was mounted for.
Result<OwnerRef> reels_owner_for_package(const ReelsServices& s, std::string_view label,
                                             const std::filesystem::path& canonical_package) {
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_window(s, label));
  if (!s.saving.owners) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  std::lock_guard lock(s.saving.owners->reels_mutex());
  VX_ASSIGN_OR_RETURN(NleWindowOwner * entry, live_entry_locked(*s.saving.owners, label, window));
  if (!same_path(entry->owner->package_path(), canonical_package)) return refuse("REELS_UPDATE_STALE_OWNER");
  return entry->owner;
}

// Turns a prepared document into a close token for the running update. It accepts only a witness
// of that same operation, for the editor window, whose owner is still the mounted one.
Result<std::unique_ptr<NleCloseToken>> hold_reels_owner_for_update(const ReelsServices& s,
                                                                       std::uint64_t running_operation,
                                                                       const PreparationWitness& witness) {
  if (witness.operation != running_operation) return refuse("REELS_DOCUMENT_CLOSE_WRONG_OPERATION");
  if (witness.window_label != kEditorWindowLabel) return refuse("REELS_UPDATE_WRONG_WINDOW");
  if (!s.saving.owners || !s.saving.inventory) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  const auto window = s.saving.inventory->find(witness.window_label);
  OwnerRef owner;
  // Owner and snapshot are taken together under the lock, so they belong to the same entry. The
  // preflight then runs without the lock.
  std::shared_ptr<const json::Value> snapshot;
  {
    std::lock_guard lock(s.saving.owners->reels_mutex());
    auto entry = s.saving.owners->reels_entries().find(witness.window_label);
    if (entry == s.saving.owners->reels_entries().end()) return refuse("REELS_UPDATE_NOT_MOUNTED");
    const NleWindowOwner& held = entry->second;
    // Covers a retired owner, a window that is gone, one replaced under the same label, and a new
    // mount since the witness was made.
    if (held.retired || !window || !(held.window == *window) || !(held.owner->registration() == witness.owner))
      return refuse("REELS_UPDATE_STALE_OWNER");
    owner = held.owner;
    snapshot = held.snapshot;
  }
  return in_family(preflight_nle_document_owner(owner, witness, std::move(snapshot)));
}

namespace {

// Owns the close token for as long as the hold exists, and verifies it again before the install,
// since time may pass after the token was made.
class ReelsCloseHold final : public SavedDocumentCloseHold {
 public:
  explicit ReelsCloseHold(std::unique_ptr<NleCloseToken> token) : token_(std::move(token)) {}
  const NleCloseToken& token() const override { return *token_; }
  Result<void> check_before_install() override {
    auto checked = verify_nle_close_token(*token_);
    // Only the code is passed on; the message text stays behind.
    if (!checked.ok()) return code_only(reels_code(std::move(checked).error()).code);
    return {};
  }

 private:
  std::unique_ptr<NleCloseToken> token_;
};

}  // namespace

// Returns a step that does nothing until it is called. It keeps its own copies of the services and
// the witness, because it can run after the caller's own have gone.
us::InstallStep reels_document_close_step(ReelsServices s, std::uint64_t running_operation,
                                          PreparationWitness witness) {
  return [s = std::move(s), running_operation,
          witness = std::move(witness)]() -> Result<std::unique_ptr<us::InstallHold>> {
    // The owner is looked up when the step runs, so a mount or retirement since the preparation
    // leads to a refusal.
    auto token = hold_reels_owner_for_update(s, running_operation, witness);
    if (!token.ok()) return code_only(std::move(token).error().code);
    return std::unique_ptr<us::InstallHold>(std::make_unique<ReelsCloseHold>(std::move(*token)));
  };
}

}  // namespace vexlo::nle::reels
