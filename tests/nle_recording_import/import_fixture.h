/*
 * Gives each test a private folder with one video and two sound files, copied from a set that is
 * encoded on first use and shared by the whole process. Tests may therefore damage or delete their
 * copies without affecting one another. The sound called system.m4a runs 1.2 s longer than the 5 s
 * video, which the tests of the audio offset rely on.
 */
#pragma once
// Recordings made by FFmpeg once per test program, copied into a fresh
// folder for every test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlo::nle::testing {

namespace stdfs = std::filesystem;

inline const stdfs::path& made_media() {
  static const stdfs::path dir = [] {
    stdfs::path d = stdfs::temp_directory_path() / ("nle-recording-media-" + std::to_string(::getpid()));
    stdfs::create_directories(d);
    const char* made[] = {
        "-f lavfi -i testsrc=size=1280x1024:rate=5 -t 5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p demo.mp4",
        "-f lavfi -i sine=sample_rate=48000 -t 6.2 -c:a aac -ac 2 system.m4a",
        "-f lavfi -i sine=frequency=880:sample_rate=48000 -t 5 -c:a aac -ac 2 microphone.m4a",
    };
    for (const char* args : made) {
      const std::string cmd = "cd " + d.string() + " && ffmpeg -v error -y " + args;
      // A failed encode is recorded as a test failure together with its command, and the remaining
      // files are still attempted.
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::atexit([] { std::error_code ec; stdfs::remove_all(made_media(), ec); });
    return d;
  }();
  return dir;
}

class RecordingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = stdfs::temp_directory_path() /
          ("nle-recording-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, as copy_file fails when its
    // target exists.
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    for (const char* name : {"demo.mp4", "system.m4a", "microphone.m4a"})
      stdfs::copy_file(made_media() / name, dir / name);
  }
  void TearDown() override { stdfs::remove_all(dir); }

  // Names in the folder that begin like a staging folder.
  int staging_leftovers() const {
    // Looks only at direct children of the folder, where the package itself is also placed.
    int n = 0;
    for (const auto& e : stdfs::directory_iterator(dir))
      if (e.path().filename().string().starts_with(".vexlo-recording-stage-")) ++n;
    return n;
  }

  stdfs::path dir;
};

}  // namespace vexlo::nle::testing
