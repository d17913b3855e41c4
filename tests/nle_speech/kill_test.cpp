// A program killed outright leaves no speech worker and no FFmpeg behind: both
// are bound to the thread that started them. The program is this test binary
// run again as a helper that holds a linked worker and a media tool.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "../core/self_helper.h"
#include "speech_fixture.h"
#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/session.h"
#include "vexlo/platform/process.h"
#include "vexlo/runtime/media_process.h"


namespace {

namespace fs = std::filesystem;
using namespace speech_fixture;
using namespace vexlo::nle::speech;

// The variable does two jobs: its presence turns the test below into the helper, and its value is
// the path the helper reports to.
constexpr const char* kHelperVariable = "VEXLO_SPEECH_KILL_HELPER";

TEST(SpeechKillHelper, HoldsWorkerAndMediaTool) {
  const char* report = std::getenv(kHelperVariable);
  // In an ordinary run of the whole binary the variable is unset, and the test must not sit in its
  // long sleep.
  if (report == nullptr) GTEST_SKIP() << "runs only as the helper of KilledProgramLeavesNothing";
  open_diagnostics();
  vexlo::jobs::JobProgress p;
  p.job_id = "kill-helper";
  auto job = std::make_shared<vexlo::jobs::BackgroundJob>(p, 0);
  auto session = create_speech_session(speech_runtime_roots(build_dir(), std::nullopt), job, test_model(), true);
  ASSERT_TRUE(session) << text_of_error(session.error());
  const fs::path wav = speech_wav(scratch("kill-helper"), 1);
  // The recognition has to come first, since the worker's process id is read from the session
  // afterwards.
  ASSERT_TRUE(run_speech_recognition_session(**session, wav, "en", "", 1000000, {1, 2, 0}, nullptr));
  auto tool = vexlo::runtime::spawn_media_process_default({"/bin/sleep", {"300"}, std::nullopt, {}});
  ASSERT_TRUE(tool);
  // The waiting test looks just for the file's existence. Writing under another name and renaming
  // means it cannot find a report with one id or none.
  write_file(std::string(report) + ".tmp",
             std::to_string((*session)->worker->pid()) + " " + std::to_string(tool->process_id) + "\n");
  fs::rename(std::string(report) + ".tmp", report);
  // Both children are bound to this thread, so it has to stay alive. 300 seconds outlast the other
  // test's 120 seconds of waiting and 20 of watching.
  std::this_thread::sleep_for(std::chrono::seconds(300));
}

TEST(SpeechKill, KilledProgramLeavesNothing) {
  const fs::path dir = scratch("kill");
  const fs::path report = dir / "pids";
  const pid_t helper = vexlo::test::spawn_self_helper("SpeechKillHelper.*", kHelperVariable, report.string());
  ASSERT_GT(helper, 0);
  // A helper left by a failed step goes with the test.
  struct Reap {
    pid_t pid;
    // On the normal path the helper has already been waited for, so the kill fails and there is no
    // second wait.
    ~Reap() {
      if (::kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reap{helper};
  // 1200 steps of 100 ms allow two minutes for the helper to load the model and recognise.
  for (int i = 0; i < 1200 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(report));
  int worker = 0, tool = 0;
  std::istringstream(read_file(report)) >> worker >> tool;
  // The handles are taken while both processes run. After the kill a bare number could already
  // belong to another process.
  auto worker_handle = vexlo::platform::ProcessHandle::open(worker);
  auto tool_handle = vexlo::platform::ProcessHandle::open(tool);
  ASSERT_TRUE(worker_handle && *worker_handle);
  ASSERT_TRUE(tool_handle && *tool_handle);
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  waitpid(helper, nullptr, 0);
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() - killed < std::chrono::seconds(20)) {
    // An exit state that cannot be read counts as still running, so an error cannot pass for
    // success.
    gone = (*worker_handle)->has_exited().value_or(false) && (*tool_handle)->has_exited().value_or(false);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  std::printf("worker and media tool gone %lld ms after the kill\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - killed).count()));
}

}  // namespace
