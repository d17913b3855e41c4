#pragma once
// Output roots and private copies of job inputs.
//
// A job that reads a user's file must read content that cannot change under
// it. Where the file cannot be frozen in place, a private copy is made in the
// package's "cache/media-inputs" folder: only while the job's owner is still
// current, only when the disk keeps 256 MiB free beyond every copy in
// progress, and only when the source is shown unchanged from before to after
// the copy. Every failure after the copy was created removes it again
// through the kept descriptors; a removal that cannot be confirmed is
// MEDIA_STAGE_CLEANUP_UNCONFIRMED.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::media {

inline constexpr std::uint64_t kLargestStageableSource = 32ull * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kStageFreeSpaceMargin = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kStageCopyBuffer = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kStageCancelInterval = 256ull * 1024 * 1024;

// ---- Output roots and staged sources ------------------------------------------

// The output stays inside `root`, links resolved (an existing output that is
// a link elsewhere is refused). MEDIA_OUTPUT_ROOT, MEDIA_OUTPUT_PARENT,
// MEDIA_OUTPUT_ESCAPE, MEDIA_OUTPUT_PATH.
Status media_output_path_under_root(std::string_view root, std::string_view output);

// The held source still has its recorded size and last-write time
// (MEDIA_STAGE_SOURCE_CHANGED; MEDIA_STAGE_READ when unreadable or before 1970).
Status check_staged_source_unchanged(const HeldMediaSource& source);

// Last-write time of `facts` (MEDIA_STAGE_READ before 1970).
Result<UnixNanos> modified_time_nanos(const FileFacts& facts);

// A private copy of a job input. `output` is emptied once the copy is
// deleted, so a second deletion is refused.
struct StagedInputCopy {
  std::string path;
  std::optional<FinishedOutput> output;
};

// Deletes the copy once (MEDIA_STAGE_CLEANUP the second time).
Status stage_cleanup_error(StagedInputCopy& copy);
// A new reader of the copy while it exists unchanged (MEDIA_STAGE_CLEANUP
// after deletion, else the identity check's codes).
Result<fs::UniqueFd> stage_identity_cleanup_error(const StagedInputCopy& copy);

// ---- Staging ------------------------------------------------------------------

// Bytes the volume grants the caller (statvfs: f_bavail x f_frsize).
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const std::string& folder)>;
Result<std::uint64_t> volume_free_bytes(const std::string& folder);

// What a caller may plug in around a copy: the free-space query (the
// volume's own by default), and a callback after each written part (given
// the bytes copied so far; nothing by default).
struct StagingProbes {
  FreeSpaceProbe free_space = volume_free_bytes;
  std::function<void(std::uint64_t copied)> after_write = [](std::uint64_t) {};
};

// Copies the held source (consumed; its descriptor is closed on every
// return) into <package>/cache/media-inputs under a new name. Codes:
// MEDIA_STAGE_READ, _SOURCE_CHANGED, _CANCELLED, _ROOT, _DIRECTORY, _ESCAPE,
// _QUOTA (over 32 GiB), _SPACE, _CLOCK, _CREATE, _WRITE, _CLEANUP_UNCONFIRMED
// and the staged-output codes.
Result<StagedInputCopy> stage_media_input_copy(std::string_view package_root, HeldMediaSource source,
                                               const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                               const StagingProbes* probes = nullptr);
// The same, asking the audio-synchronisation job's own test instead.
Result<StagedInputCopy> stage_media_input_copy_for_audio_sync(std::string_view package_root, HeldMediaSource source,
                                                              const std::function<bool()>& owner_is_current,
                                                              const StagingProbes* probes = nullptr);

// The process-wide count of bytes reserved by copies in progress.
std::uint64_t stage_reservation();
void release_stage_reservation(std::uint64_t bytes);

}  // namespace vexlo::media
