#include "vexlo/jobs/job_thread.h"

#include "vexlo/jobs/job_registry.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::jobs {

namespace {

Status settle_all(HeldInputs held, bool confirmed) {
  Status first;
  for (auto& input : held) {
    Status settled = media::release_held_media_input(std::move(input), confirmed);
    if (!settled.ok() && first.ok()) first = std::move(settled);
  }
  return first;
}

}  // namespace

Status start_job_thread(const commands::App& app, std::shared_ptr<BackgroundJob> job, HeldInputs held, JobBody body,
                        const ThreadStarter& starter) {
  // The inputs stay with this frame until the thread has taken them, so a
  // failed start can still settle them.
  auto shared = std::make_shared<HeldInputs>(std::move(held));
  std::function<void()> run = [shared, body = std::move(body)] {
    runtime::begin_diagnosed_thread("nle-job");
    body(std::move(*shared));
  };
  // Without the registry (the program is not set up) no thread is made.
  JobRegistry* state = job ? job->registry() : nullptr;
  if (state && state->job_threads().start(std::move(run), starter).ok()) return {};
  update_nle_job_progress(app, *job, kPhaseFailed, 0, std::string(kThreadSpawnText));
  (void)settle_all(std::move(*shared), true);
  return make_error(kThreadSpawnCode, std::string(kThreadSpawnText));
}

Status settle_job_media_inputs(const BackgroundJob& job, HeldInputs held) {
  return settle_all(std::move(held), job.children_confirmed());
}

}  // namespace vexlo::jobs
