#pragma once
// What the download runs and the status ask of the enrollment store: the
// clean-store question, the download generations of its candidate slot, the
// three tasks (check, verified download, resumption) and the promotion of a
// downloaded candidate. Every failure is an Error of the UPDATER_ family,
// its `UpdateFault` read with fault_of().

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {


struct SlotProgress {
  std::optional<std::uint64_t> total;  // absent until the size is known
  std::uint64_t received = 0;
};

enum class SlotPhase : std::uint8_t { Idle, Started, Running, Ready, Cancelled, Failed };

struct SlotStatus {
  SlotPhase phase = SlotPhase::Idle;
  std::string version;      // Ready: the candidate's version text
  std::uint64_t bytes = 0;  // Ready: the installer's size
};

// A release the check found: its canonical version text and announced size.
struct AvailableRelease {
  std::string version;
  std::uint64_t bytes = 0;
};

class CandidateStore {
 public:
  virtual ~CandidateStore() = default;

  // True exactly when the store is established at the running head and no
  // candidate file exists.
  virtual Result<bool> candidate_absent() = 0;
  virtual Result<std::uint64_t> begin_download() = 0;
  virtual Status cancel_download(std::uint64_t generation) = 0;
  virtual Status retire_download(std::uint64_t generation) = 0;
  virtual Result<SlotProgress> download_progress() = 0;
  virtual Result<SlotStatus> download_status() = 0;
  virtual Status promote(std::uint64_t generation) = 0;

  // The tasks, run to completion on the calling thread.
  virtual Result<std::optional<AvailableRelease>> run_check(std::uint64_t generation) = 0;
  // True when a verified candidate was downloaded, false for no update.
  virtual Result<bool> run_download(std::uint64_t generation) = 0;
  virtual Result<std::uint64_t> resume_pending() = 0;
};

}  // namespace vexlo::updater
