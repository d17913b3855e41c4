// nle_get_caption_models, nle_download_caption_model, nle_delete_caption_model.
#include "vexlo/commands/table.h"
#include "vexlo/core/error_text.h"
#include "vexlo/nle/captions/model_download.h"
#include "vexlo/nle/captions/model_store_ops.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::captions {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;

namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

// Answers with the listing's JSON text unchanged; a failure becomes a rejection with the error's
// text.
Result<Reply> get_caption_models(update_safety::StandaloneGate& gate, update_safety::UpdateSafety& safety) {
  // This system has no earlier installation's model folder to recover from.
  auto listed = list_caption_models(gate, safety, std::nullopt);
  if (!listed.ok()) return rejection(text_of_error(listed.error()));
  return Reply::json_text(*listed);
}

Result<Reply> download_caption_model(commands::App& app, JobRegistry& state, update_safety::UpdateSafety& safety,
                                     std::string model_id) {
  // A store is built for each request. The reply holds the progress of the job just started, so
  // its arrival does not mean that the model has been downloaded.
  models::LeasedModelStore store = caption_model_store(app, safety);
  auto started = start_caption_model_download(app, state, store, model_id);
  if (!started.ok()) return rejection(text_of_error(started.error()));
  return Reply::json_text(serialize_job_progress(*started));
}

// Has no result to return: the page learns either that the deletion succeeded or the text of its
// failure.
Status delete_model(update_safety::StandaloneGate& gate, update_safety::UpdateSafety& safety, std::string model_id) {
  Status deleted = delete_caption_model(gate, safety, model_id);
  if (!deleted.ok()) return rejection(text_of_error(deleted.error()));
  return ok_status();
}

}  // namespace

// Binds the three handlers to the update safety and job states, from which their gate, safety and
// registry parameters are supplied. The names in args are those the page sends, so "modelId" has
// to stay in step with the caller.
void register_nle_caption_model_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states) {
  auto rows = table.with(safety_states, job_states);
  // Listing is blocking work because each model file on disk is verified for it.
  rows.add("nle_get_caption_models", Mode::Blocking, args(), &get_caption_models)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_download_caption_model", Mode::Blocking, args("modelId"), &download_caption_model)
      .join_prefix("Caption preparation worker: ");
  // Removing the model's folder waits on the disk, as the list and the
  // download do.
  rows.add("nle_delete_caption_model", Mode::Blocking, args("modelId"), &delete_model)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::captions
