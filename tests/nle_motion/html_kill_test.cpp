// The program killed with SIGKILL while an HTML template renders: a child
// process of the test runs the render job (the command's body over the
// program's states) and is killed once the browser and FFmpeg run; neither
// outlives it, and no partial file is left where finished files go.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "../nle_jobs/package_fixture.h"
#include "child_processes.h"
#include "vexlo/nle/motion/render_job.h"
#include "shipped_request.h"
#include "vexlo/platform/headless_browser.h"
#include "vexlo/platform/process.h"

namespace vexlo::nle::motion {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program : nle::testing::PackageFixture {
  void TestBody() override {}
};

[[noreturn]] void run_program(int report) {
  Program program;
  const NleMotionRenderRequest request =
      testing::shipped_request(program.root, "count-1", "countdown", {30, 1}, 10'000'000);
  auto job = start_motion_render(program.app, program.states, program.states, program.states, nle::testing::kEditor, request);
  const std::string root = job.ok() ? std::string(program.root) : std::string();
  (void)::write(report, root.data(), root.size());
  ::close(report);
  for (;;) ::pause();
}

TEST(ProgramKilledDuringHtmlRender, BrowserAndEncoderEndWithIt) {
  const stdfs::path data = stdfs::temp_directory_path() / ("html-kill-" + std::to_string(::getpid()));
  stdfs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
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
  std::string root;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) root.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ASSERT_FALSE(root.empty()) << "the render did not start";
  // The render's session folder, then its browser and encoder running.
  const stdfs::path jobs = data / "vexlo" / "motion-webview" / "jobs";
  const std::string prefix = "s-" + std::to_string(program) + "-";
  stdfs::path profile;
  int status = 0;
  while (profile.empty() || platform::processes_naming_profile(profile).empty() ||
         testing::children_named(program, "ffmpeg").empty()) {
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(jobs, ec))
      if (entry.path().filename().string().starts_with(prefix)) profile = entry.path() / "udf-0";
    ASSERT_EQ(::waitpid(program, &status, WNOHANG), 0) << "the program ended early: " << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<int> browsers = platform::processes_naming_profile(profile);
  const std::vector<int> encoders = testing::children_named(program, "ffmpeg");
  const auto killed = Clock::now();
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  auto any_alive = [&] {
    for (int pid : browsers)
      if (testing::process_alive(pid)) return true;
    for (int pid : encoders)
      if (testing::process_alive(pid)) return true;
    return !platform::processes_naming_profile(profile).empty();
  };
  // The test's own time limit bounds this wait.
  while (any_alive()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Reported, not asserted: a loaded machine decides the figure.
  std::printf("kill to browser and FFmpeg gone: %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()));
  // Nothing half-written where finished files go.
  std::error_code ec;
  for (const stdfs::path& folder : {stdfs::path(root) / "media" / "owned", stdfs::path(root) / "cache" / "motion"})
    for (const auto& entry : stdfs::directory_iterator(folder, ec))
      EXPECT_EQ(entry.path().filename(), "staging") << entry.path();
  stdfs::remove_all(data, ec);
}

}  // namespace
}  // namespace vexlo::nle::motion
