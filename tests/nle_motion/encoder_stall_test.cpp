// Encoders that stop reading or never end: a push waits only while the
// render is not cancelled, and a finish waits for the queued frames and for
// the encoder's end only until its deadline, then kills the encoder's group.
// A shell script stands in for FFmpeg (both encoders of a pair run it).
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
  std::ofstream(script) << "#!/bin/sh\necho $$ >> '" << (folder / "pids").string() << "'\n" << body << "\n";
  stdfs::permissions(script, stdfs::perms::owner_all);
  return script;
}

// The stand-ins' process ids, once both have started.
std::vector<int> pids_in(const stdfs::path& folder) {
  std::vector<int> pids;
  for (int i = 0; i < 2000 && pids.size() < 2; ++i) {
    pids.clear();
    std::ifstream in(folder / "pids");
    for (int pid = 0; in >> pid;) pids.push_back(pid);
    if (pids.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pids;
}

void expect_gone(const std::vector<int>& pids) {
  ASSERT_EQ(pids.size(), 2u);
  for (int pid : pids) EXPECT_NE(::kill(pid, 0), 0) << "stand-in " << pid << " outlived its encoder";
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
  bool partials_left() {
    for (const auto& e : stdfs::directory_iterator(folder))
      if (e.path().extension() == ".partial") return true;
    return false;
  }
};

const std::vector<std::uint8_t> kFrame(256 * 256 * 4, 7);  // more than a pipe holds

TEST_F(EncoderStall, APushIntoAnEncoderThatStoppedReadingEndsWithTheCancel) {
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "exec sleep 60")));
  ASSERT_TRUE(sink->start().ok());
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  // One frame in the pipe and three queued; the next waits for room.
  Status pushed = ok_status();
  int accepted = 0;
  while (pushed.ok() && accepted < 10) {
    pushed = sink->push(kFrame, [&] { return cancel.load(); });
    if (pushed.ok()) ++accepted;
  }
  canceller.join();
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().code, "MOTION_CANCELLED");
  EXPECT_LE(accepted, 4);
  const auto pids = pids_in(folder);
  sink->abort();
  expect_gone(pids);
  EXPECT_FALSE(partials_left());
}

// The fault mended: frames still queued for an encoder that stopped reading
// no longer hold the finish for ever.
TEST_F(EncoderStall, AFinishWithFramesAnEncoderNeverReadsTimesOutAndKillsIt) {
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "exec sleep 60")));
  ASSERT_TRUE(sink->start().ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sink->push(kFrame, [] { return false; }).ok());
  const auto pids = pids_in(folder);
  const Status finished = sink->finish([] { return false; });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().code, "MOTION_TIMEOUT");
  EXPECT_EQ(finished.error().message, "MOTION_TIMEOUT: prores-4444 did not finish before the job deadline");
  expect_gone(pids);
  EXPECT_FALSE(partials_left());
}

TEST_F(EncoderStall, AFinishThatNeverEndsTimesOutAndKillsTheEncoder) {
  // Reads its input to the end, then never exits.
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "cat > /dev/null\nexec sleep 60")));
  ASSERT_TRUE(sink->start().ok());
  ASSERT_TRUE(sink->push(kFrame, [] { return false; }).ok());
  const auto pids = pids_in(folder);
  const Status finished = sink->finish([] { return false; });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().message, "MOTION_TIMEOUT: prores-4444 did not finish before the job deadline");
  expect_gone(pids);
}

TEST_F(EncoderStall, AnEncoderThatEndsWellWithAnEmptyFileProducedNoOutput) {
  // Writes nothing into the partial file its last argument names.
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "for a; do last=$a; done\n: > \"$last\"\ncat > /dev/null")));
  ASSERT_TRUE(sink->start().ok());
  ASSERT_TRUE(sink->push(kFrame, [] { return false; }).ok());
  const Status finished = sink->finish([] { return false; });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().message, "MOTION_ENCODER: prores-4444 produced no output");
  EXPECT_FALSE(partials_left());
  EXPECT_FALSE(stdfs::exists(folder / "master.mov"));
}

TEST_F(EncoderStall, FramesOfTheWrongSizeAndAFinishWithoutFramesAreRefused) {
  auto sink = make_motion_encoder_sink(plan(stand_in(folder, "cat > /dev/null")));
  ASSERT_TRUE(sink->start().ok());
  const std::vector<std::uint8_t> short_frame(256 * 256 * 4 - 1, 0);
  const Status pushed = sink->push(short_frame, [] { return false; });
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().message, "MOTION_INVALID_REQUEST: RGBA frame is 262143 bytes, expected 262144");
  const Status finished = sink->finish([] { return false; });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().message, "MOTION_INVALID_REQUEST: no frames were pushed");
  EXPECT_FALSE(partials_left());
}

}  // namespace
}  // namespace vexlo::nle::motion
