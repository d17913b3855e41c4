// The GIF master pass with stand-in workers (shell scripts given the worker
// flag and the request file as the program would be).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../nle_jobs/recording_host.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/recording_import/gif_worker.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobRegistry;
using vexlo::nle::recording_import::GifWorkerRun;
using vexlo::nle::recording_import::render_gif_visual_master;

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

struct GifWorker : ::testing::Test {
  // The app is constructed from the host, so the host has to be declared before it. The registry
  // is declared last but exists by the time this body runs, and the states then share it with the
  // jobs made by job().
  GifWorker() : app(host) {
    states.nle = state;
    dir = stdfs::temp_directory_path() / ("nle-gif-worker-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
  }
  ~GifWorker() override { stdfs::remove_all(dir); }

  // Describes a 10 second export whose worker is a shell script. After -c and the script, the
  // shell takes the word "worker" as $0, so the arguments added by the render start at $1: the
  // flag first, the request file second.
  GifWorkerRun run_with(const std::string& script) {
    GifWorkerRun run;
    run.document = json::Value{{"id", "d"}};
    run.sequence_id = "s";
    run.export_duration_us = 10'000'000;
    run.worker_segments = 2;
    run.master_path = dir / "out.master.mp4";
    run.width = 320;
    run.height = 180;
    run.fps = 15;
    run.program = "/bin/sh";
    run.leading_arguments = {"-c", script, "worker"};
    // A short limit, so that the stall test ends after about a second.
    run.inactivity = 1s;
    return run;
  }
  std::shared_ptr<BackgroundJob> job() { return state->register_nle_job("export", 10'000'000, "ffmpeg").value(); }

  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> state = std::make_shared<JobRegistry>();
  stdfs::path dir;
};

TEST_F(GifWorker, MasterWrittenWithProgressAndRequest) {
  const auto master = (dir / "out.master.mp4").string();
  // The worker sees its flag and the request, which names the master.
  const std::string script = "[ \"$1\" = --vexlo-d3d11-export-worker ] || exit 3\n"
                             "grep -q '\"videoOutput\":\"" + master + "\"' \"$2\" || exit 4\n"
                             "echo out_time_us=5000000 >&2\n"
                             "echo out_time_us=20000000 >&2\n"
                             "printf x > '" + master + "'\n";
  auto j = job();
  // A part file left by an earlier run; the render has to clear it away although this worker never
  // touches it.
  std::ofstream(dir / "out.master.d3d11-part-0.mp4") << "old";
  const auto st = render_gif_visual_master(app, *j, run_with(script));
  ASSERT_TRUE(st.ok()) << st.error().message;
  const auto p = j->snapshot();
  EXPECT_EQ(p.backend, "gif-gpu-compose");
  EXPECT_EQ(p.phase, "running");
  // The second report, 20 s, lies beyond the 10 s export and is capped to it: 10,000,000 times 0.7
  // is 7,000,000.
  EXPECT_DOUBLE_EQ(p.completed, 7'000'000);  // 0.7 of the total, never past it
  EXPECT_FALSE(stdfs::exists(dir / "out.master.d3d11-worker.json"));
  EXPECT_FALSE(stdfs::exists(dir / "out.master.d3d11-part-0.mp4"));
  EXPECT_TRUE(stdfs::exists(master));
}

// The worker writes a line every 50 ms but never an out_time_us. Output alone must not reset the
// inactivity limit, or this endless loop would never be given up.
TEST_F(GifWorker, StageOnlyOutputStalls) {
  auto j = job();
  const auto st = render_gif_visual_master(app, *j, run_with("while :; do echo worker_stage=decode >&2; sleep 0.05; done"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "isolated GIF GPU worker stalled without progress");
}

TEST_F(GifWorker, CleanExitWithoutMasterFails) {
  auto j = job();
  // Exit code 0 is not enough without a master file. The worker's error output becomes the
  // message, with the spaces around the first line trimmed; the second line holds bytes that are
  // not valid UTF-8, and only the start of the message is compared.
  const auto st = render_gif_visual_master(app, *j, run_with("echo '  no adapter  ' >&2; printf '\\377\\376 bad\\n' >&2; exit 0"));
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().message.starts_with("isolated GIF GPU worker failed: no adapter")) << st.error().message;
}

TEST_F(GifWorker, CancelRemovesTheMaster) {
  const auto master = (dir / "out.master.mp4").string();
  auto j = job();
  // Cancelling waits until the master exists, so the test shows a written file being removed and
  // not merely one that never appeared. Polling every 10 ms keeps this well inside the 1 s
  // inactivity limit.
  std::thread cancel([&] {
    while (!stdfs::exists(master)) std::this_thread::sleep_for(10ms);
    j->cancel_requested.store(true);
  });
  const auto st = render_gif_visual_master(
      app, *j, run_with("printf x > '" + master + "'\nwhile :; do echo out_time_us=1 >&2; sleep 0.05; done"));
  // Joined before the first assertion, since ASSERT returns from the test and destroying a thread
  // that is still joinable ends the program.
  cancel.join();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "cancelled");
  EXPECT_FALSE(stdfs::exists(master));
}

}  // namespace
}  // namespace vexlo::nle
