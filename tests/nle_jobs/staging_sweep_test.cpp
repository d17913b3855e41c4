// The package staging sweep: its name rules, which writers count as live
// (this process, another running copy of the program), files held open by
// another process, links never followed, and its one diagnostics record.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../media/media_test_support.h"
#include "vexlo/jobs/staging_sweep.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle {

using vexlo::jobs::parse_media_input_staging_name;
using vexlo::jobs::parse_motion_staging_name;
using vexlo::jobs::parse_proxy_staging_name;
using vexlo::jobs::sweep_package_staging;

namespace {

namespace stdfs = std::filesystem;
using media::testing::Scratch;
using media::testing::write_file;

TEST(StagingSweep, NameRules) {
  const std::string s19 = "1765432109876543210";
  struct Case {
    std::string name;
    std::optional<std::uint32_t> media, proxy;
  };
  const Case cases[] = {
      {"native-4321-" + s19 + ".mp4", 4321u, {}},
      {"native-4321-5.MP4", {}, {}},
      {"Native-4321-5.mp4", {}, {}},
      {"native--5.mp4", {}, {}},
      {"native-4321-.mp4", {}, {}},
      {"native-+4321-5.mp4", {}, {}},
      {"native-4321-5-6.mp4", {}, {}},
      {"native-4294967296-5.mp4", {}, {}},
      {"native-4294967295-5.mp4", 4294967295u, {}},
      {"native-0-5.mp4", 0u, {}},
      {"proxy-proxy-4321-1765432109876543.partial.webm", {}, 4321u},
      {"proxy-proxy-4321-5.partial.mp4", {}, 4321u},
      {"proxy-4321-5.partial.mp4", {}, {}},
      {"proxy-proxy-4321-5.mp4", {}, {}},
      {"proxy-proxy-4321-5.partial.MP4", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_media_input_staging_name(c.name), c.media) << c.name;
    EXPECT_EQ(parse_proxy_staging_name(c.name), c.proxy) << c.name;
  }
  EXPECT_EQ(parse_motion_staging_name("motion-render-12-34"), 12u);
  EXPECT_EQ(parse_motion_staging_name("motion-render-12-3x"), std::nullopt);
}

// A process that waits to be killed: a copy of this program (fork) or
// another program (exec), optionally holding `open_file` open.
pid_t start_waiter(bool other_program, const std::string& open_file = "") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!open_file.empty()) {
      const int fd = ::open(open_file.c_str(), O_RDONLY);
      if (fd >= 0) ::dup2(fd, 0);
    }
    if (other_program) ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    for (;;) ::pause();
  }
  return pid;
}
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::vector<nlohmann::json> sweep_records(const std::string& session) {
  std::vector<nlohmann::json> out;
  std::ifstream events(stdfs::path(session) / "events.jsonl");
  for (std::string line; std::getline(events, line);) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_discarded() && record.value("event", "") == "orphan-staging-removed") out.push_back(record);
  }
  return out;
}

TEST(StagingSweep, RemovesOnlyOrphansOfDeadWriters) {
  Scratch dir;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  runtime::init_runtime_diagnostics();
  const auto session = runtime::diagnostics_session_folder();
  ASSERT_TRUE(session.has_value());

  const stdfs::path pkg = dir.path() / "P.vexlo";
  const stdfs::path inputs = pkg / "cache/media-inputs", proxies = pkg / "cache/proxies",
                    motion = pkg / "cache/motion/staging";
  for (const auto& f : {inputs, proxies, motion}) stdfs::create_directories(f);

  const std::string dead = std::to_string(dead_pid());
  const std::string self = std::to_string(::getpid());
  const pid_t copy = start_waiter(false);
  const pid_t other = start_waiter(true);
  // Until it has become the other program it is still a copy of this one.
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (stdfs::read_symlink("/proc/" + std::to_string(other) + "/exe", ec) != stdfs::read_symlink("/proc/self/exe", ec))
      break;
    ::usleep(10'000);
  }
  const std::string held = (inputs / ("native-" + dead + "-2.mp4")).string();
  write_file(held, "held");
  const pid_t holder = start_waiter(true, held);
  // The holder has the file open once its program has started.
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (stdfs::read_symlink("/proc/" + std::to_string(holder) + "/fd/0", ec) == held) break;
    ::usleep(10'000);
  }

  const std::vector<std::string> gone = {
      (inputs / ("native-" + dead + "-1765432109876543210.mp4")).string(),
      (inputs / ("native-" + std::to_string(other) + "-7.mp4")).string(),
      (proxies / ("proxy-proxy-" + dead + "-1765432109876543.partial.webm")).string(),
      (motion / ("motion-render-" + dead + "-9") / "master.mov").string(),
      (motion / ("motion-render-" + dead + "-9") / "preview.webm").string(),
      (motion / ("motion-render-" + dead + "-9") / ".master.mov.tmp1.partial").string(),
  };
  const std::vector<std::string> kept = {
      held,
      (inputs / ("native-" + self + "-3.mp4")).string(),
      (inputs / ("native-" + std::to_string(copy) + "-4.mp4")).string(),
      (inputs / ("native-" + dead + "-5.MP4")).string(),
      (proxies / ("proxy-" + dead + "-5.partial.mp4")).string(),
      (proxies / ("proxy-proxy-" + dead + "-5.mp4")).string(),
      (motion / ("motion-render-" + dead + "-9") / "notes.txt").string(),
  };
  stdfs::create_directories(motion / ("motion-render-" + dead + "-9"));
  for (const auto& f : gone) write_file(f, "x");
  for (const auto& f : kept)
    if (f != held) write_file(f, "x");
  // A folder with a staging name is no file to remove.
  stdfs::create_directories(proxies / ("proxy-proxy-" + dead + "-6.partial.mp4"));

  const auto removed = sweep_package_staging(pkg.string());
  stop(copy);
  stop(other);
  stop(holder);
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(removed), sorted(gone));
  for (const auto& f : gone) EXPECT_FALSE(stdfs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(stdfs::exists(f)) << f;
  EXPECT_TRUE(stdfs::is_directory(motion / ("motion-render-" + dead + "-9")));  // notes.txt stays

  // Swept once per run: a new orphan waits for the next run.
  write_file((inputs / ("native-" + dead + "-8.mp4")).string(), "x");
  EXPECT_TRUE(sweep_package_staging(pkg.string()).empty());

  // A cache folder that is a link to elsewhere is never entered.
  const stdfs::path outside = dir.path() / "outside";
  stdfs::create_directories(outside);
  const std::string foreign = (outside / ("proxy-proxy-" + dead + "-5.partial.mp4")).string();
  write_file(foreign, "x");
  const stdfs::path linked = dir.path() / "L.vexlo";
  stdfs::create_directories(linked / "cache");
  stdfs::create_directory_symlink(outside, linked / "cache/proxies");
  EXPECT_TRUE(sweep_package_staging(linked.string()).empty());
  EXPECT_TRUE(stdfs::exists(foreign));

  // One record for the sweep that removed something, none for the other.
  const auto records = sweep_records(*session);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["component"], "nle");
  EXPECT_EQ(records[0]["data"]["files"].get<std::vector<std::string>>(), removed);
}

}  // namespace
}  // namespace vexlo::nle
