/*
 * Decides whether a document may be written into its package, by comparing the package's held
 * files with digests recorded in memory. Building an owner records those digests, registers the
 * files with update safety and keeps the first document as the admitted one. Later reports move
 * the admitted generation forward; a write must carry that admitted document, runs under leases,
 * and ends by recording the new digests. The shared NleOwnerState is reached through with_state,
 * so a check and the change that depends on it happen in one locked step.
 */
#include "vexlo/nle/saving/document_owner.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle::saving {

using vexlo::nle::packages::kJournalFile;
using vexlo::nle::packages::kProjectFileName;

namespace {

namespace us = update_safety;

// A change time this far behind the clock can no longer share its tick with
// a later change, so a later change always shows as another change time.
constexpr std::int64_t kStampSettledNs = 100'000'000;

std::int64_t ns_of(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Device and inode reveal a file replaced by a rename even when size and times agree. The change
// time is included because a program can set the modification time back, while the change time
// moves with that very call.
FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), ns_of(st.st_ctim), ns_of(st.st_mtim)};
}

bool settled(const FileStamp& stamp) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // With a change time 40 ms ago the stamp is not settled, at 250 ms it is. A change time ahead of
  // the clock gives a negative difference and counts as unsettled.
  return ns_of(now) - stamp.ctime_ns >= kStampSettledNs;
}

// The held file's digest now; an unchanged stamp reuses the one recorded.
Result<HeldDigest> read_held(const std::string& path, const HeldDigest* previous) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    // A missing file is an answer, not a failure: the empty digest recorded for it equals the
    // empty digest of a later look, so a journal that does not exist yet is no change.
    if (errno == ENOENT) return HeldDigest{};
    return refuse(IoFault::os(errno).message_text());
  }
  const FileStamp stamp = stamp_of(before);
  // Stamps are recorded only once settled, so an equal one stands for equal bytes and saves
  // reading the file.
  if (previous && previous->stamp && *previous->stamp == stamp) return *previous;
  VX_ASSIGN_OR_RETURN(std::optional<Sha256Digest> digest, read_nle_update_file(path));
  HeldDigest out{digest, std::nullopt};
  struct stat after {};
  // The stamp is kept only if it was the same before and after the read and is settled. Otherwise
  // the digest might belong to bytes already replaced under an identical stamp; without a stamp
  // the next call simply reads the file again.
  if (digest && ::stat(path.c_str(), &after) == 0 && stamp_of(after) == stamp && settled(stamp)) out.stamp = stamp;
  return out;
}

// The digest covers the serialized bytes, not the tree. take_saved_selection_witness compares it
// with the digest of the project file itself, so a save has to write exactly what
// serialize_nle_document yields.
Result<Sha256Digest> document_digest(const json::Value& document) {
  VX_ASSIGN_OR_RETURN(std::string bytes, serialize_nle_document(document));
  return sha256_bytes(bytes);
}

us::CallerIdentity caller_of(const NleDocumentUpdateOwner& owner) { return us::CallerIdentity::window(owner.window()); }

// The leases one write holds; whatever is still held when it goes is ended
// as failed rather than abandoned, so one failed write does not hold every
// later update back for the rest of the process.
struct WriteLeases {
  std::optional<us::UpdateLease> outer;
  std::vector<us::UpdateLease> files;
  ~WriteLeases() { fail_all(); }
  // File leases end before the outer lease that surrounds them. Both members are emptied, so the
  // destructor finds nothing left after an explicit call.
  void fail_all() {
    for (auto& lease : files) (void)us::complete_update_lease(std::move(lease), true);
    files.clear();
    if (outer) (void)us::complete_update_lease(std::move(*outer), true);
    outer.reset();
  }
};

}  // namespace

// The order of the held files matters: touches_nle_project_file takes the first as the project
// file, and a write that touches it is what counts as a save.
const OwnerProfile& nle_owner_profile() {
  static const OwnerProfile profile{kNleDocumentRole,
                                    {std::string(kProjectFileName), std::string(kJournalFile)},
                                    "NLE package persistence",
                                    "NLE package write",
                                    false};
  return profile;
}

// The last field asks for a working identity: build_document_owner then refuses a document without
// "working"."id", and later documents must carry the same id.
const OwnerProfile& reels_owner_profile() {
  static const OwnerProfile profile{
      kReelsDocumentRole, {"reels.json"}, "Reels sidecar persistence", "Reels sidecar write", true};
  return profile;
}

namespace {

// The text of "working"."id", none when it is missing or not text.
std::optional<std::string> working_id_of(const json::Value& document) {
  if (!document.is_object()) return std::nullopt;
  auto working = document.find("working");
  if (working == document.end() || !working->is_object()) return std::nullopt;
  auto id = working->find("id");
  if (id == working->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

}  // namespace

// An owner without a working id accepts any document here. One with an id refuses a document that
// lacks it, since an empty optional never equals a filled one.
bool same_working_identity(const NleDocumentUpdateOwner& owner, const json::Value& document) {
  return !owner.working_id() || working_id_of(document) == owner.working_id();
}

bool stamp_settled(const FileStamp& stamp) { return settled(stamp); }

// Any failed stat gives none, so a caller cannot tell a missing file from one it may not reach.
std::optional<FileStamp> stamp_of_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

std::filesystem::path owner_project_file(const std::filesystem::path& package) { return package / kProjectFileName; }
std::filesystem::path owner_journal_file(const std::filesystem::path& package) { return package / kJournalFile; }

Result<OwnerRef> build_nle_document_owner(const us::UpdateSafety& safety, const us::WindowIdentity& window,
                                              const std::filesystem::path& package_path, std::uint64_t generation,
                                              const json::Value& document, bool committed) {
  return build_document_owner(nle_owner_profile(), safety, window, package_path, generation, document, committed);
}

// Everything that can be refused about the document or its files is checked before the
// registration, so such a refusal leaves no registered owner behind. A committed document is not
// yet a saved one here: persist_nle_package_document sets saved_generation.
Result<OwnerRef> build_document_owner(const OwnerProfile& profile, const us::UpdateSafety& safety,
                                          const us::WindowIdentity& window, const std::filesystem::path& package_path,
                                          std::uint64_t generation, const json::Value& document, bool committed) {
  VX_ASSIGN_OR_RETURN(UpdateIdentity identity, read_nle_update_identity(document));
  VX_ASSIGN_OR_RETURN(Sha256Digest digest, document_digest(document));
  if (generation >= kGenerationLimit) return refuse(kGenerationInvalid);
  std::optional<std::string> working_id;
  if (profile.working_identity) {
    working_id = working_id_of(document);
    if (!working_id) return refuse(kWorkingId);
  }
  std::vector<ResolvedDestination> held;
  for (const auto& name : profile.held_files) {
    VX_ASSIGN_OR_RETURN(ResolvedDestination resolved, split_destination_path(package_path / name));
    held.push_back(std::move(resolved));
  }
  NleOwnerState state;
  for (const auto& file : held) {
    VX_ASSIGN_OR_RETURN(HeldDigest read, read_held(file.key, nullptr));
    // The key is the one held_files() gives back later. Writes look the record up by it with
    // operator[], which would insert an empty record if the two ever differed.
    state.held_digests[file.key] = std::move(read);
  }
  std::vector<us::OwnedResource> resources;
  for (const auto& file : held) resources.emplace_back(file.key, profile.role);
  auto registered =
      safety.register_update_owner(us::CallerIdentity::window(window), profile.role, generation, resources);
  if (!registered.ok()) return refuse(nle_update_code(registered.error()));
  state.generation = generation;
  state.revision = identity.revision;
  state.digest = digest;
  state.admitted = std::make_shared<const json::Value>(document);
  state.committed = committed;
  return std::make_shared<NleDocumentUpdateOwner>(std::move(identity.id), package_path, std::move(held), safety,
                                                  std::move(registered).value(), window, std::move(state), profile,
                                                  std::move(working_id));
}

// The gate in front of admissions, writes and the retiring of a saved owner. recovery_required
// alone refuses outright; together with write_failed it allows one more look at the files. If a
// full disk stopped a write before it changed anything, the digests still match, both flags are
// cleared and the next write goes ahead.
Status verify_nle_owner_files(NleOwnerState& state) {
  if (state.retired || state.close_operation) return refuse(kRecoveryRequired);
  if (state.recovery_required && !state.write_failed) return refuse(kRecoveryRequired);
  for (auto& [path, recorded] : state.held_digests) {
    // A file that cannot be read refuses this call but sets no flag, so a passing read error does
    // not condemn the owner.
    VX_ASSIGN_OR_RETURN(HeldDigest now, read_held(path, &recorded));
    if (now.digest != recorded.digest) {
      // After a failed write of its own the owner cannot tell a step that
      // got halfway from another program's change: either way it waits
      // for recovery.
      state.recovery_required = true;
      // Clearing this closes the second chance: later calls stop at the recovery_required check
      // above, even if the file gets its old bytes back.
      state.write_failed = false;
      return refuse(kExternalChange);
    }
    // A rewrite with the same bytes is no change, so its new stamp is adopted. Without a settled
    // stamp the old one stays; it no longer matches, and the file is read again next time.
    if (now.stamp) recorded.stamp = now.stamp;
  }
  // The failed write left the held files as they were: nothing of it stays.
  state.recovery_required = false;
  state.write_failed = false;
  return {};
}

// Stricter than ==: an integer 1 and a float 1.0 differ. check_snapshot_admitted uses it to skip
// the digest, so a wrong "same" would let other bytes be written, while a wrong "different" costs
// just one serialization.
bool same_json(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::Value::value_t::object: {
      // Equal sizes keep the second iterator from running past its end in the paired walk below.
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !same_json(*x, *y)) return false;
      return true;
    }
    case json::Value::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    }
    case json::Value::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      // Comparing bits keeps 0.0 and -0.0 apart, which are equal as numbers but differ as text.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

namespace {

// The admission of a new generation: `identity` and `digest` are the
// reported document's, or the admitted one's when none was reported.
Status admit(NleDocumentUpdateOwner& owner, std::uint64_t generation, bool committed,
                 const std::optional<UpdateIdentity>& identity, const std::optional<Sha256Digest>& digest,
                 const std::shared_ptr<const json::Value>& shared, bool belongs) {
  return owner.with_state<Status>([&](NleOwnerState& state) -> Status {
    VX_TRY(verify_nle_owner_files(state));
    const Sha256Digest now = digest ? *digest : state.digest;
    if (!belongs || generation >= kGenerationLimit || generation < state.generation) return refuse(kStaleDocument);
    // With generation 7 admitted, 6 is stale, 8 may bring a new document, and 7 passes again only
    // as an exact repeat. Turning an uncommitted 7 into a committed one needs a new generation
    // too.
    if (generation == state.generation && (now != state.digest || committed != state.committed))
      return refuse(kGenerationReused);
    // Update safety records the generation first; if it refuses, the owner's state is still
    // untouched.
    if (auto reserved = owner.safety().record_owner_revision(caller_of(owner), owner.registration(), generation);
        !reserved.ok())
      return refuse(nle_update_code(reserved.error()));
    // saved_generation stays behind on purpose of the comparison: saved at 7 and admitted at 8,
    // the document counts as unsaved until it is written again.
    state.generation = generation;
    if (identity) state.revision = identity->revision;
    state.digest = now;
    if (shared) state.admitted = shared;
    state.committed = committed;
    return {};
  });
}

}  // namespace

// `shared` must not be null. A document that cannot be identified or serialized is refused before
// the lock is taken, whereas one belonging to another owner is refused after the file check, so an
// external change is reported first.
Status verify_nle_snapshot_for_update(NleDocumentUpdateOwner& owner, std::uint64_t generation,
                                          const std::shared_ptr<const json::Value>& shared, bool committed) {
  const json::Value& document = *shared;
  VX_ASSIGN_OR_RETURN(UpdateIdentity identity, read_nle_update_identity(document));
  VX_ASSIGN_OR_RETURN(Sha256Digest digest, document_digest(document));
  const bool belongs = identity.id == owner.document_id() && same_working_identity(owner, document);
  return admit(owner, generation, committed, identity, digest, shared, belongs);
}

// Carries the admitted document, its digest and its revision over to a new generation. At the
// current generation it succeeds only if `committed` is unchanged.
Status admit_generation_for_update(NleDocumentUpdateOwner& owner, std::uint64_t generation, bool committed) {
  return admit(owner, generation, committed, std::nullopt, std::nullopt, nullptr, true);
}

Status retire_saved_nle_owner(NleDocumentUpdateOwner& owner) {
  return owner.with_state<Status>([&](NleOwnerState& state) -> Status {
    VX_TRY(verify_nle_owner_files(state));
    // The admitted generation itself must have been saved; an earlier save does not cover later
    // edits.
    if (!state.committed || state.saved_generation != state.generation) return refuse(kUnsaved);
    if (auto retired = owner.safety().retire_update_owner(caller_of(owner), owner.registration()); !retired.ok())
      return refuse(nle_update_code(retired.error()));
    state.retired = true;
    return {};
  });
}

// Unlike retire_saved_nle_owner it looks at neither the files nor unsaved edits, so an owner
// waiting for recovery can be replaced. Retiring twice succeeds.
Status retire_owner_for_rebuild(NleDocumentUpdateOwner& owner) {
  return owner.with_state<Status>([&](NleOwnerState& state) -> Status {
    if (state.retired) return {};
    if (auto retired = owner.safety().retire_update_owner(caller_of(owner), owner.registration()); !retired.ok())
      return refuse(nle_update_code(retired.error()));
    state.retired = true;
    return {};
  });
}

bool touches_nle_project_file(const std::vector<std::filesystem::path>& touched, const NleDocumentUpdateOwner& owner) {
  const std::filesystem::path project = owner.package_path() / owner.profile().held_files.front();
  for (const auto& path : touched)
    if (same_path(path, project)) return true;
  return false;
}

// Runs a write that is not the owner's own under the owner's lock, and lets the record follow it.
// The result says whether the write was run, not whether it succeeded.
bool write_beside_nle_owner(NleDocumentUpdateOwner& owner, const std::function<bool()>& write) {
  bool ran = false;
  (void)owner.with_state<Status>([&](NleOwnerState& state) -> Status {
    // Checked on a copy: a change found here is left for the owner's own
    // next write to report.
    NleOwnerState check;
    check.retired = state.retired;
    check.recovery_required = state.recovery_required;
    check.write_failed = state.write_failed;
    check.close_operation = state.close_operation;
    check.held_digests = state.held_digests;
    const bool clean = verify_nle_owner_files(check).ok();
    ran = true;
    // write() stands first so that it runs even when the record was already out of date. In that
    // case, or when it fails, the old digests stay, and the owner's next check still sees the
    // difference.
    if (!write() || !clean) return {};
    for (const auto& file : owner.held_files()) {
      auto read = read_held(file.key, &state.held_digests[file.key]);
      if (!read.ok()) {
        // What the file holds now is not known: only a new mount writes
        // again.
        state.recovery_required = true;
        return {};
      }
      state.held_digests[file.key] = std::move(read).value();
    }
    // The document the journal rebuilds to changed under the kept state.
    state.rebuilt.reset();
    state.project_id.reset();
    state.project_id_digest.reset();
    return {};
  });
  return ran;
}

namespace {

// A snapshot to write must be the owner's document as it admitted it.
Status check_snapshot_admitted(const NleDocumentUpdateOwner& owner, const NleOwnerState& state,
                                   const json::Value& snapshot) {
  if (!same_working_identity(owner, snapshot)) return refuse(kSnapshotNotAdmitted);
  VX_ASSIGN_OR_RETURN(UpdateIdentity identity, read_nle_update_identity(snapshot));
  if (identity.id != owner.document_id()) return refuse(kSnapshotNotAdmitted);
  // Trees that differ can still serialize to the same bytes, so a failed comparison is settled by
  // the digest.
  if (!state.admitted || !same_json(snapshot, *state.admitted)) {
    VX_ASSIGN_OR_RETURN(Sha256Digest digest, document_digest(snapshot));
    if (digest != state.digest) return refuse(kSnapshotNotAdmitted);
  }
  return {};
}

// A write under a preparation's witness runs inside the preparation's own
// lease; any other write takes a sidecar lease of its own around its files.
Status begin_outer_lease(const NleDocumentUpdateOwner& owner, const NleOwnerState& state,
                             const PackageWrite& write, WriteLeases& leases) {
  if (write.witness) {
    const PreparationWitness& w = *write.witness;
    if (w.owner.token != owner.registration().token || w.owner.id != owner.registration().id ||
        w.generation != state.generation)
      return refuse(kStalePreparation);
    // leases.outer stays empty here, and complete_write_leases skips it.
    return {};
  }
  auto begun = owner.safety().begin_update_lease(us::TaskKind::Sidecar, owner.profile().persistence_label);
  if (!begun.ok()) return refuse(nle_update_code(begun.error()));
  leases.outer.emplace(std::move(begun).value());
  if (auto started = us::run_under_update_lease(*leases.outer); !started.ok()) {
    (void)us::release_update_lease(std::move(*leases.outer));
    // A moved-from lease still fills the optional; without the reset the guard would try to
    // complete it a second time.
    leases.outer.reset();
    return refuse(nle_update_code(started.error()));
  }
  return {};
}

// The running lease of one file the write touches: a file the owner holds is
// written as its owner's (strictly so under a preparation), a checkpoint
// file beside it as a file of no owner; under a preparation nothing else may
// be touched.
Result<us::UpdateLease> begin_file_lease(const NleDocumentUpdateOwner& owner, const NleOwnerState& state,
                                             const PackageWrite& write, const std::string& path) {
  VX_ASSIGN_OR_RETURN(ResolvedDestination resolved, split_destination_path(path));
  const ResolvedDestination* held = nullptr;
  for (const auto& file : owner.held_files())
    if (same_path(file.canonical, resolved.canonical)) {
      held = &file;
      break;
    }
  const us::UpdateSafety& safety = owner.safety();
  // A starting value only: each branch below either assigns a lease result or returns.
  Result<us::UpdateLease> begun = us::safety_error(us::UpdateSafetyError::Kind::MissingLease);
  if (held && write.witness) {
    begun = safety.begin_strict_preparation_save(
        caller_of(owner), us::SaveWitness{owner.registration(), write.witness->operation, write.witness->generation},
        us::OwnedResource(held->key, owner.profile().role));
  } else if (held) {
    begun = safety.begin_witnessed_update_lease(
        us::LeaseOwnerWitness{caller_of(owner), owner.registration(), state.generation},
        us::OwnedResource(held->key, owner.profile().role), owner.profile().write_label);
  } else if (write.witness) {
    return refuse(kUnexpectedResource);
  } else {
    begun = safety.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(resolved.key, 0),
                                                "NLE checkpoint file");
  }
  if (!begun.ok()) return refuse(nle_update_code(begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return refuse(nle_update_code(started.error()));
  }
  return lease;
}

// The files' leases end first, then the outer one. A lease that fails to
// complete leaves the ones after it to the guard, which fails them.
Status complete_write_leases(WriteLeases& leases) {
  for (std::size_t i = 0; i < leases.files.size(); ++i) {
    auto completed = us::complete_update_lease(std::move(leases.files[i]), false);
    if (!completed.ok()) {
      // Drops the leases already completed and the failed one, all moved from. With three files
      // and a failure at index 1, two are erased and the third is left for the guard to fail,
      // followed by the outer lease.
      leases.files.erase(leases.files.begin(), leases.files.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return refuse(nle_update_code(completed.error()));
    }
  }
  leases.files.clear();
  if (leases.outer) {
    auto completed = us::complete_update_lease(std::move(*leases.outer), false);
    leases.outer.reset();
    if (!completed.ok()) return refuse(nle_update_code(completed.error()));
  }
  return {};
}

}  // namespace

// The order is check, lease, write, record, complete. All leases are held before the step runs, so
// a refused lease means no byte was written; the guard then ends those already taken.
Result<std::string> persist_nle_package_document(NleDocumentUpdateOwner& owner, const PackageWrite& write) {
  return owner.with_state<Result<std::string>>([&](NleOwnerState& state) -> Result<std::string> {
    VX_TRY(verify_nle_owner_files(state));
    if (write.snapshot) VX_TRY(check_snapshot_admitted(owner, state, *write.snapshot));
    if (!state.committed || (write.check_generation && write.generation != state.generation))
      return refuse(kUncommittedOrStale);

    WriteLeases leases;
    const us::UpdateSafety& safety = owner.safety();
    VX_TRY(begin_outer_lease(owner, state, write, leases));
    for (const auto& path : write.touched) {
      VX_ASSIGN_OR_RETURN(us::UpdateLease lease, begin_file_lease(owner, state, write, path));
      leases.files.push_back(std::move(lease));
    }

    auto outcome = write.step();
    auto fail = [&](Error error) -> Result<std::string> {
      // Both flags together let verify_nle_owner_files decide at the next call whether the failed
      // step changed anything. The cached rebuild is dropped because the files may no longer match
      // it.
      state.recovery_required = true;
      state.write_failed = true;
      state.rebuilt.reset();
      if (write.witness)
        (void)safety.report_owner_save_failure(
            caller_of(owner), us::SaveWitness{owner.registration(), write.witness->operation, write.witness->generation});
      leases.fail_all();
      return error;
    };
    if (!outcome.ok()) return fail(std::move(outcome).error());
    for (const auto& file : owner.held_files()) {
      // A file the step did not touch keeps its stamp and is not read again.
      auto read = read_held(file.key, &state.held_digests[file.key]);
      if (!read.ok()) return fail(std::move(read).error());
      // Without the new digest the owner's own write would look like another program's change at
      // the next check.
      state.held_digests[file.key] = std::move(read).value();
    }
    // A refusal here does not go through fail(): the record already matches the files, so no
    // recovery is asked for, but saved_generation does not advance.
    VX_TRY(complete_write_leases(leases));
    // A checkpoint or a journal line does not touch the project file and so never counts as a
    // save, even with a snapshot.
    if (write.snapshot && touches_nle_project_file(write.touched, owner)) state.saved_generation = state.generation;
    write.after(state);
    return std::move(outcome).value();
  });
}

Result<SavedSelectionWitness> take_saved_selection_witness(NleDocumentUpdateOwner& owner,
                                                               std::uint64_t generation,
                                                               const json::Value& document) {
  return owner.with_state<Result<SavedSelectionWitness>>(
      [&](NleOwnerState& state) -> Result<SavedSelectionWitness> {
        VX_TRY(verify_nle_owner_files(state));
        // The caller's, the admitted and the saved generation must be one and the same: after a
        // save at 7 and an edit at 8, neither number gets a witness.
        if (!state.committed || state.saved_generation != generation || generation != state.generation)
          return refuse(kNativeSaveRequired);
        VX_ASSIGN_OR_RETURN(UpdateIdentity identity, read_nle_update_identity(document));
        if (identity.id != owner.document_id()) return refuse(kNativeSaveRequired);
        VX_ASSIGN_OR_RETURN(Sha256Digest digest, document_digest(document));
        if (digest != state.digest) return refuse(kNativeSaveRequired);
        if (!owner.window().token) return refuse(kWindowRequired);
        // The file check above compares with the recorded digest and may rely on a stamp. This
        // reads the bytes afresh and holds them against the admitted document, which is what the
        // witness vouches for.
        VX_ASSIGN_OR_RETURN(std::optional<Sha256Digest> file, read_nle_update_file(owner_project_file(owner.package_path())));
        if (!file || *file != state.digest) return refuse(kNativeSaveChanged);
        return SavedSelectionWitness{owner.package_path(), owner.document_id(), owner.window(), state.digest};
      });
}

}  // namespace vexlo::nle::saving
