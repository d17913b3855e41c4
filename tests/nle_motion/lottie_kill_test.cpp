// The program killed with SIGKILL while a Lottie template renders: a child
// process of the test runs the render command's body over the program's
// states and is killed once its encoders have written part of the clip.
// Nothing half-written lands where finished files go, and the next render
// in the package, in a program that lives, removes what the dead one left
// in its staging folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "../nle_jobs/package_fixture.h"
#include "child_processes.h"
#include "shipped_request.h"
#include "vexlo/jobs/staging_sweep.h"
#include "vexlo/nle/motion/render_job.h"

namespace vexlo::nle::motion {

using vexlo::jobs::JobProgress;
using vexlo::jobs::parse_motion_staging_name;

namespace {

namespace stdfs = std::filesystem;

struct Program : nle::testing::PackageFixture {
  void TestBody() override {}
};

// Starts the longest render the template allows and reports the package
// and the job's id, "<root>\n<job id>", then waits to be killed.
[[noreturn]] void run_program(int report) {
  Program program;
  const NleMotionRenderRequest request =
      testing::shipped_request(program.root, "lower-1", "lower-third", {30, 1}, 20'000'000);
  auto job = start_motion_render(program.app, program.states, program.states, program.states, nle::testing::kEditor, request);
  const std::string line = job.ok() ? std::string(program.root) + "\n" + job->job_id : std::string();
  (void)::write(report, line.data(), line.size());
  ::close(report);
  for (;;) ::pause();
}

std::vector<std::string> names(const stdfs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Bytes the encoders have written so far in the staging folder.
std::uintmax_t staged_bytes(const stdfs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  return total;
}

TEST(ProgramKilledDuringLottieRender, NothingPartialIsPublishedAndTheNextRenderSweeps) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // No thread of this test process runs at the fork.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(pipe_fds[0]);
    run_program(pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  const auto newline = report.find('\n');
  ASSERT_NE(newline, std::string::npos) << "the render did not start";
  const stdfs::path root = report.substr(0, newline);
  const std::string job_id = report.substr(newline + 1);
  ASSERT_TRUE(parse_motion_staging_name(job_id).has_value()) << job_id;
  const stdfs::path staging = root / "cache" / "motion" / "staging" / job_id;
  // Killed while its encoders run and part of the clip is on the disk.
  int status = 0;
  while (testing::children_named(program, "ffmpeg").size() < 2 || staged_bytes(staging) == 0) {
    ASSERT_EQ(::waitpid(program, &status, WNOHANG), 0) << "the program ended early: " << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<int> encoders = testing::children_named(program, "ffmpeg");
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  // The encoders see their input end; the test's time limit bounds the wait.
  auto any_alive = [&] {
    return std::any_of(encoders.begin(), encoders.end(), [](int pid) { return testing::process_alive(pid); });
  };
  while (any_alive()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(names(root / "media" / "owned"), std::vector<std::string>{});
  EXPECT_EQ(names(root / "cache" / "motion"), std::vector<std::string>{"staging"});
  const std::vector<std::string> left = names(staging);
  EXPECT_FALSE(left.empty()) << "the killed render left nothing to sweep";
  for (const std::string& name : left) std::printf("left by the killed render: %s\n", name.c_str());

  // A living program renders in the same package: its start sweeps the
  // dead run's folder before its own job is registered.
  Program next;
  next.approvals()->add_approved_root(root.string());
  next.approvals()->set_window_package(nle::testing::kEditor, root.string());
  ASSERT_TRUE(next.registry()->begin_media_owner_epoch(nle::testing::kEditor, media::package_owner_key(root.string())).ok());
  auto job = start_motion_render(next.app, next.states, next.states, next.states, nle::testing::kEditor,
                                 testing::shipped_request(root.string(), "lower-2", "lower-third", {30, 1}, 2'000'000));
  ASSERT_TRUE(job.ok()) << job.error().message;
  EXPECT_FALSE(stdfs::exists(staging)) << staging;
  const JobProgress done = next.wait_terminal(job->job_id);
  EXPECT_EQ(done.phase, "completed") << done.error.value_or("");
  EXPECT_EQ(names(root / "media" / "owned").size(), 1u);
  EXPECT_TRUE(names(root / "cache" / "motion" / "staging").empty());
  std::error_code ec;
  stdfs::remove_all(root.parent_path(), ec);
}

}  // namespace
}  // namespace vexlo::nle::motion
