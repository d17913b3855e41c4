/*
 * Keeps the durable record of the installed release and the one waiting, as a journal folder
 * beside a checkpoint folder that holds the baseline and the candidate's files. Opening creates,
 * completes or checks both. A download then runs from begin_download to promote, which publishes
 * the candidate and moves the journal from Established to InstallPending; prepare_install_ticket
 * turns it into a verified handoff. A later start as the target release settles the journal and
 * removes the files. Before write_journal replaces the journal, the copy on disk must still equal
 * the one in memory.
 */
#include "vexlo/updater/enrollment_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vexlo/core/digest.h"
#include "vexlo/platform/secret_store.h"
#include "vexlo/updater/record_checks.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/semver.h"

namespace vexlo::updater {
namespace {

// Also returned for bytes that were read but do not parse, so it does not by itself mean that the
// disk failed.
constexpr UpdateFault kIo = UpdateFault::Io;
constexpr UpdateFault kInconsistent = UpdateFault::Mismatch;
constexpr UpdateFault kNotReady = UpdateFault::InvalidState;

// 1 for a failed query, none for "not found", true when something is there.
Result<bool> entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as present and its name is not
  // taken for free.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return update_fault(kIo);
}

Result<std::filesystem::path> canonical_root(const std::filesystem::path& root) {
  if (!root.is_absolute()) return update_fault(UpdateFault::Refused);
  struct stat st {};
  // A root that is itself a symbolic link fails the directory test, while links higher up in the
  // path are resolved by canonical below.
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return update_fault(kIo);
  std::error_code ec;
  auto canonical = std::filesystem::canonical(root, ec);
  if (ec) return update_fault(kIo);
  return canonical;
}

Result<EnrollmentRecord> parse_journal(std::string bytes) {
  auto record = parse_enrollment_record(bytes);
  // Wiped before the result is looked at, so a journal that fails to parse is cleared from this
  // buffer as well.
  platform::wipe_secret(bytes);
  if (!record) return update_fault(kIo);
  return std::move(*record);
}

// Tells whether a floor can belong to an installed receipt. At equal sequences digest and version
// must be the same; otherwise the floor must be ahead in both. For a receipt at 5 with 1.2.0, a
// floor at 6 with 1.3.0 passes, while 6 with 1.2.0 and 4 with any version fail.
bool receipt_matches_floor(const Target& receipt, const ReleaseFloor& floor) {
  if (floor.sequence == receipt.head.sequence)
    return floor.digest == receipt.payload_digest && floor.version.to_string() == receipt.head.version;
  auto version = parse_version(receipt.head.version);
  return floor.sequence > receipt.head.sequence && version && floor.version > *version;
}

// Targets are built here at promotion, at completion and for the ticket, so a plain comparison
// shows whether two of them describe the same release.
Result<Target> target_from_release(const VerifiedRelease& release) {
  const ReleaseManifest& m = release.manifest;
  return Target{Head{release.version.to_string(), release.sequence, m.commit}, release.payload_digest,
                m.platforms.linux_x86_64.sha256, m.platforms.linux_x86_64.size, m.artifactKeyId};
}

}  // namespace

// Parsing alone is not enough: the record must also be valid under the given policy. It serves as
// the repair check when a journal folder is opened.
bool journal_payload_valid(std::string_view payload, std::string_view policy) {
  auto record = parse_enrollment_record(payload);
  return record && validate_enrollment_record(*record, policy).ok();
}

Result<std::shared_ptr<EnrollmentStore>> EnrollmentStore::enroll(const std::filesystem::path& root,
                                                                 const Head& running,
                                                                 ReleaseChannel channel) {
  return open_or_create(root, running, std::move(channel), false);
}

Result<std::shared_ptr<EnrollmentStore>> EnrollmentStore::open_for_guardian(
    const std::filesystem::path& root, const Head& running, ReleaseChannel channel) {
  // The last argument turns on guardian mode, in which a missing folder is an error instead of a
  // reason to create one.
  return open_or_create(root, running, std::move(channel), true);
}

namespace {

// A creation stopped after its journal and before its checkpoint: the
// journal must still be the first record, of this running version, for
// this checkpoint, and the checkpoint's baseline is made now.
Status complete_interrupted_creation(const std::filesystem::path& journal_path,
                                     const std::filesystem::path& checkpoint_path,
                                     const std::string& policy, const Head& running) {
  auto journal = ProtectedFolder::open(journal_path, policy, [policy](std::string_view payload) {
    return journal_payload_valid(payload, policy);
  });
  if (!journal) return update_fault(kIo);
  auto bytes = journal->read();
  if (!bytes) return update_fault(kIo);
  VX_ASSIGN_OR_RETURN(auto record, parse_journal(std::move(*bytes)));
  // A journal past BootstrapPending had its checkpoint once, so a missing checkpoint then means a
  // lost one, and making a new baseline would hide that.
  if (!std::holds_alternative<BootstrapPending>(record.stage.value) || !(record.initial == running) ||
      record.checkpoint_directory != checkpoint_path)
    return update_fault(kInconsistent);
  // The running version and sequence equal the journal's initial head by the test above, which is
  // what assemble later compares the baseline with.
  VX_TRY(BaselineStore::create(checkpoint_path, policy, running.version, running.sequence));
  return {};
}

}  // namespace

// Chooses by which folders exist. Neither: a new enrollment. Journal only: the interrupted
// creation is completed, then opened normally. Checkpoint only: refused. Both: opened normally. In
// guardian mode only the last case is let through.
Result<std::shared_ptr<EnrollmentStore>> EnrollmentStore::open_or_create(const std::filesystem::path& root,
                                                                         const Head& running,
                                                                         ReleaseChannel channel,
                                                                         bool guardian) {
  VX_ASSIGN_OR_RETURN(auto canonical, canonical_root(root));
  const std::filesystem::path journal_path = canonical / kJournalFolderName;
  const std::filesystem::path checkpoint_path = canonical / kCheckpointFolderName;
  VX_ASSIGN_OR_RETURN(auto reserved, entry_exists(root / kReservedEnrollmentName));
  if (reserved) return update_fault(kInconsistent);
  if (!validate_head(running)) return update_fault(UpdateFault::Refused);
  auto policy = release_policy_digest(channel.policy);
  if (!policy) return update_fault(UpdateFault::Refused);
  // A process stopped while it created a folder can leave it without its
  // first record; such a folder never held one and is made again. The
  // journal is made first, so one without a record has no checkpoint yet.
  // The guardian leaves every folder as it finds it: what the program
  // would repair is, for the guardian, a store it cannot trust.
  if (!guardian) {
    (void)ProtectedFolder::remove_unfinished_creation(checkpoint_path, *policy);
    (void)ProtectedFolder::remove_unfinished_creation(journal_path, *policy);
  }
  // Asked after the removal above, so a folder that was just removed as unfinished counts as
  // missing and is created again.
  VX_ASSIGN_OR_RETURN(auto has_journal, entry_exists(journal_path));
  VX_ASSIGN_OR_RETURN(auto has_checkpoint, entry_exists(checkpoint_path));
  if (guardian && (!has_journal || !has_checkpoint)) return update_fault(kInconsistent);

  if (!has_journal && !has_checkpoint) {
    // A new enrollment: the journal in BootstrapPending, then the baseline,
    // then the journal Established.
    EnrollmentRecord record{1, *policy, checkpoint_path, running, running, std::nullopt, Stage{BootstrapPending{}}};
    VX_TRY(validate_enrollment_record(record, *policy));
    auto text = write_enrollment_record(record);
    if (!text) return update_fault(kIo);
    auto journal = ProtectedFolder::create(journal_path, *policy, *text);
    if (!journal) return update_fault(kIo);
    VX_ASSIGN_OR_RETURN(auto baseline,
                        BaselineStore::create(checkpoint_path, *policy, running.version, running.sequence));
    // A new baseline must carry no floor, since no release has been accepted under this enrollment
    // yet.
    if (baseline.record().floor) return update_fault(kInconsistent);
    VX_ASSIGN_OR_RETURN(auto slot,
                        DownloadSlot::create(checkpoint_path, running, std::move(baseline), std::move(channel)));
    std::shared_ptr<EnrollmentStore> store(
        new EnrollmentStore(std::move(*journal), std::move(record), std::move(slot), running, *policy));
    // Reads the journal back from disk before anything is built on it.
    VX_TRY(store->reverify_journal());
    EnrollmentRecord established = store->record_;
    established.stage = Stage{Established{}};
    // Established is written last, when baseline and slot exist. A stop before this leaves
    // BootstrapPending, which the next start turns into Established in assemble.
    VX_TRY(store->write_journal(std::move(established)));
    VX_TRY(store->check());
    return store;
  }
  // A journal alone completes an interrupted creation only when it was
  // stopped before the checkpoint existed; anything else stays refused.
  if (has_journal != has_checkpoint) {
    if (!has_journal) return update_fault(kInconsistent);
    VX_TRY(complete_interrupted_creation(journal_path, checkpoint_path, *policy, running));
    // Reopened through the ordinary road below.
  }

  const std::string policy_text = *policy;
  // The guardian leaves a leftover marker in place too: the folder stays in
  // recovery for it, and only the program's own start may prove it whole.
  PayloadRepairCheck repair_journal;
  if (!guardian)
    repair_journal = [policy_text](std::string_view payload) { return journal_payload_valid(payload, policy_text); };
  auto journal = ProtectedFolder::open(journal_path, *policy, repair_journal);
  // Another process holding the store is told apart from a broken folder.
  if (!journal) return fault_of(journal.error()) == kFolderLocked ? std::move(journal).error() : update_fault(kIo);
  auto bytes = journal->read();
  if (!bytes) return update_fault(kIo);
  VX_ASSIGN_OR_RETURN(auto record, parse_journal(std::move(*bytes)));
  VX_TRY(validate_enrollment_record(record, *policy));
  const auto* pending = std::get_if<InstallPending>(&record.stage.value);
  // True on the first start after an install: the new release runs while the journal still has the
  // old one as installed_head. With 1.2.0 installed and 1.3.0 pending, a program running as either
  // is accepted and one running as 1.4.0 is not.
  const bool at_target = pending && pending->target.head == running;
  if (!(record.installed_head == running) && !at_target) return update_fault(kInconsistent);
  if (record.checkpoint_directory != checkpoint_path) return update_fault(kInconsistent);
  VX_ASSIGN_OR_RETURN(auto store, assemble(std::move(*journal), std::move(record), checkpoint_path, running, *policy,
                                           !guardian, std::move(channel)));
  const EnrollmentRecord& r = (store)->record_;
  // A journal already settled for this release may still have candidate files beside it, if an
  // earlier start stopped between the journal write and the deletion. Completion is run again for
  // that.
  const bool receipt_here = std::holds_alternative<Established>(r.stage.value) && r.installed_receipt &&
                            r.installed_head == running;
  if (at_target || receipt_here) VX_TRY((store)->complete_pending_install());
  VX_TRY((store)->check());
  return store;
}

Result<std::shared_ptr<EnrollmentStore>> EnrollmentStore::assemble(
    ProtectedFolder journal, EnrollmentRecord record, const std::filesystem::path& checkpoint, const Head& running,
    const std::string& policy, bool completion, ReleaseChannel channel) {
  // Only the program's own start, which may complete a creation, may also
  // clear a leftover marker behind a whole baseline.
  auto baseline = BaselineStore::open(checkpoint, policy, running.version, running.sequence, completion);
  VX_TRY(baseline);
  const PolicyBaseline& b = baseline->record();
  // Journal and baseline were created from the same head, so a difference means that the two
  // folders do not belong together.
  if (b.policy != record.policy || b.baseline_version != record.initial.version ||
      b.baseline_sequence != record.initial.sequence)
    return update_fault(kInconsistent);
  const bool bootstrap = std::holds_alternative<BootstrapPending>(record.stage.value);
  // A creation may be finished only by the program itself, running as the version that began it,
  // and before a floor exists.
  if (bootstrap && (!completion || !(running == record.initial) || b.floor)) return update_fault(kInconsistent);
  VX_ASSIGN_OR_RETURN(auto slot, DownloadSlot::create(checkpoint, running, std::move(*baseline), std::move(channel)));
  std::shared_ptr<EnrollmentStore> store(
      new EnrollmentStore(std::move(journal), std::move(record), std::move(slot), running, policy));
  if (bootstrap) {
    EnrollmentRecord established = store->record_;
    established.stage = Stage{Established{}};
    VX_TRY(store->write_journal(std::move(established)));
  }
  VX_TRY(store->check());
  return store;
}

// Compares the journal on disk with record_, so a change made behind this object's back is noticed
// before record_ is relied on or written over.
Status EnrollmentStore::reverify_journal() {
  auto bytes = journal_.read();
  if (!bytes) return update_fault(kIo);
  VX_ASSIGN_OR_RETURN(auto record, parse_journal(std::move(*bytes)));
  if (!(record == record_)) return update_fault(kInconsistent);
  VX_TRY(validate_enrollment_record(record, policy_));
  return {};
}

// Replaces the journal in a fixed order: disk still equals memory, the new record is valid, the
// initial head is unchanged, then the write. record_ follows only after the write succeeded, so a
// failed one leaves memory describing the old journal.
Status EnrollmentStore::write_journal(EnrollmentRecord next) {
  if (auto same = reverify_journal(); !same) return same;
  VX_TRY(validate_enrollment_record(next, policy_));
  if (!(next.initial == record_.initial)) return update_fault(kInconsistent);
  auto text = write_enrollment_record(next);
  if (!text) return update_fault(kIo);
  if (!journal_.write(*text)) return update_fault(kIo);
  record_ = std::move(next);
  return {};
}

// The caller holds enrollment_mutex_. A pending install needs a floor that is exactly its target;
// an installed receipt also accepts a floor that has moved ahead; with neither, the floor has to
// be readable but may be empty.
Status EnrollmentStore::consistency_locked() {
  if (auto same = reverify_journal(); !same) return same;
  const PolicyBaseline b = slot_->baseline_record();
  if (b.policy != record_.policy || b.baseline_version != record_.initial.version ||
      b.baseline_sequence != record_.initial.sequence)
    return update_fault(kInconsistent);
  VX_ASSIGN_OR_RETURN(auto floor, slot_->read_floor());
  if (const auto* pending = std::get_if<InstallPending>(&record_.stage.value)) {
    const Target& t = pending->target;
    if (!floor || (floor)->sequence != t.head.sequence || (floor)->digest != t.payload_digest ||
        (floor)->version.to_string() != t.head.version)
      return update_fault(kInconsistent);
  } else if (record_.installed_receipt) {
    if (!floor || !receipt_matches_floor(*record_.installed_receipt, *floor)) return update_fault(kInconsistent);
  }
  return {};
}

Status EnrollmentStore::check() {
  std::lock_guard lock(enrollment_mutex_);
  return consistency_locked();
}

bool EnrollmentStore::candidate_files_absent() const {
  struct stat st {};
  return ::lstat((slot_->checkpoint() / kCandidateArtifactName).c_str(), &st) != 0 &&
         ::lstat((slot_->checkpoint() / kCandidateEnvelopeName).c_str(), &st) != 0;
}

Result<bool> EnrollmentStore::candidate_absent() {
  std::lock_guard lock(enrollment_mutex_);
  VX_TRY(consistency_locked());
  // False is an answer, not a failure. It also covers a pending install or another running head,
  // and makes start_update_download_worker choose a resume.
  return established() && at_running_head() && candidate_files_absent();
}

Result<std::uint64_t> EnrollmentStore::begin_download() {
  std::lock_guard lock(enrollment_mutex_);
  VX_TRY(consistency_locked());
  if (!established() || !at_running_head() || !candidate_files_absent()) return update_fault(kNotReady);
  VX_ASSIGN_OR_RETURN(auto status, slot_->status());
  // The journal and the slot each have a say: even with an Established journal, a slot still busy
  // with another generation refuses. The number returned by reset is the one that later calls must
  // present.
  if (status.phase != SlotPhase::Idle) return update_fault(kNotReady);
  return slot_->reset();
}

// Does not take enrollment_mutex_, so a cancel need not wait for a step that holds it.
Status EnrollmentStore::cancel_download(std::uint64_t generation) { return slot_->cancel(generation); }

Status EnrollmentStore::retire_download(std::uint64_t generation) {
  std::lock_guard lock(enrollment_mutex_);
  if (auto consistent = consistency_locked(); !consistent) return consistent;
  // Refused once an install is pending, so a candidate named by the journal does not lose its
  // generation here.
  if (!established() || !at_running_head() || !candidate_files_absent()) return update_fault(kNotReady);
  return slot_->discard(generation);
}

// Publishes the candidate, then names it in the journal. If the process stops in between, the
// candidate is there while the journal is still Established; the next run then does not find it
// absent and starts as a resume. Called again with InstallPending, it skips publishing and only
// confirms the target.
Status EnrollmentStore::promote(std::uint64_t generation) {
  std::lock_guard lock(enrollment_mutex_);
  if (auto consistent = consistency_locked(); !consistent) return consistent;
  if (established() && at_running_head()) {
    if (auto published = slot_->publish(generation); !published) return published;
    return record_install_pending(generation);
  }
  if (std::holds_alternative<InstallPending>(record_.stage.value)) return record_install_pending(generation);
  return update_fault(kNotReady);
}

Result<std::uint64_t> EnrollmentStore::verify_and_promote() {
  std::lock_guard lock(enrollment_mutex_);
  VX_TRY(consistency_locked());
  // An install that is already pending is let through: the files are staged again, and
  // record_install_pending then demands the same target.
  if (!at_running_head() || std::holds_alternative<BootstrapPending>(record_.stage.value))
    return update_fault(kNotReady);
  VX_ASSIGN_OR_RETURN(auto generation, slot_->stage_from_files());
  VX_TRY(slot_->publish(generation));
  if (auto recorded = record_install_pending(generation); !recorded) {
    // The slot is already published at this point, so it is marked failed rather than left
    // standing for a candidate that the journal did not accept.
    slot_->mark_failed();
    return recorded.error();
  }
  return generation;
}

// Binds the held candidate to the journal. Established becomes InstallPending; an existing
// InstallPending is left unwritten and must name the same target, so a repeated call changes
// nothing. The caller holds enrollment_mutex_.
Status EnrollmentStore::record_install_pending(std::uint64_t generation) {
  if (auto same = reverify_journal(); !same) return same;
  std::optional<Target> target;
  auto checked = slot_->check_held(generation, [&](const HeldCandidate& held,
                                                   const std::optional<ReleaseFloor>& floor) -> Status {
    if (!floor) return update_fault(kInconsistent);
    const VerifiedRelease& r = held.release;
    // The floor must already be this very release, not merely an older one that would admit it,
    // and the slot must stand on the same checkpoint and installed head as the journal. Otherwise
    // a candidate checked for one store could be recorded in another.
    if (r.policy_digest != record_.policy || floor->policy != r.policy_digest || floor->sequence != r.sequence ||
        !(floor->version == r.version) || floor->digest != r.payload_digest ||
        slot_->checkpoint() != record_.checkpoint_directory ||
        slot_->running().version != record_.installed_head.version ||
        slot_->running().sequence != record_.installed_head.sequence)
      return update_fault(kInconsistent);
    VX_ASSIGN_OR_RETURN(auto t, target_from_release(r));
    // Leaves the callback through the captured optional. It is set after the checks, so it may be
    // dereferenced once checked has been found good.
    target = std::move(t);
    return {};
  });
  if (!checked) return checked;
  if (established()) {
    EnrollmentRecord next = record_;
    // The installed head is kept as the starting point, which lets completion prove that the step
    // goes from that head to a newer one.
    next.stage = Stage{InstallPending{record_.installed_head, *target}};
    return write_journal(std::move(next));
  }
  if (const auto* pending = std::get_if<InstallPending>(&record_.stage.value))
    return pending->target == *target ? Status{} : Status{update_fault(kInconsistent)};
  return update_fault(kNotReady);
}

// Settles an install from within the new release: the journal first, the files after it. A stop in
// between leaves Established with a receipt, and the next start comes through the second branch to
// remove the files. Deleting first could leave a pending journal whose files are gone.
Status EnrollmentStore::complete_pending_install() {
  std::lock_guard lock(enrollment_mutex_);
  if (auto same = reverify_journal(); !same) return same;
  VX_ASSIGN_OR_RETURN(auto floor, slot_->read_floor());
  if (!floor || (floor)->policy != policy_) return update_fault(kInconsistent);
  const ReleaseFloor& f = *floor;
  if (const auto* pending = std::get_if<InstallPending>(&record_.stage.value)) {
    const Target& t = pending->target;
    // The running program must be the target itself, newer than the head it came from, and the
    // floor must be exactly that target. For a step from 1.2.0 to 1.3.0, a floor already at 1.4.0
    // is refused.
    if (!(running_ == t.head) || !(pending->from == record_.installed_head) || !head_is_newer(pending->from, running_) ||
        f.sequence != t.head.sequence || f.version.to_string() != t.head.version || f.digest != t.payload_digest)
      return update_fault(kInconsistent);
    EnrollmentRecord next = record_;
    next.installed_head = running_;
    // The receipt keeps the whole target, digests included, because the files are later proved
    // against it and not against the head alone.
    next.installed_receipt = t;
    next.stage = Stage{Established{}};
    if (auto written = write_journal(std::move(next)); !written) return written;
  } else if (established()) {
    if (!at_running_head() || !record_.installed_receipt) return update_fault(kNotReady);
    // Nothing is written in this branch. The floor may be ahead of the receipt here, unlike in the
    // pending case.
    if (!receipt_matches_floor(*record_.installed_receipt, f)) return update_fault(kInconsistent);
  } else {
    return update_fault(kNotReady);
  }
  if (!record_.installed_receipt) return update_fault(kInconsistent);
  // The files of the installed release, proved to be it, artifact first.
  const std::filesystem::path artifact_path = slot_->checkpoint() / kCandidateArtifactName;
  const std::filesystem::path envelope_path = slot_->checkpoint() / kCandidateEnvelopeName;
  auto has_artifact = entry_exists(artifact_path);
  auto has_envelope = entry_exists(envelope_path);
  if (!has_artifact || !has_envelope) return update_fault(kIo);
  // Neither file left means that an earlier pass finished the deletion, or that there was nothing
  // to delete.
  if (!*has_artifact && !*has_envelope) return {};
  VX_ASSIGN_OR_RETURN(auto envelope, read_checked_small_file(envelope_path));
  // Verified as the receipt's own release: newer than the enrollment's
  // start, at the receipt's floor.
  const Target& receipt = *record_.installed_receipt;
  auto receipt_floor = make_floor(receipt.head.sequence, receipt.head.version, receipt.payload_digest, record_.policy);
  if (!receipt_floor) return update_fault(kInconsistent);
  // The initial head is the base because the running release would not count as newer than itself.
  // The floor is built from the receipt, as the stored one may have moved on.
  VX_ASSIGN_OR_RETURN(auto release,
                      verify_update_envelope(slot_->channel().policy, record_.initial.version, record_.initial.sequence,
                                             envelope, std::optional<ReleaseFloor>(std::move(*receipt_floor))));
  auto target = target_from_release(release);
  // Files of some other release are not deleted: the mismatch ends in an error and they stay where
  // they are.
  if (!target || !(*target == receipt)) return update_fault(kInconsistent);
  VX_ASSIGN_OR_RETURN(auto envelope_file, open_checked_for_read(envelope_path));
  // Read once more after the handle is open. If the text differs from what was verified, the file
  // changed in between and the handle may belong to another one.
  auto again = read_checked_small_file(envelope_path);
  if (!again || *again != envelope) return update_fault(kInconsistent);
  // An envelope alone is accepted, which is what a stop after the first deletion leaves. The
  // envelope goes last because the artifact is proved through it.
  if (*has_artifact) {
    VX_ASSIGN_OR_RETURN(auto artifact, open_checked_for_read(artifact_path));
    // Digest, signature and deletion all use the one open file, so the file removed is the one
    // that was proved.
    if (auto digest = verify_artifact_digest(artifact.fd.get(), release); !digest) return digest;
    if (auto signature = verify_artifact_signature(artifact.fd.get(), release); !signature) return signature;
    if (!delete_through_handle(std::move(artifact))) return update_fault(kIo);
  }
  if (!delete_through_handle(std::move(envelope_file))) return update_fault(kIo);
  return {};
}

}  // namespace vexlo::updater

namespace vexlo::updater {

// Collects what the handoff is tied to: the running head, the complete target and the policy. The
// digest is taken over the envelope's exact bytes, so an envelope with the same content in another
// layout gives a different binding.
HandoffBinding build_guardian_binding(const Head& running, const std::string& policy, const Target& target,
                                      std::string_view envelope) {
  HandoffBinding b;
  b.app_id = std::string(kAppId);
  b.channel = std::string(build_channel());
  b.platform = std::string(kPlatform);
  b.policy = policy;
  b.from_version = running.version;
  b.from_sequence = running.sequence;
  b.from_commit = running.commit;
  b.target_version = target.head.version;
  b.target_sequence = target.head.sequence;
  b.target_commit = target.head.commit;
  b.payload_digest = target.payload_digest;
  b.artifact_sha256 = target.artifact_sha256;
  b.artifact_size = target.artifact_size;
  b.artifact_key_id = target.artifact_key_id;
  b.envelope_digest = sha256_hex(envelope);
  return b;
}

// Repeats the checks on a ticket after it was made. The path is compared with the open file first,
// because the digest and signature checks look only at the descriptor and would not notice that
// the path now leads elsewhere.
Status recheck_ticket_artifact(const InstallTicket& ticket) {
  if (auto same = check_final_path(ticket.artifact.fd.get(), ticket.artifact_path); !same) return same;
  if (auto digest = verify_artifact_digest(ticket.artifact.fd.get(), ticket.release); !digest) return digest;
  return verify_artifact_signature(ticket.artifact.fd.get(), ticket.release);
}

// Made by the old release before it hands over. It changes neither the journal nor the candidate,
// so a failed attempt leaves the install pending.
Result<InstallTicket> EnrollmentStore::prepare_install_ticket() {
  std::lock_guard lock(enrollment_mutex_);
  VX_TRY(consistency_locked());
  const auto* pending = std::get_if<InstallPending>(&record_.stage.value);
  if (!pending) return update_fault(kNotReady);
  // The step must start at the release now running and recorded as installed; a program already
  // running as the target is refused.
  if (!(running_ == pending->from) || !(running_ == record_.installed_head)) return update_fault(kInconsistent);
  const Target pending_target = pending->target;
  std::optional<InstallTicket> ticket;
  // Under the slot lock: the held candidate verified again against the
  // floor as it is now, and bound to the pending target.
  auto checked = slot_->check_held(slot_->generation(), [&](const HeldCandidate& held,
                                                            const std::optional<ReleaseFloor>& floor) -> Status {
    if (!floor) return update_fault(kInconsistent);
    VX_ASSIGN_OR_RETURN(auto again, verify_update_envelope(slot_->channel().policy, running_.version, running_.sequence,
                                                           held.envelope, floor));
    VX_ASSIGN_OR_RETURN(auto target, target_from_release(again));
    VX_ASSIGN_OR_RETURN(auto earlier, target_from_release(held.release));
    // Both the fresh verification and the release held since staging must give the pending target,
    // so journal, memory and envelope agree on one release.
    if (!(target == pending_target) || !(earlier == pending_target)) return update_fault(kInconsistent);
    // The ticket gets a descriptor of its own that stays open when the slot closes its one, and
    // that is closed on exec. Both share one file offset, as duplicated descriptors do.
    const int copy = ::fcntl(held.artifact.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return update_fault(kIo);
    CheckedFile artifact{fs::UniqueFd(copy), held.artifact.path, std::nullopt};
    if (auto digest = verify_artifact_digest(artifact.fd.get(), again); !digest) return digest;
    if (auto signature = verify_artifact_signature(artifact.fd.get(), again); !signature) return signature;
    VX_ASSIGN_OR_RETURN(auto on_disk, read_checked_small_file(slot_->checkpoint() / kCandidateEnvelopeName));
    // The envelope on disk must equal the held one byte for byte, since the binding carries the
    // digest of the held text.
    if (on_disk != held.envelope) return update_fault(kInconsistent);
    HandoffBinding binding = build_guardian_binding(running_, policy_, pending_target, held.envelope);
    ticket.emplace(InstallTicket{pending_target.head.version, slot_->checkpoint() / kCandidateArtifactName,
                                 std::move(again), std::move(binding), std::move(artifact),
                                 pending_target.artifact_size});
    return {};
  });
  // Returns on failure before the ticket is dereferenced; it is filled as the callback's last
  // step, after each check has passed.
  VX_TRY(checked);
  return std::move(*ticket);
}

}  // namespace vexlo::updater
