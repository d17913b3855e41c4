/*
 * Builds a media job environment inside the test process, where a test sends commands as the
 * editor window and follows the jobs they start. `call` passes through the dispatcher to the
 * commands registered in `table`, which work on the shared `states`. A job can then be watched in
 * two ways: `wait_terminal` polls its record in the job registry, and `events_of` picks its
 * progress out of what `host` recorded. Clips have to be admitted under `token`, the media epoch
 * of the same window, and `make_clip` does this.
 */
#pragma once
// An editor window with a package open, the program's media states, the
// media job commands behind a dispatcher, and clips made by real FFmpeg.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../commands/call_and_wait.h"
#include "../media/media_test_support.h"
#include "recording_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/commands/job_commands.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/commands/media_job_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::is_terminal_phase;
using vexlo::jobs::manage_nle_state;
using vexlo::media_probe::inspect_media_source_file;
using vexlo::nle::editor_commands::register_nle_jobs_commands;
using vexlo::nle::editor_commands::register_nle_media_job_commands;

// The approved package, the media owner and the caller in `call` share this label; a clip admitted
// through `token` is the caller's own only while they agree.
inline constexpr const char* kEditor = "nle-editor";

struct PackageFixture : ::testing::Test {
  PackageFixture() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    register_nle_jobs_commands(table, states);
    register_nle_media_job_commands(table, states, states, states);
    media::manage_media_states(states);
    states.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
    state = manage_nle_state(app, states, states);
    std::filesystem::create_directories(dir / "Film.vexlo");
    root = dir / "Film.vexlo";
    approvals()->add_approved_root(root);
    approvals()->set_window_package(kEditor, root);
    token = *registry()->begin_media_owner_epoch(kEditor, media::package_owner_key(root));
  }
  ~PackageFixture() override {
    // Jobs end while the app, the states and the runtime still exist; the members are destroyed
    // only after this body.
    state->end_jobs(app);
    runtime.shutdown();
  }
  std::shared_ptr<media::LocalMediaRegistry> registry() { return states.media_registry; }
  std::shared_ptr<media::PackageMediaApprovals> approvals() {
    return states.package_approvals;
  }
  // A clip from FFmpeg's lavfi sources, admitted for the window as `kind`.
  std::string make_clip(const std::string& name, const std::string& inputs, const std::string& codec_args,
                        media::MediaKind kind = media::MediaKind::Video) {
    const std::string path = dir / name;
    // Only the output path is quoted for the shell, so `name` must not contain a single quote,
    // while `inputs` and `codec_args` may each hold several arguments.
    const std::string cmd = "ffmpeg -v error -nostdin -y " + inputs + " " + codec_args + " '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(registry()->admit_media_file(token, path, kind).ok()) << path;
    return path;
  }
  static std::string fingerprint_of(const std::string& path) {
    return inspect_media_source_file(path).value().partial_sha256;
  }
  std::string call(const std::string& name, const std::string& args) {
    return commands::testing::call_and_wait(dispatcher, name, args, kEditor);
  }
  // The job's record once it has reached a terminal phase (a bound of
  // several minutes only guards against a hang).
  JobProgress wait_terminal(const std::string& job_id) {
    // 6000 rounds of 50 ms make 300 s. A lookup that fails counts as not ended yet and is tried
    // again.
    for (int i = 0; i < 6000; ++i) {
      auto p = state->get_job(job_id);
      if (p.ok() && is_terminal_phase(p->phase)) return *p;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "job " << job_id << " never ended";
    return state->get_job(job_id).value();
  }
  // The progress records the job published, in order.
  std::vector<json::Value> events_of(const std::string& job_id) {
    std::vector<json::Value> out;
    for (const std::string& e : host.events()) {
      if (!e.starts_with("nle-job-progress ")) continue;
      // The event name with its space is 17 characters long, so the JSON text starts at index 17.
      auto v = json::parse_value(e.substr(17)).value();
      if (v.value("jobId", "") == job_id) out.push_back(std::move(v));
    }
    return out;
  }

  // Members are built in this order: the app needs `host`, and the dispatcher needs `table`, `app`
  // and `runtime`. Keep each one below what it is built from.
  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<JobRegistry> state;
  media::testing::Scratch dir;
  std::string root;
  media::MediaOwnerToken token;
};

}  // namespace vexlo::nle::testing
