#pragma once
// The enrollment store binds this installation to the update policy and
// keeps, across runs and across the hand-off to the installer, which release
// is installed, which one is about to be, and the release enrollment started
// from. Two protected folders below the state root hold its records: the
// journal (the enrollment record) and the checkpoint (the baseline, and the
// candidate files of a downloaded release). Both stay open and locked for
// the life of the store, so a second process cannot open it.
//
// Lock order: the enrollment lock, the slot lock, the checkpoint lock.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "vexlo/core/result.h"
#include "vexlo/updater/candidate_store.h"
#include "vexlo/updater/download_slot.h"
#include "vexlo/updater/install_ticket.h"
#include "vexlo/updater/protected_folder.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

inline constexpr std::string_view kJournalFolderName = "official-update-journal-v1";
inline constexpr std::string_view kCheckpointFolderName = "official-update-checkpoint-v1";
inline constexpr std::string_view kReservedEnrollmentName = "official-update-enrollment-v1";

class EnrollmentStore : public CandidateStore {
 public:
  // Opens the store below `root` for the running head, or creates it.
  static Result<std::shared_ptr<EnrollmentStore>> enroll(const std::filesystem::path& root,
                                                         const Head& running, ReleaseChannel channel);
  // The guardian's open: an existing, complete store only. It never makes a
  // folder, never clears an unfinished one and never completes an
  // interrupted creation; any of those is the inconsistent code.
  static Result<std::shared_ptr<EnrollmentStore>> open_for_guardian(const std::filesystem::path& root,
                                                                                  const Head& running,
                                                                                  ReleaseChannel channel);

  Status check();
  const EnrollmentRecord& record() const { return record_; }
  DownloadSlot& slot() { return *slot_; }

  // CandidateStore.
  Result<bool> candidate_absent() override;
  Result<std::uint64_t> begin_download() override;
  Status cancel_download(std::uint64_t generation) override;
  Status retire_download(std::uint64_t generation) override;
  Result<SlotProgress> download_progress() override { return slot_->progress(); }
  Result<SlotStatus> download_status() override { return slot_->status(); }
  Status promote(std::uint64_t generation) override;
  Result<std::optional<AvailableRelease>> run_check(std::uint64_t generation) override;
  Result<bool> run_download(std::uint64_t generation) override;
  Result<std::uint64_t> resume_pending() override;

  // The pair on disk verified, published and recorded as the pending
  // install: its generation.
  Result<std::uint64_t> verify_and_promote();
  // At the start of the target release: the journal moves to Established
  // with the receipt, and the candidate files are proved and deleted.
  Status complete_pending_install();
  // The pending install proved against the journal, the floor, the slot
  // and the files on disk: the ticket that starts it. Changes nothing.
  Result<InstallTicket> prepare_install_ticket();

 private:
  EnrollmentStore(ProtectedFolder journal, EnrollmentRecord record, std::unique_ptr<DownloadSlot> slot, Head running,
                  std::string policy)
      : journal_(std::move(journal)),
        record_(std::move(record)),
        slot_(std::move(slot)),
        running_(std::move(running)),
        policy_(std::move(policy)) {}

  static Result<std::shared_ptr<EnrollmentStore>> open_or_create(const std::filesystem::path& root,
                                                                               const Head& running,
                                                                               ReleaseChannel channel, bool guardian);
  static Result<std::shared_ptr<EnrollmentStore>> assemble(ProtectedFolder journal,
                                                           EnrollmentRecord record,
                                                           const std::filesystem::path& checkpoint,
                                                           const Head& running, const std::string& policy,
                                                           bool completion, ReleaseChannel channel);
  Status consistency_locked();
  Status reverify_journal();
  Status write_journal(EnrollmentRecord next);
  bool at_running_head() const { return record_.installed_head == running_; }
  bool established() const { return std::holds_alternative<Established>(record_.stage.value); }
  bool candidate_files_absent() const;
  Status record_install_pending(std::uint64_t generation);
  // The task's own end: the slot's phase, then the settling of the attempt.
  Status settle(std::uint64_t generation);
  // A run of `generation` may start: no candidate is held and the slot is
  // taken; a stale generation is settled first.
  Status begin_run(std::uint64_t generation);

  std::mutex enrollment_mutex_;
  ProtectedFolder journal_;
  EnrollmentRecord record_;
  std::unique_ptr<DownloadSlot> slot_;
  const Head running_;
  const std::string policy_;
};

// The record's own rules, as a repair check for an interrupted replacement.
bool journal_payload_valid(std::string_view payload, std::string_view policy);

}  // namespace vexlo::updater
