/*
 * Keeps the owner of the editor window's open document package and checks callers against it
 * before the document is changed, saved, prepared for an update or retired. A mount puts an owner
 * and a snapshot in the table and returns the owner id; the change, save, prepare and retire calls
 * must bring that id back, and are refused as stale once the owner is replaced or retired. The
 * owners' mutex guards the table, but a save only looks its owner up under it and writes the files
 * after letting go. Mount, change and retire also hold a mutation count, marked done only on
 * success.
 */
#include "vexlo/nle/saving/window_owners.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <iostream>

#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/saving/private_recovery.h"
#include "vexlo/nle/saving/write_steps.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::saving {

using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::validate_nle_document;

namespace {

namespace us = update_safety;

Status validate(const json::Value& document) {
  auto valid = validate_nle_document(document);
  if (!valid.ok()) return refuse(text_of_error(valid.error()));
  return {};
}

Result<us::WindowIdentity> resolve_participant(const NleSavingServices& s, std::string_view label) {
  return resolve_nle_update_participant(s, label);
}

// The label alone is not enough: a new window under the same label has another identity, so it
// cannot take over the entry its predecessor left behind.
bool is_live(const NleWindowOwner& entry, const us::WindowIdentity& window) {
  return !entry.retired && entry.window == window;
}

// The window's live entry; the owners' lock is held by the caller.
Result<NleWindowOwner*> live_entry_locked(NleDocumentOwners& owners, std::string_view label,
                                              const us::WindowIdentity& window) {
  // No entry at all reads as not mounted; an entry that is retired or belongs to another window
  // identity reads as stale. The pointer returned leads into the table itself, so it must not be
  // kept once the mutex is released.
  auto it = owners.entries().find(std::string(label));
  if (it == owners.entries().end()) return refuse(kNotMounted);
  if (!is_live(it->second, window)) return refuse(kStaleOwner);
  return &it->second;
}

// Hands out the shared owner rather than the table entry, so the caller can do slow file work
// after the mutex is released here. The owner id is compared as text with the one the mount
// returned.
Result<OwnerRef> resolve_owner(const NleSavingServices& s, std::string_view label, std::string_view owner_id) {
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_participant(s, label));
  if (!s.owners) return refuse(kNotConfigured);
  std::lock_guard lock(s.owners->mutex());
  VX_ASSIGN_OR_RETURN(NleWindowOwner * entry, live_entry_locked(*s.owners, label, window));
  if (entry->owner->owner_id() != owner_id) return refuse(kStaleOwner);
  return entry->owner;
}

// The document is copied once into an immutable shared snapshot, and the entry takes it only after
// the owner has accepted it for this generation. A refusal therefore leaves the earlier snapshot
// in place, and readers already holding that one never see it change.
Status apply_change(NleWindowOwner& entry, std::uint64_t generation, const json::Value& document,
                        bool committed) {
  auto snapshot = std::make_shared<const json::Value>(document);
  VX_TRY(verify_nle_snapshot_for_update(*entry.owner, generation, snapshot, committed));
  entry.snapshot = std::move(snapshot);
  return {};
}

Result<us::OwnerMutationGuard> begin_mutation(NleDocumentOwners& owners) {
  auto count = owners.gate().begin_nle_window_owner_mutation();
  if (!count.ok()) return refuse(text_of_error(count.error()));
  return std::move(count).value();
}

// Resolves links and relative parts so that two spellings of one folder compare equal against a
// mounted owner's path. The package must already exist, since realpath fails otherwise and its
// errno text becomes the refusal.
Result<std::filesystem::path> canonical_package(const std::string& project_path) {
  auto normalized = normalize_nle_package_path(project_path);
  if (!normalized.ok()) return refuse(normalized.error().message);
  // With a null buffer realpath allocates the result, which is copied into the path and then
  // freed.
  char* resolved = ::realpath(normalized->c_str(), nullptr);
  if (!resolved) return refuse(io::errno_text(errno));
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

// A started lease that ends as failed unless it was completed.
struct HeldLease {
  std::optional<us::UpdateLease> lease;
  ~HeldLease() {
    // A lease still present here was never completed, so it ends with the failed flag set. A
    // destructor has no way to report an error, hence the dropped result.
    if (lease) (void)us::complete_update_lease(std::move(*lease), true);
  }
};

// A lease that was begun but cannot be set running is released here, because the caller's
// HeldLease has not taken it over yet.
Result<us::UpdateLease> start_bootstrap_lease(const us::UpdateSafety& safety) {
  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, "NLE private recovery bootstrap");
  if (!begun.ok()) return refuse(nle_update_code(begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return refuse(nle_update_code(started.error()));
  }
  return lease;
}

// The new package is named by a fresh guid under the private recovery root. The write guard goes
// out through the parameter instead of ending here, so the session's admission lasts until the
// mount has built the owner.
Result<std::filesystem::path> create_private_recovery_package(const NleSavingServices& s,
                                                                  const SessionWindow& window,
                                                                  const json::Value& document,
                                                                  std::optional<DocumentWriteGuard>& guard) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path root, prepare_private_recovery_root(s.application_data));
  VX_ASSIGN_OR_RETURN(std::string guid, new_recovery_guid());
  const std::filesystem::path package = root / (guid + ".vexlo");
  // The document session admits the path before any package file is created; a refused session
  // therefore leaves no new package behind.
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard admitted, mount_document_session(*s.sessions, window, document, package));
  guard.emplace(std::move(admitted));
  auto created = create_nle_package(package, document);
  if (!created.ok()) return refuse(created.error().message);
  return package;
}

// An owner that is already retired, or whose state cannot be reached, does not count as needing a
// rebuild.
bool needs_rebuild(NleDocumentUpdateOwner& owner) {
  auto flagged = owner.with_state<Result<bool>>(
      [](NleOwnerState& state) -> Result<bool> { return state.recovery_required && !state.retired; });
  return flagged.ok() && *flagged;
}

}  // namespace

bool owner_entry_live(const NleWindowOwner& entry, const us::WindowIdentity& window) { return is_live(entry, window); }

Result<us::OwnerMutationGuard> begin_owner_mutation(NleDocumentOwners& owners) { return begin_mutation(owners); }

Result<SessionWindow> session_window(const NleSavingServices& s, std::string_view label) {
  if (!s.inventory) return refuse(kNotConfigured);
  auto window = s.inventory->find(label);
  if (!window) return refuse("NLE_WINDOW_UNAVAILABLE");
  return SessionWindow{std::string(label), std::to_string(window->id)};
}

// The participant is resolved only for its refusals: a label other than the editor window's gets
// an error instead of the capability text.
Result<std::string> nle_update_capabilities(const NleSavingServices& s, std::string_view label) {
  VX_TRY(resolve_participant(s, label));
  if (!s.owners) return refuse(kNotConfigured);
  return std::string(R"({"snapshotBinding":true,"version":1})");
}

namespace {

// Device and inode together name a folder independently of its path. A missing path, or one that
// leads to something other than a folder, gives no identity.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_identity(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

// The mounted package is no longer the folder at its path.
bool package_gone(const NleWindowOwner& entry) {
  // Catches a replaced folder as well as a missing one: if the mount recorded inode 20 and the
  // same path now leads to inode 31, the package is gone. An entry without a recorded identity,
  // such as a private recovery package, is never reported gone.
  return entry.package_folder && folder_identity(entry.owner->package_path()) != entry.package_folder;
}

}  // namespace

// Decides between keeping the window's owner and starting a new one. The same package with a
// healthy owner only takes the new snapshot and returns the existing owner id. Otherwise a live
// owner is retired first, in the way its state calls for, and a new one is built on the given
// package, on the old one when rebuilding, or on a new private recovery package when no path is
// given.
Result<std::string> nle_update_mount(const NleSavingServices& s, std::string_view label,
                                         const std::optional<std::string>& project_path, std::uint64_t generation,
                                         const json::Value& document, bool committed) {
  VX_TRY(validate(document));
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_participant(s, label));
  std::optional<std::filesystem::path> package;
  if (project_path) {
    VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_package(*project_path));
    package = std::move(canonical);
  }
  if (!s.owners || !s.sessions) return refuse(kNotConfigured);
  // The document, window and path checks come before the count, so bad input is refused without
  // marking the owners interrupted.
  VX_ASSIGN_OR_RETURN(us::OwnerMutationGuard count, begin_mutation(*s.owners));
  // Every refusal once the count is out leaves the owners marked
  // interrupted, so update safety never freezes the window straight after it.
  auto mounted = [&]() -> Result<std::string> {
    // Held through the whole mount, file work included, so no other call can see or replace the
    // entry between retiring the old owner and storing the new one.
    std::lock_guard lock(s.owners->mutex());
    auto& entries = s.owners->entries();
    auto it = entries.find(std::string(label));
    bool private_recovery = !project_path;
    bool readmit = false;
    if (it != entries.end() && is_live(it->second, window)) {
      NleWindowOwner& entry = it->second;
      const auto id = document.find("id");
      // With a path, sameness is a matter of the package path. Without one, only a private
      // recovery entry can match, and only if the document's id is a string equal to the owner's
      // document id; a missing id means a new recovery package.
      const bool same = package ? same_path(entry.owner->package_path(), *package)
                                : entry.private_recovery && id != document.end() && id->is_string() &&
                                      id->get_ref<const std::string&>() == entry.owner->document_id();
      if (same && !needs_rebuild(*entry.owner)) {
        VX_TRY(apply_change(entry, generation, document, committed));
        return entry.owner->owner_id();
      }
      if (same) {
        // An owner that needs recovery refuses every write for good; a new
        // mount of its package starts a fresh owner on the files as they
        // are now.
        VX_TRY(retire_owner_for_rebuild(*entry.owner));
        runtime::record_native_stderr_line("NLE document owner rebuilt from the package files after a failed write: " +
                                           entry.owner->package_path().string());
        package = entry.owner->package_path();
        // Setting the package sends a rebuild down the existing-package branch below, so a private
        // recovery document returns to its own package instead of getting a second one. The kept
        // flag still marks it as private.
        private_recovery = entry.private_recovery;
      } else if (package_gone(entry)) {
        // Its files went with the folder: nothing is left to save there,
        // and the page mounts what it holds somewhere new.
        VX_TRY(retire_owner_for_rebuild(*entry.owner));
        runtime::record_native_stderr_line("NLE document owner retired: its package is gone from " +
                                           entry.owner->package_path().string());
        // The window's document session still names the document at the
        // path it left; the montage starts a session of its own, admitted
        // for the one new package that keeps it.
        forget_window_document_sessions(*s.sessions, label);
        readmit = true;
      } else {
        VX_TRY(retire_saved_nle_owner(*entry.owner));
      }
      // Reached only when the retirement above succeeded; a refused one leaves the old entry live.
      // If a later step of the mount fails, this retired entry stays in the table and lookups
      // answer that the owner is stale.
      entry.retired = true;
    }
    VX_ASSIGN_OR_RETURN(SessionWindow session, session_window(s, label));
    if (readmit) reset_window_document_session(*s.sessions, session);
    std::optional<DocumentWriteGuard> guard;
    // Declared after the write guard and so destroyed before it: on an early return the lease ends
    // as failed while the document is still guarded.
    HeldLease bootstrap;
    if (package) {
      struct stat st {};
      // lstat does not follow links, so even a dangling link named reels.json refuses the mount.
      if (::lstat((*package / "reels.json").c_str(), &st) == 0) return refuse(kReelsOwnerRequired);
      VX_ASSIGN_OR_RETURN(DocumentWriteGuard bound,
                          bind_document_session_snapshot(*s.sessions, session, document, *package));
      guard.emplace(std::move(bound));
    } else {
      VX_ASSIGN_OR_RETURN(us::UpdateLease lease, start_bootstrap_lease(*s.safety));
      bootstrap.lease.emplace(std::move(lease));
      VX_ASSIGN_OR_RETURN(std::filesystem::path created, create_private_recovery_package(s, session, document, guard));
      package = std::move(created);
    }
    if (auto roles = s.safety->set_window_roles(window, {kNleDocumentRole}); !roles.ok())
      return refuse(nle_update_code(roles.error()));
    VX_ASSIGN_OR_RETURN(OwnerRef owner,
                        build_nle_document_owner(*s.safety, window, *package, generation, document, committed));
    // Overwrites the retired entry, if there was one. A private recovery package gets no folder
    // identity, which keeps it out of the package-gone check.
    entries[std::string(label)] = NleWindowOwner{window, owner, std::make_shared<const json::Value>(document), false,
                                                 private_recovery,
                                                 private_recovery ? std::nullopt : folder_identity(*package)};
    if (bootstrap.lease) {
      auto completed = us::complete_update_lease(std::move(*bootstrap.lease), false);
      // Moving the lease out leaves the optional engaged. Without this reset, HeldLease would
      // complete the moved-from lease a second time on the way out.
      bootstrap.lease.reset();
      if (!completed.ok()) return refuse(nle_update_code(completed.error()));
    }
    return owner->owner_id();
  }();
  if (mounted.ok()) count.mark_done();
  return mounted;
}

Status nle_update_changed(const NleSavingServices& s, std::string_view label, std::string_view owner_id,
                              std::uint64_t generation, const json::Value& document, bool committed) {
  VX_TRY(validate(document));
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_participant(s, label));
  if (!s.owners) return refuse(kNotConfigured);
  VX_ASSIGN_OR_RETURN(us::OwnerMutationGuard count, begin_mutation(*s.owners));
  // A refused change leaves the entry and the owner as they were, but the
  // count goes back unmarked so the owners read as interrupted.
  auto applied = [&]() -> Status {
    std::lock_guard lock(s.owners->mutex());
    VX_ASSIGN_OR_RETURN(NleWindowOwner * entry, live_entry_locked(*s.owners, label, window));
    if (entry->owner->owner_id() != owner_id) return refuse(kStaleOwner);
    // Checked on each change, so edits are not accepted for a folder that was removed or replaced
    // since the mount.
    if (package_gone(*entry)) return refuse(kPackageGone);
    return apply_change(*entry, generation, document, committed);
  }();
  if (applied.ok()) count.mark_done();
  return applied;
}

// The package is written either way, so a selection that cannot be
// recorded is only logged.
static void log_selection_unavailable(const std::string& why) {
  const std::string line = "NLE saved selection witness unavailable: " + why;
  runtime::record_native_stderr_line(line);
  std::cerr << line << "\n";
}

// The grants of the project's media follow the saved project.json: the
// update preflight holds the package's media against this selection.
static void record_saved_selection(const NleSavingServices& s, const SavedSelectionWitness& saved) {
  Status rebound = s.desktop->record_saved_selection({saved.package_path.string(), saved.document_id, saved.digest});
  if (rebound.ok()) return;
  const Error& error = rebound.error();
  log_selection_unavailable(text_of_error(error));
}

// Writes the document through the owner, then takes a witness of what was saved and passes it on
// to the media grants and, where there is one, the presentation state. The step borrows the
// document and both paths by reference, so the write must not outlive this call.
Status nle_update_save(const NleSavingServices& s, std::string_view label, std::string_view owner_id,
                           std::uint64_t generation, const json::Value& document) {
  VX_TRY(validate(document));
  VX_ASSIGN_OR_RETURN(OwnerRef owner, resolve_owner(s, label, owner_id));
  const std::filesystem::path project = owner_project_file(owner->package_path());
  const std::filesystem::path journal = owner_journal_file(owner->package_path());
  PackageWrite write;
  write.snapshot = &document;
  write.check_generation = true;
  write.generation = generation;
  write.touched = {project, journal};
  write.step = [&]() -> Result<std::string> {
    VX_TRY(write_saved_project_and_reset_journal(project, journal, document));
    return std::string();
  };
  write.after = [](NleOwnerState& state) { state.rebuilt.reset(); };
  VX_TRY(persist_nle_package_document(*owner, write));
  // A witness that cannot be taken refuses the call although the package write has already
  // succeeded; the preparation below logs the same failure and goes on.
  VX_ASSIGN_OR_RETURN(SavedSelectionWitness saved, take_saved_selection_witness(*owner, generation, document));
  record_saved_selection(s, saved);
  // A presentation package reopened by this window is the editor's once it
  // is saved here: from then on an update holds only its media.
  if (s.presentation) {
    const media::EditorSaveWitness witness{saved.package_path.string(), saved.document_id,
                                           nle_participant_owner(saved.window), saved.window.id};
    // The adoption result is dropped on purpose, as the save already stands whether or not a
    // presentation was adopted.
    s.presentation->with(
        [&](media::RecordingRuntimeState& state) { (void)media::adopt_reopened_presentation(state, witness); });
  }
  return {};
}

// Saves like an update save, but only for a preparation that is still pending for this window, and
// attaches that request's witness to the write.
Status nle_update_prepare(const NleSavingServices& s, std::string_view label, std::string_view owner_id,
                              std::string_view operation_id, std::uint64_t generation, const json::Value& document) {
  VX_TRY(validate(document));
  VX_ASSIGN_OR_RETURN(OwnerRef owner, resolve_owner(s, label, owner_id));
  if (!s.preparation) return refuse(kNotConfigured);
  if (!s.inventory->find(label)) return refuse(std::string(kUpdatePrefix) + "StaleWindow");
  auto request = s.preparation->pending_request(label, operation_id);
  // Owner, operation and revision must all match the pending request. The ids are compared as
  // decimal text, so for operation 7 the text "7" passes and "07" does not; a generation of 13
  // against revision 12 is stale as well.
  if (!request || std::to_string(request->owner.id) != owner_id ||
      std::to_string(request->operation) != operation_id || request->revision != generation)
    return refuse(kStalePreparation);
  const std::filesystem::path project = owner_project_file(owner->package_path());
  const std::filesystem::path journal = owner_journal_file(owner->package_path());
  PackageWrite write;
  write.snapshot = &document;
  write.check_generation = true;
  write.generation = generation;
  write.witness = PreparationWitness{std::string(label), request->owner, request->operation, request->revision};
  write.touched = {project, journal};
  write.step = [&]() -> Result<std::string> {
    VX_TRY(write_saved_project_and_reset_journal(project, journal, document));
    return std::string();
  };
  write.after = [](NleOwnerState& state) { state.rebuilt.reset(); };
  VX_TRY(persist_nle_package_document(*owner, write));
  // The preparation's save is the save the update preflight holds the
  // package's media against, so it records the selection as an update save
  // does; without it every later preflight would refuse the package.
  if (auto saved = take_saved_selection_witness(*owner, generation, document); saved.ok()) {
    record_saved_selection(s, *saved);
  } else {
    log_selection_unavailable(saved.error().code);
  }
  return {};
}

Status nle_update_retire(const NleSavingServices& s, std::string_view label, std::string_view owner_id) {
  VX_ASSIGN_OR_RETURN(OwnerRef owner, resolve_owner(s, label, owner_id));
  if (!s.owners) return refuse(kNotConfigured);
  VX_ASSIGN_OR_RETURN(us::OwnerMutationGuard count, begin_mutation(*s.owners));
  VX_TRY(retire_saved_nle_owner(*owner));
  {
    std::lock_guard lock(s.owners->mutex());
    auto it = s.owners->entries().find(std::string(label));
    // The owner was retired without the mutex, so a mount may have stored another one meanwhile.
    // Comparing registration ids keeps that newer entry from being marked retired.
    if (it != s.owners->entries().end() && it->second.owner->registration().id == owner->registration().id)
      it->second.retired = true;
  }
  count.mark_done();
  return {};
}

// The path is compared as given, so the caller has to pass the canonical form that the mount
// stored.
Result<OwnerRef> nle_window_owner_for_package(const NleSavingServices& s, std::string_view label,
                                                  const std::filesystem::path& canonical_package) {
  VX_ASSIGN_OR_RETURN(us::WindowIdentity window, resolve_participant(s, label));
  if (!s.owners) return refuse(kNotConfigured);
  std::lock_guard lock(s.owners->mutex());
  VX_ASSIGN_OR_RETURN(NleWindowOwner * entry, live_entry_locked(*s.owners, label, window));
  if (!same_path(entry->owner->package_path(), canonical_package)) return refuse(kStaleOwner);
  return entry->owner;
}

// Does not ask whether the entry is live, so a retired one still gives its last snapshot. The
// result is null without owners or without an entry, and otherwise stays valid after the mutex is
// released.
std::shared_ptr<const json::Value> nle_window_snapshot(const NleSavingServices& s, std::string_view label) {
  if (!s.owners) return nullptr;
  std::lock_guard lock(s.owners->mutex());
  auto it = s.owners->entries().find(std::string(label));
  return it == s.owners->entries().end() ? nullptr : it->second.snapshot;
}

// Admits the editor window's label alone, and reads its current identity from the inventory on
// each call so that a replaced window is noticed.
Result<us::WindowIdentity> resolve_nle_update_participant(const NleSavingServices& s, std::string_view label) {
  if (label != kEditorWindowLabel) return refuse(kWrongWindow);
  if (!s.inventory || !s.safety) return refuse(kNotConfigured);
  auto window = s.inventory->find(label);
  if (!window) return refuse(std::string(kUpdatePrefix) + "StaleWindow");
  return std::move(*window);
}

// The number is an address, so it means something only within this process and while the token is
// alive.
std::uint64_t nle_participant_owner(const us::WindowIdentity& window) {
  // The registry's token is compared by address; a window of another
  // registry is another owner even with the same generation.
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window.token.get()));
}

}  // namespace vexlo::nle::saving
