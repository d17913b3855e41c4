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

template <class T>
using StoreResult = Result<T>;
using StoreStatus = Status;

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
  virtual StoreResult<bool> candidate_absent() = 0;
  virtual StoreResult<std::uint64_t> begin_download() = 0;
  virtual StoreStatus cancel_download(std::uint64_t generation) = 0;
  virtual StoreStatus retire_download(std::uint64_t generation) = 0;
  virtual StoreResult<SlotProgress> download_progress() = 0;
  virtual StoreResult<SlotStatus> download_status() = 0;
  virtual StoreStatus promote(std::uint64_t generation) = 0;

  // The tasks, run to completion on the calling thread.
  virtual StoreResult<std::optional<AvailableRelease>> run_check(std::uint64_t generation) = 0;
  // True when a verified candidate was downloaded, false for no update.
  virtual StoreResult<bool> run_download(std::uint64_t generation) = 0;
  virtual StoreResult<std::uint64_t> resume_pending() = 0;
};

}  // namespace vexlo::updater
