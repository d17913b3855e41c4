// Exports killed with SIGKILL leave their scratch folders beside the user's
// file; the next start, and the next export into that folder, sweep those of
// dead processes and nothing else.
#include <sys/wait.h>

#include <optional>

#include "../../core/self_helper.h"
#include "run_fixture.h"
#include "vexlo/nle/export/run/scratch_sweep.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_run::sweep_recorded_export_scratch;

namespace {

// Holds the destination a helper exports to until it is killed.
constexpr const char* kHelperVariable = "VEXLO_EXPORT_KILL_HELPER";

bool has_partial_output(const stdfs::path& folder, const std::string& pid) {
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".vexlo-export-" + pid + "-", 0) == 0 &&
        stdfs::exists(e.path() / "render.partial.mp4"))
      return true;
  return false;
}

std::string read_all(const stdfs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ScratchSweep : ExportRun {
  // The helpers keep the data folder of the test that started them.
  ScratchSweep() {
    if (const char* data = std::getenv("XDG_DATA_HOME")) earlier_data = data;
    if (std::getenv(kHelperVariable) == nullptr) ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~ScratchSweep() override {
    if (earlier_data) ::setenv("XDG_DATA_HOME", earlier_data->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::optional<std::string> earlier_data;

  // A copy of this program that starts an export to `destination`, says so
  // once its partial output exists, and is killed there. Its id, now dead.
  pid_t killed_export(const stdfs::path& destination) {
    const pid_t helper =
        vexlo::test::spawn_self_helper("ScratchSweep.ExportsUntilKilled", kHelperVariable, destination.string());
    if (helper == 0) return 0;
    const stdfs::path ready = destination.parent_path() / ("ready-" + std::to_string(helper));
    int status = 0;
    while (!stdfs::exists(ready) && ::waitpid(helper, &status, WNOHANG) == 0) std::this_thread::sleep_for(20ms);
    ::kill(helper, SIGKILL);
    ::waitpid(helper, &status, 0);
    stdfs::remove(ready);
    stdfs::remove_all(scratch() / ("export-run-" + std::to_string(helper)));
    return helper;
  }

  int scratch_in(const stdfs::path& folder) {
    int n = 0;
    for (const auto& e : stdfs::directory_iterator(folder))
      if (e.path().filename().string().rfind(".vexlo-export-", 0) == 0) ++n;
    return n;
  }
};

TEST_F(ScratchSweep, ExportsUntilKilled) {
  const char* destination = std::getenv(kHelperVariable);
  if (destination == nullptr) GTEST_SKIP() << "runs only as the helper of KilledExportsAreSwept";
  stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && exit 0; done\n"
                 "while :; do echo out_time_us=1000 >&2; for o in \"$@\"; do :; done; "
                 "echo partial > \"$o\"; sleep 0.05; done\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), destination, 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const stdfs::path folder = stdfs::path(destination).parent_path();
  const std::string pid = std::to_string(::getpid());
  while (!has_partial_output(folder, pid)) std::this_thread::sleep_for(10ms);
  write_export_text(folder / ("ready-" + pid), "ready");
  std::this_thread::sleep_for(600s);
}

TEST_F(ScratchSweep, KilledExportsAreSwept) {
  const stdfs::path out = dir / "out";
  stdfs::create_directories(out);
  const stdfs::path film = out / "film.mp4";
  write_export_text(film, "the film exported before");
  const json::Value doc = two_clip_document(1'000'000, 64, 36);  // the media, made once for the helpers
  std::vector<pid_t> dead;
  // Each export sweeps the folder of the one killed before it.
  for (int i = 0; i < 3; ++i) {
    dead.push_back(killed_export(film));
    ASSERT_EQ(scratch_in(out), 1) << i;
  }
  EXPECT_EQ(read_all(film), "the film exported before");
  const stdfs::path record = dir / "data" / "vexlo" / "export-scratch.json";
  ASSERT_TRUE(stdfs::exists(record));
  EXPECT_NE(read_all(record).find("\"version\":1"), std::string::npos) << read_all(record);

  // What a sweep must leave: a folder of a live process it has no record of
  // (this test's parent), and a dead process's folder holding a sub-folder.
  const stdfs::path live = out / (".vexlo-export-" + std::to_string(::getppid()) + "-7");
  const stdfs::path nested = out / (".vexlo-export-" + std::to_string(dead[0]) + "-99");
  stdfs::create_directories(live);
  stdfs::create_directories(nested / "inner");
  write_export_text(live / "render.partial.mp4", "live");

  sweep_recorded_export_scratch();  // the next start
  EXPECT_EQ(scratch_in(out), 2);
  EXPECT_TRUE(stdfs::exists(live / "render.partial.mp4"));
  EXPECT_TRUE(stdfs::exists(nested / "inner"));
  stdfs::remove_all(nested);

  // Killed again; then one more export into the same folder, without a start.
  (void)killed_export(film);
  ASSERT_EQ(scratch_in(out), 2);
  ::unsetenv("VEXLO_FFMPEG_DIR");
  auto started = start(request(doc, film.string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(wait_end(started->job_id).phase, "completed");
  EXPECT_EQ(scratch_in(out), 1);
  EXPECT_TRUE(stdfs::exists(live / "render.partial.mp4"));
  EXPECT_NE(probe(film, "-show_entries stream=codec_name").find("codec_name=h264"), std::string::npos);
}

}  // namespace
}  // namespace vexlo::nle::testing
