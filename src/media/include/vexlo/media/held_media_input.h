#pragma once
// Held media inputs: what a background job reads of a user's file, bound for
// the job's whole run to exactly the admitted bytes.
//
// A job takes an admitted source from the registry (reopen_admitted_media_
// source*) and holds it here. The hold is one of two immutable forms:
//   - Frozen: a new read-only descriptor of the same file under a read lease,
//     taken only on a local disk while nobody has the file open for writing;
//   - Staged: a private copy in the package's cache/media-inputs folder
//     (media_staging.h), used when the file cannot be frozen.
// Linux cannot stop another program from writing later, so the frozen form
// is re-checked (identity, size, last-write time) at every reopen.
//
// While an input is held, an update lease labelled "NLE held immutable media
// input" is registered, so an update cannot be prepared under a running job.
//
// Job life cycle:
//   hold_immutable_media_input -> (check_media_source_unchanged) ->
//   reopen_media_input_for_read once per reader or child ->
//   release_held_media_input once the job's children are confirmed gone.
// Children never get a path: see held_media_child.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::media {

inline constexpr std::string_view kHeldInputLeaseLabel = "NLE held immutable media input";

enum class HeldInputMode { Frozen, Staged };

// Owns the source's descriptor, the frozen descriptor or the staged copy, and
// the lease. Give it up only through release_held_media_input: dropping it
// abandons the lease and leaves a staged copy on disk.
struct HeldMediaInput {
  HeldMediaSource source;
  HeldInputMode mode = HeldInputMode::Frozen;
  fs::UniqueFd frozen;                   // Frozen
  std::optional<StagedInputCopy> staged;  // Staged
  std::optional<update_safety::UpdateLease> lease;
};

// Holds `source` (consumed) while `registry` reports `token` current.
// Codes: MEDIA_SOURCE_CHANGED (also for a staging that saw the source
// change), MEDIA_STAGE_CANCELLED, MEDIA_INPUT_READ, MEDIA_INPUT_ADMISSION
// (no lease: an update is being prepared), MEDIA_INPUT_START,
// MEDIA_INPUT_COMPLETION, and the staging codes. A failure leaves no
// descriptor and no lease behind.
Result<HeldMediaInput> hold_immutable_media_input(std::string_view package_root, HeldMediaSource source,
                                                  const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                  const update_safety::UpdateSafety& safety);
// The same with the job's own "still wanted" test (audio synchronisation).
Result<HeldMediaInput> hold_immutable_media_input_for_job(std::string_view package_root, HeldMediaSource source,
                                                          const std::function<bool()>& still_wanted,
                                                          const update_safety::UpdateSafety& safety);

// False for network, FUSE, 9p, RAM-backed and removable storage.
bool is_on_fixed_drive(int fd);

// A new read-only descriptor under a read lease with the source's size and
// time (MEDIA_SOURCE_FREEZE while a writer has the file open;
// MEDIA_SOURCE_CHANGED when it differs). The source keeps its descriptor.
Result<fs::UniqueFd> freeze_media_source(const HeldMediaSource& source);
// First the final-path check of the source's descriptor
// (MEDIA_TARGET_UNVERIFIED, MEDIA_TARGET_CHANGED), then freeze_media_source.
Result<fs::UniqueFd> verify_and_freeze_media_source(const HeldMediaSource& source);

// MEDIA_STAGE_SPACE, _QUOTA, _SOURCE_CHANGED and _CANCELLED.
bool is_expected_staging_failure(std::string_view code);

// The held source still has its admitted size and time (MEDIA_SOURCE_CHANGED).
Status check_media_source_unchanged(const HeldMediaInput& input);
// A new reader of exactly the held bytes, owned by the caller
// (MEDIA_INPUT_REOPEN on any failure).
Result<fs::UniqueFd> reopen_media_input_for_read(const HeldMediaInput& input);

// Ends the hold. Only with `children_confirmed` (the job's child processes
// are known to have ended) is the staged copy deleted and the lease
// completed; otherwise the descriptors are closed, a staged copy stays on
// disk, the lease is abandoned and the result is
// MEDIA_INPUT_CHILDREN_UNCONFIRMED. Also MEDIA_STAGE_CLEANUP (or the
// discard's code) and MEDIA_INPUT_COMPLETION.
Status release_held_media_input(HeldMediaInput input, bool children_confirmed);

}  // namespace vexlo::media
