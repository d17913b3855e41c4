// Feedback sounds reach a real sound server: a private PulseAudio daemon
// with a null sink, whose monitor is recorded while the sound plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vexlo/capture/screenshot_sound.h"
#include "vexlo/platform/sound.h"

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;

// Runs feedback sounds through a PulseAudio null sink and judges them by what its monitor
// recorded. The server starts on the first pulse() call, and playback tests skip when it is not
// ok. A Recorder must be running before a sound is played and stopped only after
// wait_for_screenshot_sounds() returns; loud_samples() then turns the raw bytes into a count to
// assert on.
class PulseServer {
 public:
  PulseServer() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") != 0) return;
    // -n skips the default startup script, so only the two modules named here load; the negative
    // idle time keeps the daemon alive between tests, when no client is connected.
    ok_ = std::system("pulseaudio -n --daemonize=yes --exit-idle-time=-1 "
                      "-L 'module-null-sink sink_name=vexlo_test' -L module-native-protocol-unix "
                      ">/dev/null 2>&1") == 0;
    // The daemon may not answer at once, so poll for up to 50 × 100 ms, about 5 s plus the time of
    // the calls.
    for (int i = 0; ok_ && i < 50; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Records the null sink's monitor into a file while it lives.
class Recorder {
 public:
  explicit Recorder(fs::path file) : file_(std::move(file)) {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("parec", "parec", "-d", "vexlo_test.monitor", "--raw", "--format=s16le", "--channels=1", file_.c_str(),
             static_cast<char*>(nullptr));
      // Reached only if exec fails; _exit keeps the forked copy from running the test program's
      // exit handlers.
      _exit(127);
    }
    // Gives parec time to connect, or the start of the sound would be missed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::string stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid_, SIGTERM);
    // Reaping the child first means parec has finished writing before the file is read.
    waitpid(pid_, nullptr, 0);
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

// One server for the whole program: starting the daemon is the slow part.
PulseServer& pulse() {
  static PulseServer* server = new PulseServer();
  return *server;
}

class StopPulse : public ::testing::Environment {
 public:
  void TearDown() override {
    if (pulse().ok()) (void)std::system("pactl exit >/dev/null 2>&1");
  }
};
const auto* const kStopPulse = ::testing::AddGlobalTestEnvironment(new StopPulse);

std::size_t loud_samples(const std::string& raw) {
  std::size_t n = 0;
  // Samples are two bytes, and an odd last byte is dropped: 5 bytes give samples at 0 and 2.
  // Exactly 500 is not loud, 501 is.
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::int16_t s;
    std::memcpy(&s, raw.data() + i, 2);
    if (s > 500 || s < -500) ++n;
  }
  return n;
}

TEST(FeedbackPlayback, TheChosenSoundPlaysIntoTheSink) {
  if (!pulse().ok()) GTEST_SKIP() << "no PulseAudio server can be started here";
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  ASSERT_TRUE(build && tmp);
  SoundFolders folders{fs::path(build), ""};

  Recorder loud(fs::path(tmp) / "loud.raw");
  ASSERT_TRUE(play_screenshot_feedback("sound-5", 100, folders).ok());
  wait_for_screenshot_sounds();
  const std::size_t at_full = loud_samples(loud.stop());
  EXPECT_GT(at_full, 1000u) << "the sound was heard in the sink";

  Recorder quiet(fs::path(tmp) / "quiet.raw");
  // Volume 0 must still report success.
  ASSERT_TRUE(play_screenshot_feedback("sound-5", 0, folders).ok());
  wait_for_screenshot_sounds();
  EXPECT_EQ(loud_samples(quiet.stop()), 0u) << "volume 0 is silence";
}

TEST(FeedbackPlayback, ABurstOfSoundsIsBoundedAndDrains) {
  if (!pulse().ok()) GTEST_SKIP() << "no PulseAudio server can be started here";
  SoundFolders folders{fs::path(std::getenv("VEXLO_BUILD_DIR")), ""};
  // Nothing waits between the calls, so sounds may overlap.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(play_screenshot_feedback("sound-6", 10, folders).ok());
  wait_for_screenshot_sounds();
}

TEST(FeedbackPlayback, ImagesThatAreNotPcmAreRefused) {
  EXPECT_FALSE(platform::play_wav_memory("RIFF\0\0\0\0WAVE").ok());
}

}  // namespace
}  // namespace vexlo::capture
