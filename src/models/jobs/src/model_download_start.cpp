/*
 * Answers a request to download a model: it reserves the model, registers a job and either
 * finishes that job at once, when a valid file is already there, or hands it to the store to run.
 * Until the hand-over succeeds, each way out after the reservation also releases it. Once the job
 * is registered, an error must also end the job through fail_job, since returning the error alone
 * would leave it queued.
 */
#include "vexlo/models/model_download_start.h"

#include "vexlo/models/model_download_run.h"
#include "vexlo/models/model_errors.h"

namespace vexlo::models {
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

namespace {

// A job that cannot go on ends "failed" with the reason, so it never stays
// "queued" and keeps an update from freezing the jobs.
void fail_job(const commands::App& app, BackgroundJob& job, const std::string& error) {
  job.with_progress([&](JobProgress& p) {
    p.phase = "failed";
    p.error = error;
    p.cancellable = false;
  });
  publish_nle_job_progress(app, job);
}

}  // namespace

Result<JobProgress> start_model_download(const commands::App& app, JobRegistry& state, ModelStore& store,
                                            std::string_view model_id, const ModelDownloadLabels& labels) {
  // Held in a local to the end of the function, so it covers both the registration and the start.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, state.acquire_nle_job_admission());
  const std::optional<ModelFile> model = store.find(model_id);
  if (!model) return make_error(kModelUnknown, std::string(labels.unknown_text));
  VX_ASSIGN_OR_RETURN(std::filesystem::path dir, store.models_dir());
  VX_ASSIGN_OR_RETURN(ModelStore::Reservation reservation, store.reserve(*model));

  auto registered = state.register_nle_job(labels.job_kind, model->byte_length, labels.backend);
  if (!registered.ok()) {
    // No job exists yet, so there is none to fail. If the release fails too, its error is returned
    // instead of the registration's.
    VX_TRY(store.release(std::move(reservation)));
    return std::move(registered).error();
  }
  const std::shared_ptr<BackgroundJob> job = std::move(registered).value();
  const std::filesystem::path file = dir / model->file_name;

  if (store.verify(file, *model)) {
    // Released before the job is marked completed, so a failed release can still end it as failed.
    if (auto released = store.release(std::move(reservation)); !released.ok()) {
      fail_job(app, *job, released.error().message);
      return std::move(released).error();
    }
    job->with_progress([&](JobProgress& p) {
      p.phase = "completed";
      p.completed = p.total;
      p.output_path = model_output_path_text(file);
      p.cancellable = false;
    });
    publish_nle_job_progress(app, *job);
    return job->snapshot();
  }
  // Taken before the start, because a running download may change the record at once; the caller
  // gets the state as it was registered.
  const JobProgress queued = job->snapshot();
  if (auto started = store.start_download(job, reservation, *model, dir, file); !started.ok()) {
    fail_job(app, *job, started.error().message);
    (void)store.release(std::move(reservation));
    return std::move(started).error();
  }
  return queued;
}

}  // namespace vexlo::models
