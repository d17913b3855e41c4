// An encoder that stops reading or never ends: a push waits only while the
// render is not cancelled, and a finish gives up at its limit and kills the
// encoder's group. A shell script stands in for FFmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vexlo/nle/motion/motion_encoder.h"

namespace vexlo::nle::motion {
namespace {

namespace stdfs = std::filesystem;

stdfs::path stand_in(const stdfs::path& folder, const std::string& body) {
  const stdfs::path script = folder / "ffmpeg";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (folder / "pid").string() << "'\n" << body << "\n";
  stdfs::permissions(script, stdfs::perms::owner_all);
  return script;
}

int pid_in(const stdfs::path& folder) {
  int pid = 0;
  for (int i = 0; i < 2000 && pid == 0; ++i) {
    std::ifstream(folder / "pid") >> pid;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

struct EncoderStall : ::testing::Test {
  stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-encoder-stall-" + std::to_string(::getpid()));
  EncoderStall() { stdfs::create_directories(folder); }
  ~EncoderStall() override { stdfs::remove_all(folder); }
  MotionEncoderPlan plan(const stdfs::path& program) {
    MotionEncoderPlan p{program.string(), 256, 256, 30, 1, folder / "master.mov", folder / "preview.webm"};
    p.finish_limit = std::chrono::milliseconds(200);
    return p;
  }
};

TEST_F(EncoderStall, APushIntoAnEncoderThatStoppedReadingEndsWithTheCancel) {
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "exec sleep 60")));
  ASSERT_TRUE(sink->start().ok());
  const std::vector<std::uint8_t> frame(256 * 256 * 4, 7);  // more than a pipe holds
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const Status pushed = sink->push(frame, [&] { return cancel.load(); });
  canceller.join();
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().code, "MOTION_CANCELLED");
  const int pid = pid_in(folder);
  sink->abort();
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the stand-in outlived the abort";
}

TEST_F(EncoderStall, AFinishThatNeverEndsTimesOutAndKillsTheEncoder) {
  // Reads its input to the end, then never exits.
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "cat > /dev/null\nexec sleep 60")));
  ASSERT_TRUE(sink->start().ok());
  const std::vector<std::uint8_t> frame(256 * 256 * 4, 7);
  ASSERT_TRUE(sink->push(frame, [] { return false; }).ok());
  const Status finished = sink->finish([] { return false; });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().message, "MOTION_TIMEOUT: ffmpeg did not finish before the job deadline");
  const int pid = pid_in(folder);
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the stand-in outlived the time-out";
}

}  // namespace
}  // namespace vexlo::nle::motion
