#pragma once
// The checkpoint folder's download slot: whether an attempt is open,
// running, cancelled or failed, or whether a verified release is held, with
// the generation counter that fences every attempt. Opening an attempt,
// cancelling it and staging a candidate each advance the generation and
// publish it on the watch; operations about one attempt name the generation
// they expect, so a stale caller is refused instead of acting on another.
//
// Lock order: the slot lock, then the checkpoint lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/updater/candidate_store.h"
#include "vexlo/updater/checkpoint_baseline.h"
#include "vexlo/updater/envelope_verify.h"
#include "vexlo/updater/update_files.h"
#include "vexlo/updater/update_http.h"

namespace vexlo::updater {

inline constexpr std::string_view kCandidateEnvelopeName = "candidate.envelope";
inline constexpr std::string_view kCandidateArtifactName = "candidate.artifact";
inline constexpr std::string_view kPartialPrefix = "vexlo-verified-download-";
inline constexpr std::string_view kPartialSuffix = ".partial";

// "vexlo-verified-download-" + 6 letters or digits + ".partial".
bool is_partial_download_name(std::string_view name);
// A new temporary download file of that name form in `folder`.
Result<CheckedFile> create_partial_download(const std::filesystem::path& folder);
// A written and synced temporary takes its final name (never over an
// existing file): a process stopped before that leaves a temporary, which
// the next start removes, never a half-written candidate file.
Status place_partial_download(CheckedFile& file, const std::filesystem::path& final_path);

// The verified release a slot holds: the release, its envelope exactly as
// fetched, and the open artifact (the temporary download file, or
// "candidate.artifact" once published).
struct HeldCandidate {
  VerifiedRelease release;
  std::string envelope;
  CheckedFile artifact;
};

// Where the slot's releases come from and are checked against.
struct ReleaseChannel {
  PolicyInputs policy;
  HttpSettings http;
};

class DownloadSlot {
 public:
  // Lists the checkpoint folder: only the baseline's own files and the two
  // candidate files may be there. Temporary download files left by a
  // process that was killed are never trusted: they are removed and logged.
  static Result<std::unique_ptr<DownloadSlot>> create(const std::filesystem::path& checkpoint,
                                                      const Head& running, BaselineStore baseline,
                                                      ReleaseChannel channel);

  // A new attempt: Armed with the next generation.
  Result<std::uint64_t> reset();
  // Armed -> Downloading for the current generation.
  Status begin(std::uint64_t generation);
  // The attempt is cancelled: Cancelled with the next generation (a held
  // candidate is never cancelled this way).
  Status cancel(std::uint64_t generation);
  // The attempt's task has stopped and left no file: 7, 12.
  Status confirm_stopped(std::uint64_t generation);
  // Back to Empty after a confirmed stop.
  Status discard(std::uint64_t generation);
  // Ends a running attempt: Failed, back to Empty (no update) or Held with
  // the downloaded candidate, while the generation is still its own.
  enum class End : std::uint8_t { Failed, NothingNew };
  bool end_attempt(std::uint64_t generation, End end);
  // false when the generation has moved on; the candidate is then handed back.
  std::optional<HeldCandidate> hold_download(std::uint64_t generation, HeldCandidate candidate);
  bool set_total(std::uint64_t generation, std::uint64_t total);
  bool set_received(std::uint64_t generation, std::uint64_t received);
  void mark_failed();

  Result<SlotProgress> progress();
  Result<SlotStatus> status();
  bool is_current(std::uint64_t generation) const { return watch_->load() == generation; }
  std::uint64_t generation() const { return watch_->load(); }

  // The pair in the checkpoint folder, verified and taken into the slot:
  // the new generation. Empty -> Held.
  Result<std::uint64_t> stage_from_files();
  // Writes the held candidate's files (when absent) and raises the floor.
  Status publish(std::uint64_t generation);
  // The held candidate's artifact digest, under the slot lock.
  Status check_held(std::uint64_t generation,
                         const std::function<Status(const HeldCandidate&, const std::optional<ReleaseFloor>&)>& check);

  // Nothing but the baseline's own files in the checkpoint folder: 7.
  Status folder_clean() const;
  Result<std::optional<ReleaseFloor>> read_floor();
  Status raise_floor(const VerifiedRelease& release);
  // A copy, taken under the checkpoint lock.
  PolicyBaseline baseline_record();

  const std::filesystem::path& checkpoint() const { return checkpoint_; }
  const Head& running() const { return running_; }
  const ReleaseChannel& channel() const { return channel_; }
  std::mutex& checkpoint_mutex() { return checkpoint_mutex_; }

 private:
  enum class State : std::uint8_t { Empty, Armed, Downloading, Held, Cancelled, Failed };
  DownloadSlot(std::filesystem::path checkpoint, Head running, BaselineStore baseline, ReleaseChannel channel)
      : checkpoint_(std::move(checkpoint)),
        running_(std::move(running)),
        channel_(std::move(channel)),
        baseline_(std::move(baseline)) {}
  void publish_generation(std::uint64_t g) { watch_->store(g); }

  const std::filesystem::path checkpoint_;
  const Head running_;
  const ReleaseChannel channel_;

  std::mutex mutex_;
  State state_ = State::Empty;
  std::optional<HeldCandidate> held_;
  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;
  struct StopMark {
    std::uint64_t marked = 0;
    std::uint64_t at = 0;
  };
  std::optional<StopMark> stop_;
  std::optional<std::uint64_t> cancelled_;
  std::shared_ptr<std::atomic<std::uint64_t>> watch_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  std::mutex checkpoint_mutex_;
  BaselineStore baseline_;
};

}  // namespace vexlo::updater
