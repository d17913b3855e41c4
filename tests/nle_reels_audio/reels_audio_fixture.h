/*
 * Sets up a bound package with an admitted sound file, and gives the tests helpers that run a
 * command and follow the job it queues. The constructor binds the window label to the package,
 * writes the sound with FFmpeg and admits it; a test then changes fields with request, sends it
 * with detect, and passes the job id from the reply to wait_for. The tests and the program's
 * states share the same safety, approvals and registry objects, so a test sees the leases and jobs
 * that its commands make.
 */
#pragma once
// An editor package whose window owns a 22 s tone with quiet gaps, and the
// reels sound commands called through the dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../commands/call_and_wait.h"
#include "../nle_jobs/recording_host.h"
#include "../nle_packages/package_fixture.h"
#include "../core/tool_run.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/reels_audio/reels_audio_commands.h"
#include "vexlo/nle/reels_audio/silence.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::is_terminal_phase;
using vexlo::jobs::manage_nle_state;
using vexlo::nle::packages::create_nle_package;

namespace stdfs = std::filesystem;

struct ReelsAudioFixture : ::testing::Test {
  // Members are built in declaration order, not in the order written here: host must come before
  // app, and table, app and runtime before dispatcher.
  ReelsAudioFixture() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
    reels_audio::register_reels_audio_commands(table, states, states, states);
    state = manage_nle_state(app, states, states);
    states.update_safety = safety;
    states.package_approvals = approvals;
    states.media_registry = registry;
    // The package comes first because FFmpeg does not create folders, and the sound file is
    // written inside media/owned.
    EXPECT_TRUE(create_nle_package(package, testing::valid_document(1)).ok());
    auto store = media::resolve_local_media_grants_dir();
    EXPECT_TRUE(store.ok());
    EXPECT_TRUE(media::bind_window_to_package(*approvals, *store, *registry, "nle-editor", package.string()).ok());
    // 22 s of tone; from 12.5 s on the range holds gaps (-60 dB) of 0.5, 1
    // and 2 s at 14.5, 16.5 and 18.5 s.
    EXPECT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=22:sample_rate=48000 "
                           "-af \"volume=0.001:enable='between(t,14.5,15)+between(t,16.5,17.5)+between(t,18.5,20.5)'\" "
                           "-c:a pcm_s16le " + source.string()).c_str()),
              0);
    // Admission needs the token of the window's package binding, so it follows
    // bind_window_to_package; it also follows FFmpeg, so that the file exists.
    auto token = media::bind_package_media_owner(*approvals, *registry, "nle-editor")->token;
    EXPECT_TRUE(registry->admit_media_file(token, source.string(), media::MediaKind::Audio).ok());
  }
  // Jobs end here while app, states and the shared objects are still alive; members are destroyed
  // only after this body.
  ~ReelsAudioFixture() override { state->end_jobs(app); }

  // A valid request for the range 12.5 s to 21.5 s. Overrides replace single keys and leave the
  // rest valid, so a refusal can be put down to the changed field.
  json::Value request(json::Value overrides = json::Value::object()) {
    json::Value r{{"projectPath", package.string()}, {"assetPath", source.string()}, {"assetId", "a1"},
                  {"sourceStartUs", 12'500'000},      {"sourceDurationUs", 9'000'000},  {"thresholdDb", -35},
                  {"minimumPauseUs", 400'000}};
    for (auto& [k, v] : overrides.items()) r[k] = v;
    return r;
  }
  // The label must be the one bound in the constructor. A refusal comes back as text starting with
  // ERR, anything else is the reply's JSON.
  std::string call(const std::string& command, const json::Value& r) {
    return commands::testing::call_and_wait(dispatcher, command, json::to_compact(json::Value{{"request", r}}),
                                            "nle-editor");
  }
  std::string detect(const json::Value& r) { return call("nle_detect_reels_silence", r); }
  // Polls without a limit of its own. A job the registry cannot return gives a default JobProgress
  // instead of an endless loop.
  JobProgress wait_for(const std::string& id) {
    for (;;) {
      auto p = state->get_job(id);
      if (!p.ok() || is_terminal_phase(p->phase)) return p.ok() ? *p : JobProgress{};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A job's update lease ends just after its last phase is published.
  bool leases_released() {
    // At least 6000 waits of 10 ms, about a minute, then false, so a lease that is never released
    // fails the test instead of hanging it.
    for (int i = 0; i < 6000; ++i) {
      if (safety->counts()->leases == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // With the error code, a folder that does not exist reads as an empty list. Entries are matched
  // by name alone, so a dangling link counts too.
  std::vector<stdfs::path> analyses() const {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(package / "cache" / "waveforms", ec))
      if (e.path().filename().string().starts_with("reels-silence-")) out.push_back(e.path());
    return out;
  }

  stdfs::path data = testing::scratch_dir("reels-silence");
  stdfs::path package = data / "Film.vexlo";
  stdfs::path source = data / "Film.vexlo" / "media" / "owned" / "voice.wav";
  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<JobRegistry> state;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  std::shared_ptr<media::PackageMediaApprovals> approvals = std::make_shared<media::PackageMediaApprovals>();
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
};

}  // namespace vexlo::nle
