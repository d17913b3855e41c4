#pragma once
// Audio synchronisation: the page names a reference clip and 1 to 8 other
// clips of a package; a background job of kind "audio-sync" decodes each and
// finds the offset, confidence and clock drift of every other clip against
// the reference. The result reaches the page only inside the job record
// (`audioSync`), one entry per other clip in request order.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/audio/sync_decode.h"

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::audio {

inline constexpr std::size_t kSyncMaxOthers = 8;
inline constexpr std::uint64_t kSyncMaxDurationUs = 14'400'000'000ull;  // 4 hours

struct NleAudioSyncInput {
  std::string clip_id;
  std::string asset_id;
  std::string asset_path;
  std::uint64_t source_start_us = 0;
  std::uint64_t source_duration_us = 0;
};
Status read_json(const json::Node& node, NleAudioSyncInput& out);

struct NleAudioSyncRequest {
  std::string project_path;
  NleAudioSyncInput reference;
  std::vector<NleAudioSyncInput> others;
};
Status read_json(const json::Node& node, NleAudioSyncRequest& out);

// The request path: checks, resolution of every source under one media
// owner, the job registered "queued" and its thread started; the job's
// record, or the first failure's text. Nothing is registered on a failure
// before registration; a thread that cannot start ends the job "failed".
Result<commands::Reply> run_audio_sync_task(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, vexlo::jobs::JobStates& job_states, const commands::Window& window,
                                            NleAudioSyncRequest request);

// The job thread's body; reports only through the job record.
void run_audio_sync_job(SyncJobContext ctx);

}  // namespace vexlo::nle::audio
