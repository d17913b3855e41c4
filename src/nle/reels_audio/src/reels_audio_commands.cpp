/*
 * Connects two page commands to the reels audio jobs. Registration ties the media, update safety
 * and job states to the command rows. When a command runs, its handler packs the bound references
 * and the calling window's label into one context, starts the job, and replies with the job's
 * progress as JSON text.
 */
#include "vexlo/nle/reels_audio/reels_audio_commands.h"

#include "vexlo/commands/table.h"
#include "vexlo/nle/reels_audio/enhancement.h"
#include "vexlo/nle/reels_audio/silence.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::reels_audio {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;

namespace {

Result<commands::Reply> detect_silence(commands::App& app, const commands::Window& window, JobRegistry& state,
                                       media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                       update_safety::UpdateSafety& safety, ReelsSilenceRequest request) {
  // An error leaves through the macro at this point, so the JSON reply below is built only for a
  // job that was really started.
  VX_ASSIGN_OR_RETURN(JobProgress job,
                      detect_reels_silence({app, state, approvals, registry, safety, window.label}, request));
  return commands::Reply::json_text(serialize_job_progress(job));
}

Result<commands::Reply> enhance_audio(commands::App& app, const commands::Window& window, JobRegistry& state,
                                      media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                      update_safety::UpdateSafety& safety, ReelsAudioEnhancementRequest request) {
  // Takes the same context fields in the same order as the silence scan; only the request type and
  // the start function differ.
  VX_ASSIGN_OR_RETURN(JobProgress job,
                      start_reels_audio_enhancement({app, state, approvals, registry, safety, window.label}, request));
  return commands::Reply::json_text(serialize_job_progress(job));
}

}  // namespace

void register_reels_audio_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, vexlo::jobs::JobStates& job_states) {
  // These three states supply the four references that stand between the window and the request in
  // both handlers.
  auto rows = table.with(media_states, safety_states, job_states);
  // The argument name given here belongs to the handler's last parameter, the request read from
  // JSON.
  rows.add("nle_detect_reels_silence", commands::Mode::Blocking, commands::args("request"), &detect_silence)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_start_reels_audio_enhancement", commands::Mode::Blocking, commands::args("request"), &enhance_audio)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::reels_audio
