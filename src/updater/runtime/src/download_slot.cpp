/*
 * Carries one update candidate from an armed attempt to verified files in the checkpoint folder,
 * with a generation number that tells a current caller from a late one. Arming, cancelling and
 * staging each move the number on, and work reported under an old number is turned away. The
 * state, the counters and the held candidate share one mutex; the baseline store has its own,
 * which is taken second when both are needed. New files are written under a partial name, flushed,
 * and only then renamed to their final name.
 */
#include "vexlo/updater/download_slot.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "vexlo/core/file_at.h"
#include "vexlo/platform/crypto.h"
#include "vexlo/platform/files.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/protected_folder.h"

namespace vexlo::updater {
namespace {

// The number has no successor, so the steps that would advance it refuse instead; wrapping to 0
// would let old numbers become current again.
constexpr std::uint64_t kLastGeneration = std::numeric_limits<std::uint64_t>::max();

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Looks at the name itself, so a dangling link counts as present.
bool exists_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A new or renamed entry is sure to survive a power loss only once its folder is flushed as well.
bool sync_folder(const std::filesystem::path& folder) {
  fs::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

// Writes a new file whole and flushes it.
Result<CheckedFile> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  VX_ASSIGN_OR_RETURN(auto file, create_partial_download(path.parent_path()));
  // The contents are flushed before the rename, so the final name does not appear ahead of its
  // bytes. After a failure the file keeps its partial name, which DownloadSlot::create recognises
  // and removes.
  if (!fs::write_all(file.fd.get(), bytes).ok() || ::fsync(file.fd.get()) != 0) return update_fault(UpdateFault::Io);
  VX_TRY(place_partial_download(file, path));
  return file;
}

// Copies the held artifact into a new file from its first byte.
Result<CheckedFile> copy_new_file(int from, const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(auto file, create_partial_download(path.parent_path()));
  std::string block(kFileBlockBytes, '\0');
  off_t offset = 0;
  for (;;) {
    // Reads at its own offset, so the descriptor's current position does not matter. A file of
    // 150000 bytes comes as 65536, 65536 and 18928 when reads are full, then 0 ends the loop; a
    // short read only moves the offset less.
    const ssize_t n = ::pread(from, block.data(), block.size(), offset);
    if (n < 0) return update_fault(UpdateFault::Io);
    if (n == 0) break;
    if (!fs::write_all(file.fd.get(), block.data(), static_cast<std::size_t>(n)).ok())
      return update_fault(UpdateFault::Io);
    offset += n;
  }
  if (::fsync(file.fd.get()) != 0) return update_fault(UpdateFault::Io);
  VX_TRY(place_partial_download(file, path));
  return file;
}

// These are the 62 characters is_alnum accepts, so generated names are recognised later. The array
// also holds a closing zero byte, so its size is not the bound for the random index.
const char kPartialAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

Result<CheckedFile> create_partial_download(const std::filesystem::path& folder) {
  std::string name(kPartialPrefix);
  for (int i = 0; i < 6; ++i) name += kPartialAlphabet[platform::random_below(62)];
  name += kPartialSuffix;
  // An existing name is refused, so a clash of random names ends in a fault and not in an
  // overwritten file.
  return create_checked_file(folder / name);
}

Status place_partial_download(CheckedFile& file, const std::filesystem::path& final_path) {
  // The rename works on names, not on the descriptor, so both are matched before it and again
  // after it.
  if (!check_final_path(file.fd.get(), file.path)) return update_fault(UpdateFault::Io);
  if (!platform::rename_no_replace(file.path.string(), final_path.string())) return update_fault(UpdateFault::Io);
  // Set right after the rename, so that the record names the file's real place even when a later
  // check fails.
  file.path = final_path;
  if (!check_final_path(file.fd.get(), final_path)) return update_fault(UpdateFault::Io);
  fs::UniqueFd folder(::open(final_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::fsync(folder.get()) != 0) return update_fault(UpdateFault::Io);
  return {};
}

bool is_partial_download_name(std::string_view name) {
  // With the length fixed first, prefix and suffix cannot overlap and exactly six characters lie
  // between them.
  if (name.size() != kPartialPrefix.size() + 6 + kPartialSuffix.size()) return false;
  if (!name.starts_with(kPartialPrefix) || !name.ends_with(kPartialSuffix)) return false;
  for (char c : name.substr(kPartialPrefix.size(), 6))
    if (!is_alnum(c)) return false;
  return true;
}

Result<std::unique_ptr<DownloadSlot>> DownloadSlot::create(const std::filesystem::path& checkpoint,
                                                           const Head& running, BaselineStore baseline,
                                                           ReleaseChannel channel) {
  std::error_code ec;
  std::filesystem::directory_iterator it(checkpoint, ec);
  if (ec) return update_fault(UpdateFault::Io);
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // Candidate files are let through unread here; stage_from_files verifies them.
    if (is_protected_folder_entry(name) || name == kCandidateArtifactName || name == kCandidateEnvelopeName) continue;
    if (is_partial_download_name(name)) {
      // A download cut short by a crash: never trusted, so never kept.
      const bool removed = ::unlink(entry.path().c_str()) == 0;
      runtime::record_diagnostic_event("updater", "partial-download-removed",
                                       {{"file", entry.path().string()}, {"removed", removed}});
      if (removed) continue;
    }
    return update_fault(UpdateFault::Io);
  }
  return std::unique_ptr<DownloadSlot>(new DownloadSlot(checkpoint, running, std::move(baseline), std::move(channel)));
}

// Arms a new attempt from any state, dropping a held candidate. The old stop mark goes too, so a
// discard needs a new confirmation.
Result<std::uint64_t> DownloadSlot::reset() {
  std::lock_guard lock(mutex_);
  const std::uint64_t g = generation();
  if (g == kLastGeneration) return update_fault(UpdateFault::InvalidState);
  held_.reset();
  state_ = State::Armed;
  total_.reset();
  received_ = 0;
  stop_.reset();
  cancelled_.reset();
  publish_generation(g + 1);
  return g + 1;
}

Status DownloadSlot::begin(std::uint64_t g) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return update_fault(UpdateFault::StaleGeneration);
  if (state_ != State::Armed) return update_fault(UpdateFault::InvalidState);
  state_ = State::Downloading;
  return {};
}

// Cancelling 4 makes 5 current, so a worker still reporting under 4 is turned away at its next
// call. The 4 is remembered so that confirm_stopped can still accept it. A held candidate can no
// longer be cancelled.
Status DownloadSlot::cancel(std::uint64_t g) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return update_fault(UpdateFault::StaleGeneration);
  if (g == kLastGeneration || state_ == State::Held) return update_fault(UpdateFault::InvalidState);
  state_ = State::Cancelled;
  cancelled_ = g;
  publish_generation(g + 1);
  return {};
}

Status DownloadSlot::confirm_stopped(std::uint64_t g) {
  if (auto clean = folder_clean(); !clean) return clean;
  std::lock_guard lock(mutex_);
  const std::uint64_t current = generation();
  if (g != current && !(cancelled_ && *cancelled_ == g)) return update_fault(UpdateFault::StaleGeneration);
  // Keeps both numbers: after cancelling 4 the mark is 4 at 5, and discard(4) works only while 5
  // is still current.
  stop_ = StopMark{g, current};
  return {};
}

Status DownloadSlot::discard(std::uint64_t g) {
  std::lock_guard lock(mutex_);
  if (!stop_ || stop_->marked != g || stop_->at != generation()) return update_fault(UpdateFault::InvalidState);
  // A confirmed stop is not enough: an armed, running or held slot is still refused.
  if (state_ != State::Empty && state_ != State::Cancelled && state_ != State::Failed)
    return update_fault(UpdateFault::InvalidState);
  // Checked again under the lock, since files may have appeared after the stop was confirmed.
  if (auto clean = folder_clean(); !clean) return clean;
  state_ = State::Empty;
  held_.reset();
  total_.reset();
  received_ = 0;
  stop_.reset();
  cancelled_.reset();
  return {};
}

// The number stays current after the end, so the same one can be confirmed as stopped and
// discarded. False means that the attempt was superseded and nothing changed.
bool DownloadSlot::end_attempt(std::uint64_t g, End end) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return false;
  state_ = end == End::Failed ? State::Failed : State::Empty;
  return true;
}

// A stale caller gets its candidate back and stays responsible for the file; an empty answer means
// the slot has taken it.
std::optional<HeldCandidate> DownloadSlot::hold_download(std::uint64_t g, HeldCandidate candidate) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return candidate;
  held_.emplace(std::move(candidate));
  state_ = State::Held;
  return std::nullopt;
}

// False once the attempt was cancelled or replaced, so a late figure cannot land in the next
// attempt's progress.
bool DownloadSlot::set_total(std::uint64_t g, std::uint64_t total) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return false;
  total_ = total;
  return true;
}

bool DownloadSlot::set_received(std::uint64_t g, std::uint64_t received) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return false;
  received_ = received;
  return true;
}

// Takes no generation: it fails whichever attempt is current.
void DownloadSlot::mark_failed() {
  std::lock_guard lock(mutex_);
  held_.reset();
  state_ = State::Failed;
}

Result<SlotProgress> DownloadSlot::progress() {
  std::lock_guard lock(mutex_);
  return SlotProgress{total_, received_};
}

Result<SlotStatus> DownloadSlot::status() {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::Empty: return SlotStatus{SlotPhase::Idle, {}, 0};
    case State::Armed: return SlotStatus{SlotPhase::Started, {}, 0};
    case State::Downloading: return SlotStatus{SlotPhase::Running, {}, 0};
    case State::Cancelled: return SlotStatus{SlotPhase::Cancelled, {}, 0};
    case State::Failed: return SlotStatus{SlotPhase::Failed, {}, 0};
    // Held is set only right after held_ is filled, and each step that clears held_ also leaves
    // this state, so the access below has a value.
    case State::Held:
      return SlotStatus{SlotPhase::Ready, held_->release.version.to_string(),
                        held_->release.manifest.platforms.linux_x86_64.size};
  }
  return update_fault(UpdateFault::InvalidState);
}

// Stricter than create: candidate files and partial downloads count as leftovers too.
Status DownloadSlot::folder_clean() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(checkpoint_, ec);
  if (ec) return update_fault(UpdateFault::CheckpointFolder);
  for (const auto& entry : it)
    if (!is_protected_folder_entry(entry.path().filename().string()))
      return update_fault(UpdateFault::CheckpointFolder);
  return {};
}

// Callers may already hold mutex_, so this must not take it.
Result<std::optional<ReleaseFloor>> DownloadSlot::read_floor() {
  std::lock_guard lock(checkpoint_mutex_);
  return baseline_.read_floor();
}

Status DownloadSlot::raise_floor(const VerifiedRelease& release) {
  std::lock_guard lock(checkpoint_mutex_);
  return baseline_.raise_floor(release);
}

PolicyBaseline DownloadSlot::baseline_record() {
  std::lock_guard lock(checkpoint_mutex_);
  return baseline_.record();
}

// Rebuilds a held candidate from the files in the checkpoint folder, so that publish and
// check_held can go on as after a download. All checks come before the first change, so a failure
// leaves the slot empty under its old number.
Result<std::uint64_t> DownloadSlot::stage_from_files() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Empty) return update_fault(UpdateFault::InvalidState);
  VX_ASSIGN_OR_RETURN(auto floor, read_floor());
  VX_ASSIGN_OR_RETURN(auto envelope, read_checked_small_file(checkpoint_ / kCandidateEnvelopeName));
  VX_ASSIGN_OR_RETURN(auto release,
                      verify_update_envelope(channel_.policy, running_.version, running_.sequence, envelope, floor));
  // A stored floor must name this very release; a newer one is refused as well. Without a floor,
  // as when publishing stopped before raising it, the envelope's own verification decides.
  if (floor) {
    const ReleaseFloor& f = *floor;
    if (release.sequence != f.sequence || !(release.version == f.version) || release.payload_digest != f.digest)
      return update_fault(UpdateFault::Mismatch);
  }
  VX_ASSIGN_OR_RETURN(auto artifact, open_checked_for_read(checkpoint_ / kCandidateArtifactName));
  VX_TRY(verify_artifact_digest(artifact.fd.get(), release));
  VX_TRY(verify_artifact_signature(artifact.fd.get(), release));
  const std::uint64_t g = generation();
  if (g == kLastGeneration) return update_fault(UpdateFault::InvalidState);
  held_.emplace(HeldCandidate{std::move(release), std::move(envelope), std::move(artifact)});
  state_ = State::Held;
  publish_generation(g + 1);
  return g + 1;
}

Status DownloadSlot::publish(std::uint64_t g) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return update_fault(UpdateFault::StaleGeneration);
  if (state_ != State::Held || !held_) return update_fault(UpdateFault::InvalidState);
  // From here on a fault drops the candidate and fails the slot, while the refusals above leave it
  // as it was.
  auto fail = [&](Error fault) -> Status {
    held_.reset();
    state_ = State::Failed;
    return fault;
  };
  HeldCandidate& held = *held_;
  if (auto digest = verify_held_artifact(held.artifact, held.release); !digest) return fail(digest.error());
  const std::filesystem::path artifact_path = checkpoint_ / kCandidateArtifactName;
  const std::filesystem::path envelope_path = checkpoint_ / kCandidateEnvelopeName;
  if (!exists_no_follow(artifact_path) && !exists_no_follow(envelope_path)) {
    // The artifact first, then the envelope: a stop in between leaves an
    // artifact alone, which the resumption completes.
    if (held.artifact.path != artifact_path && check_final_path(held.artifact.fd.get(), held.artifact.path).ok() &&
        platform::rename_no_replace(held.artifact.path.string(), artifact_path.string())) {
      // The descriptor still refers to the same file after the rename, so the contents need no
      // copy; only the recorded path has to follow.
      held.artifact.path = artifact_path;
      if (!check_final_path(held.artifact.fd.get(), artifact_path)) return fail(update_fault(UpdateFault::Io));
    } else {
      // Used when the file cannot be renamed, for instance from another file system. Reading
      // through the held descriptor copies the held file, whatever its old name now leads to.
      auto copied = copy_new_file(held.artifact.fd.get(), artifact_path);
      if (!copied) return fail(copied.error());
      if (!held.artifact.path.empty() && held.artifact.path != artifact_path) ::unlink(held.artifact.path.c_str());
      held.artifact = std::move(*copied);
    }
    // Flushed before the envelope is written, so the order of the two files also holds on disk
    // after a power loss.
    if (!sync_folder(checkpoint_)) return fail(update_fault(UpdateFault::Io));
    auto written = write_new_file(envelope_path, held.envelope);
    if (!written) return fail(written.error());
    if (!sync_folder(checkpoint_)) return fail(update_fault(UpdateFault::Io));
  } else {
    // For a candidate staged from the folder the files are already there, so nothing is written;
    // the stored envelope must match the held one byte for byte.
    auto stored = read_checked_small_file(envelope_path);
    if (!stored) return fail(stored.error());
    if (*stored != held.envelope) return fail(update_fault(UpdateFault::Mismatch));
  }
  // Raised last, so the floor does not move to a release whose files were not put in place. The
  // slot stays held, and publishing again comes through here without a second write.
  if (auto raised = raise_floor(held.release); !raised) return fail(raised.error());
  return {};
}

// The check runs with mutex_ held, so it must not call slot methods that take it. Unlike in
// publish, a digest fault here leaves the candidate held.
Status DownloadSlot::check_held(
    std::uint64_t g,
    const std::function<Status(const HeldCandidate&, const std::optional<ReleaseFloor>&)>& check) {
  std::lock_guard lock(mutex_);
  if (g != generation()) return update_fault(UpdateFault::StaleGeneration);
  if (state_ != State::Held || !held_) return update_fault(UpdateFault::InvalidState);
  if (auto digest = verify_held_artifact(held_->artifact, held_->release); !digest) return digest;
  VX_ASSIGN_OR_RETURN(auto floor, read_floor());
  return check(*held_, floor);
}

}  // namespace vexlo::updater
