// The editor's jobs against an update install preflight, built as the
// program builds them: the editor state and its jobs update section managed
// on the app, the program's whole command table, a job that runs a real
// child. The update side reaches the jobs only through the managed gate.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../commands/call_and_wait.h"
#include "recording_host.h"
#include "vexlo/app/command_catalog.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::QuietPolicy;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::manage_nle_state;
using vexlo::jobs::serialize_job_progress;
using vexlo::jobs::settle_job_media_inputs;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;

namespace {

using namespace std::chrono_literals;

template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::sleep_for(5ms);
}

struct UpdateGate : ::testing::Test {
  UpdateGate() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    state = manage_nle_state(app, states, states);
    app::register_all_commands(table, states);
  }
  std::string call(const std::string& name, const std::string& job_id) {
    return commands::testing::call_and_wait(dispatcher, name, "{\"jobId\":\"" + job_id + "\"}", "nle-editor");
  }
  // A job whose body waits for its slot, runs a child until it ends and
  // settles the job by its cancel flag, as the media jobs do.
  std::shared_ptr<BackgroundJob> start_sleeping_job() {
    auto admission = state->acquire_nle_job_admission();
    EXPECT_TRUE(admission.ok());
    auto job = state->register_nle_job("proxy", 100, "ffmpeg").value();
    commands::App* a = &app;
    EXPECT_TRUE(start_job_thread(app, job, {}, [a, job](HeldInputs held) {
                  if (!acquire_job_kind_slot(*a, *job, "proxy")) return;
                  auto child = runtime::spawn_media_process_default(runtime::MediaCommand{"/bin/sleep", {"300"}, {}, {}});
                  if (child.ok()) {
                    QuietPolicy quiet;
                    (void)supervise_media_process(*job, std::move(child).value(), 60s, quiet);
                  }
                  update_nle_job_progress(*a, *job, job->cancel_requested.load() ? kPhaseCancelled : kPhaseFailed, 0,
                                          std::nullopt);
                  (void)settle_job_media_inputs(*job, std::move(held));
                }).ok());
    return job;
  }

  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> state;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

TEST_F(UpdateGate, PreflightWaitsForRunningJobsThenHoldsNewOnes) {
  auto gate = states.job_update_gate;
  ASSERT_TRUE(gate);
  ASSERT_EQ(gate, state->update_gate());

  auto job = start_sleeping_job();
  const std::string id = job->snapshot().job_id;
  wait_until([&] { return job->child_pid.load() != 0; });
  // A job with a running child keeps the update out.
  auto busy = gate->freeze_nle_jobs_for_update();
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(text_of_error(busy.error()), "NLE_UPDATE_JOBS_BUSY");
  EXPECT_FALSE(gate->frozen().has_value());

  EXPECT_EQ(call("nle_cancel_job", id), "null");
  wait_until([&] { return job->settled(); });
  EXPECT_EQ(job->snapshot().phase, kPhaseCancelled);

  {
    auto hold = gate->freeze_nle_jobs_for_update();
    ASSERT_TRUE(hold.ok()) << text_of_error(hold.error());
    ASSERT_EQ(hold->jobs().size(), 1u);
    EXPECT_EQ(hold->jobs()[0].id, id);

    // While the preflight holds the jobs, no job starts and the table stays
    // as it was frozen; the job commands still answer.
    auto admission = state->acquire_nle_job_admission();
    ASSERT_FALSE(admission.ok());
    EXPECT_EQ(admission.error().code, "NLE_UPDATE_JOBS_FROZEN");
    auto registration = state->register_nle_job("analysis", 100, "ffmpeg-analysis");
    ASSERT_FALSE(registration.ok());
    EXPECT_EQ(registration.error().code, "NLE_UPDATE_JOBS_FROZEN");
    EXPECT_EQ(call("nle_get_job", id), serialize_job_progress(job->snapshot()));
    EXPECT_EQ(call("nle_cancel_job", id), "null");
    EXPECT_TRUE(gate->check_jobs_update_generation(*hold).ok());
    EXPECT_EQ(state->job_count(), 1u);
  }

  // The preflight let go: jobs start again.
  EXPECT_FALSE(gate->frozen().has_value());
  auto next = state->register_nle_job("analysis", 100, "ffmpeg-analysis");
  ASSERT_TRUE(next.ok());
}

}  // namespace
}  // namespace vexlo::nle
