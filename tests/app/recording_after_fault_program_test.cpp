// A recording whose file could not be written any more, in the real program
// on a real X server: a full disk, then a write the kernel refuses (the
// program's file size limit lowered under it), each stops the recording and
// keeps what was written; once there is room again, the next quick
// recording starts, records and is saved, with no restart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "area_recording.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

std::string recorded_program_log() {
  std::ifstream log(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  std::string out, line;
  while (std::getline(log, line)) out += line + "\n";
  return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(file, ec);
  return ec ? 0 : n;
}

// The recording's partial file in `videos`, once it exists.
fs::path partial_film(const fs::path& videos) {
  fs::path found;
  wait_for([&] {
    for (const auto& e : fs::directory_iterator(videos))
      if (e.path().string().ends_with(".partial.mp4")) found = e.path();
    return !found.empty();
  }, 20s);
  return found;
}

void set_file_size_limit(pid_t pid, rlim_t limit) {
  const rlimit value{limit, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &value, nullptr), 0) << std::strerror(errno);
}

// The countdown over and the frame on the area: the recording records.
bool recording_runs(Display* d) {
  return wait_for([&] { return !window(d, "recording-countdown").viewable && window(d, "recording-frame").viewable; },
                  30s);
}

struct Fault {
  const char* name;
  // Makes the next write of the recording's file fail.
  std::function<void(const fs::path& videos, pid_t program, const fs::path& partial)> cause;
  // Gives the room back.
  std::function<void(const fs::path& videos, pid_t program)> mend;
};

void snapshot(const std::string& name) {
  const char* shots = std::getenv("VEXLO_RECORDING_SHOTS");
  const fs::path dir = shots ? fs::path(shots) : fs::path(std::getenv("VEXLO_TEST_TMP"));
  run("import -window root " + (dir / (name + ".png")).string());
}

TEST(RecordingAfterFaultProgram, AFullDiskOrAWriteErrorStopsTheRecordingAndTheNextOneIsSaved) {
  ASSERT_FALSE(run("command -v ffprobe").empty()) << "ffmpeg is part of the test set-up";
  // A disk of its own, in a mount namespace the program shares and nothing
  // else sees; made before any thread of the test exists.
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "a disk of its own needs root";
  const fs::path videos = fs::path(std::getenv("VEXLO_TEST_TMP")) / "small-disk";
  fs::create_directories(videos);
  // Room for the start's check (two minutes at the rate and 128 MiB) and
  // little more.
  ASSERT_EQ(::mount("tmpfs", videos.c_str(), "tmpfs", 0, "size=200m"), 0) << std::strerror(errno);
  // A write past the size limit fails with EFBIG instead of ending the
  // program; an ignored signal stays ignored in the program it starts.
  ::signal(SIGXFSZ, SIG_IGN);

  const DisplayHold display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  prepare_settings();
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["video"]["directory"] = videos.string();
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());
  std::unique_ptr<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_program(d, program));

  const Fault faults[] = {
      {"full-disk",
       [](const fs::path& dir, pid_t, const fs::path&) {
         run("dd if=/dev/zero of=" + (dir / "filler").string() + " bs=1M 2>/dev/null; dd if=/dev/zero of=" +
             (dir / "filler-rest").string() + " bs=4k 2>/dev/null");
       },
       [](const fs::path& dir, pid_t) {
         fs::remove(dir / "filler");
         fs::remove(dir / "filler-rest");
       }},
      {"write-error",
       [](const fs::path&, pid_t pid, const fs::path& partial) { set_file_size_limit(pid, size_of(partial) + 1); },
       [](const fs::path&, pid_t pid) { set_file_size_limit(pid, RLIM_INFINITY); }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::vector<fs::path> earlier;
    for (const auto& e : fs::directory_iterator(videos)) earlier.push_back(e.path());
    for (const fs::path& file : earlier) fs::remove(file);
    ASSERT_TRUE(start_area_recording(d)) << "the first recording did not start\n" << recorded_program_log();
    ASSERT_TRUE(recording_runs(d)) << recorded_program_log();
    const fs::path partial = partial_film(videos);
    ASSERT_FALSE(partial.empty()) << "no recording file";
    std::this_thread::sleep_for(1500ms);
    fault.cause(videos, program->pid(), partial);
    ASSERT_TRUE(wait_for([&] { return !window(d, "recording-frame").viewable; }, 30s))
        << "the fault did not stop the recording\n" << recorded_program_log();
    EXPECT_TRUE(fs::exists(partial)) << "what was recorded was not kept";
    EXPECT_GT(size_of(partial), 0u);
    fault.mend(videos, program->pid());
    std::this_thread::sleep_for(1s);
    snapshot(std::string("after-") + fault.name);

    ASSERT_TRUE(start_area_recording(d)) << "no recording starts after the fault\n" << recorded_program_log();
    ASSERT_TRUE(recording_runs(d)) << recorded_program_log();
    snapshot(std::string("recording-again-after-") + fault.name);
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(stop_recording(d)) << "the second recording never stopped";
    const fs::path film = finished_film(videos);
    ASSERT_FALSE(film.empty()) << "the second recording was not saved\n" << recorded_program_log();
    const std::string frames = run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 '" + film.string() + "'");
    EXPECT_GT(std::atoi(frames.c_str()), 10) << film;
    EXPECT_EQ(run("ffmpeg -v error -i '" + film.string() + "' -f null - 2>&1"), "") << "the saved film is damaged";
  }
}

}  // namespace
}  // namespace vexlo::test
