#pragma once
// The updater's runtime: built once at start-up from the build identity,
// registered as a managed state, and the only way the update commands reach
// the download machinery. Its state never changes while the process runs.
//
// Lock order: the runtime lock, then the worker slot, then the download
// state, then the update-safety registry. The enrollment store's own locks
// are taken under the runtime lock but never under the other two.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/updater/candidate_store.h"
#include "vexlo/updater/download_state.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

// Error codes of the runtime and its worker.
inline constexpr const char* kDownloadRecoveryRequired = "UPDATE_DOWNLOAD_RECOVERY_REQUIRED";
inline constexpr const char* kDownloadNotConfigured = "UPDATE_DOWNLOAD_NOT_CONFIGURED";
inline constexpr const char* kDownloadNotIdle = "UPDATE_DOWNLOAD_NOT_IDLE";
inline constexpr const char* kDownloadForbidden = "UPDATE_DOWNLOAD_FORBIDDEN";
inline constexpr const char* kDownloadWorkerFailed = "UPDATE_DOWNLOAD_WORKER_FAILED";
inline constexpr const char* kDownloadCancelFailed = "UPDATE_DOWNLOAD_CANCEL_FAILED";
inline constexpr const char* kWorkerPoisoned = "UPDATE_WORKER_POISONED";
inline constexpr const char* kWorkerBusy = "UPDATE_WORKER_BUSY";
inline constexpr const char* kWorkerRecoveryRequired = "UPDATE_WORKER_RECOVERY_REQUIRED";
inline constexpr const char* kWorkerGenerationExhausted = "UPDATE_WORKER_GENERATION_EXHAUSTED";
inline constexpr const char* kWorkerNotAdmitted = "UPDATE_WORKER_NOT_ADMITTED";
inline constexpr const char* kWorkerSpawnFailed = "UPDATE_WORKER_SPAWN_FAILED";
inline constexpr const char* kWorkerSupervisorFailed = "UPDATE_WORKER_SUPERVISOR_FAILED";
inline constexpr const char* kWorkerIdle = "UPDATE_WORKER_IDLE";
inline constexpr const char* kWorkerStale = "UPDATE_WORKER_STALE";
inline constexpr const char* kWorkerNotCancellable = "UPDATE_WORKER_NOT_CANCELLABLE";

inline constexpr std::string_view kUpdateLeaseLabel = "Official update download and checkpoint worker";

// Linux thread names hold at most 15 bytes.
inline constexpr const char* kWorkerThreadName = "vexlo-upd-dl";
inline constexpr const char* kSupervisorThreadName = "vexlo-upd-super";
static_assert(std::string_view(kWorkerThreadName).size() <= 15 && std::string_view(kSupervisorThreadName).size() <= 15);

struct DownloadControl;
struct WorkerRecord;

// The record of the latest run; guarded by its own mutex.
struct WorkerSlot {
  std::mutex mutex;
  std::shared_ptr<WorkerRecord> record;
  // Before the first run there is nothing to cancel.
  std::function<Status()> cancel = [] { return ok_status(); };
  std::uint64_t generation = 0;
  std::optional<std::thread> supervisor;
  std::shared_ptr<std::atomic<bool>> supervisor_done;  // set by the supervisor as its last act
};

struct DownloadRuntime {
  std::shared_ptr<CandidateStore> store;
  update_safety::UpdateSafety safety;
  std::shared_ptr<DownloadState> state = std::make_shared<DownloadState>();
  WorkerSlot slot;
  // Threads are started through this; tests stand in one that fails.
  std::function<std::optional<std::thread>(const char* name, std::function<void()> body)> start_thread;

  DownloadRuntime(std::shared_ptr<CandidateStore> s, update_safety::UpdateSafety safety_handle);
  // Cancels the latest run and waits for its supervisor.
  ~DownloadRuntime();
};

enum class RuntimeState : std::uint8_t { NotConfigured, Refused, Configured };

class OfficialUpdateRuntime {
 public:
  static std::shared_ptr<OfficialUpdateRuntime> not_configured();
  static std::shared_ptr<OfficialUpdateRuntime> refused();
  static std::shared_ptr<OfficialUpdateRuntime> configured(std::unique_ptr<DownloadRuntime> runtime);

  RuntimeState state() const { return state_; }
  std::mutex& mutex() { return mutex_; }
  DownloadRuntime* download() { return runtime_.get(); }

 private:
  std::mutex mutex_;
  RuntimeState state_ = RuntimeState::NotConfigured;
  std::unique_ptr<DownloadRuntime> runtime_;
};

// Opens (or creates) the enrollment store below the state root for the
// running head; none when it cannot be opened.
using StoreOpener =
    std::function<std::shared_ptr<CandidateStore>(const std::filesystem::path& state_root, const Head& running)>;

struct IdentityInputs {
  std::optional<std::string> identity_text;  // none: a build without identity
  std::string version_text;
  std::optional<std::filesystem::path> state_root;  // none: the system names no folder
  std::optional<update_safety::UpdateSafety> safety;
  StoreOpener open_store = [](const std::filesystem::path&, const Head&) { return std::shared_ptr<CandidateStore>(); };
};

// The identity checks, the state root, the running head and the store, in
// that order; the first failure decides (the reason is not kept).
std::shared_ptr<OfficialUpdateRuntime> read_build_identity(IdentityInputs inputs);

// The runtime from the build's own identity, then the automatic check
// (its answer ignored).
std::shared_ptr<OfficialUpdateRuntime> init_official_update_runtime(IdentityInputs inputs);

// The status as the page reads it: one JSON object, keys always present in
// their order.
Result<std::string> official_update_download_status(OfficialUpdateRuntime& runtime);

// Starts a run and answers its generation; `automatic` is the start-up check.
Result<std::uint64_t> start_update_download_worker(OfficialUpdateRuntime& runtime, bool automatic);
Status cancel_update_download(OfficialUpdateRuntime& runtime, std::uint64_t generation);

}  // namespace vexlo::updater
