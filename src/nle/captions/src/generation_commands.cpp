// nle_generate_captions.
#include "vexlo/commands/table.h"
#include "vexlo/nle/captions/caption_generation.h"
#include "vexlo/core/error_text.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/nle/captions/captions_states.h"

namespace vexlo::nle::captions {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;

namespace {

using commands::Reply;

// Checks the one restricted argument, packs the rest into a context and a request and starts the
// job. The reply is the started job's progress as JSON, not the captions themselves.
Result<Reply> generate_captions(commands::App& app, CaptionStates& caption_states, const commands::Window& window,
                                JobRegistry& state,
                                media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                update_safety::UpdateSafety& safety, std::string project_path, std::string asset_path,
                                std::string model_id, std::string language, std::uint64_t duration_us,
                                std::optional<std::uint64_t> source_start_us,
                                std::optional<std::uint64_t> source_duration_us, std::optional<std::string> prompt,
                                std::optional<bool> recheck, std::optional<std::string> compute_preference) {
  // A missing preference is accepted and passed on as missing. Any value but the two listed is
  // refused before the job starts: "gpu" is answered with unknown variant `gpu`.
  if (compute_preference && *compute_preference != "auto" && *compute_preference != "cpu")
    return commands::rejection("invalid args `computePreference` for command `nle_generate_captions`: unknown variant `" +
                               *compute_preference + "`, expected `auto` or `cpu`");
  CaptionGenerationContext context{app, state, approvals, registry, safety, window.label, &caption_states};
  // Context and request are filled by position, so the order must follow their members.
  // source_start_us and source_duration_us have the same type, and swapping them would compile.
  // The strings are moved, so the parameters must not be read after this.
  CaptionGenerationRequest request{std::move(project_path), std::move(asset_path), std::move(model_id),
                                   std::move(language),     duration_us,           source_start_us,
                                   source_duration_us,      std::move(prompt),     recheck,
                                   std::move(compute_preference)};
  auto started = start_caption_generation(context, request);
  // A failed start is answered with the text of its error as a rejection, so there is no job
  // progress to serialize.
  if (!started.ok()) return commands::rejection(text_of_error(started.error()));
  return Reply::json_text(serialize_job_progress(*started));
}

}  // namespace

void register_nle_caption_generation_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, CaptionStates& caption_states) {
  auto rows = table.with(media_states, safety_states, job_states, caption_states);
  // The argument names stand in the order of the handler's value parameters, from project_path to
  // compute_preference, so a new argument has to go in at the same place in both.
  rows.add("nle_generate_captions", commands::Mode::Blocking,
            commands::args("projectPath", "assetPath", "modelId", "language", "durationUs", "sourceStartUs",
                           "sourceDurationUs", "prompt", "recheck", "computePreference"),
            &generate_captions)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::captions
