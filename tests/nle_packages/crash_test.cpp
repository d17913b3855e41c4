// Packages survive a kill at any moment: creates and open-time rewrites are
// killed with SIGKILL at random points, and each is followed by an open in a
// fresh process. A package under its final name always opens whole; what a
// kill leaves behind lies only under dotted ".partial" or ".tmp" names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <random>

#include "package_fixture.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle {

using vexlo::nle::packages::MediaDurationProbe;
using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::kPackageLayout;
using vexlo::nle::packages::package_document_text;
using vexlo::nle::packages::read_nle_document_file;
using vexlo::nle::packages::recover_package_on_open;
using vexlo::nle::packages::write_package_file_atomically;

namespace {

using json::Value;
using Clock = std::chrono::steady_clock;

// Of each kind: 1,000 killed operations in all. The sanitizer build runs a
// fifth of them (every fork there copies the sanitizer's large maps).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 100;
#else
constexpr int kRounds = 500;
#endif

// Runs `body` in a forked child; its exit code (128 + signal when killed).
// With `kill_after`, the child is killed with SIGKILL after that long.
int run_child(const std::function<bool()>& body, std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool opens_whole(const std::filesystem::path& package) {
  for (auto folder : kPackageLayout)
    if (!std::filesystem::is_directory(package / std::string(folder))) return false;
  return read_nle_document_file(package / "project.json").ok();
}

bool is_dotted_leftover(const std::string& name) {
  return name.starts_with(".") && (name.ends_with(".partial") || name.ends_with(".tmp"));
}

// A document with one "Recording audio" clip that the open repairs.
Value bulky_audio_document() {
  Value doc = testing::audio_document(1000000);
  // Bulk, so the rewrite takes long enough to be killed in the middle.
  for (int i = 0; i < 200; ++i) doc["assets"]["a1"]["fingerprint"]["pad" + std::to_string(i)] = std::string(200, 'x');
  return doc;
}

// The kills test atomicity against the process's own death, not power loss:
// a memory file system keeps the thousand flushes cheap.
std::filesystem::path crash_base() {
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
}

template <class Op>
std::chrono::microseconds timed(Op&& op) {
  const auto start = Clock::now();
  op();
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

TEST(PackageCrash, KilledCreatesLeaveWholePackagesOrDottedLeftovers) {
  testing::TempDir dir(crash_base());
  const Value doc = bulky_audio_document();
  const auto typical = timed([&] { ASSERT_TRUE(create_nle_package(dir / "warm", doc).ok()); });
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<std::int64_t> moment(0, typical.count() * 3 / 2 + 1);
  int whole = 0, broken = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto target = dir / ("P" + std::to_string(round));
    run_child([&] { return create_nle_package(target, doc).ok(); }, std::chrono::microseconds(moment(random)));
    const auto package = dir / ("P" + std::to_string(round) + ".vexlo");
    if (!std::filesystem::exists(package)) continue;
    if (run_child([&] { return opens_whole(package); }) == 0) ++whole;
    else ++broken;
  }
  EXPECT_EQ(broken, 0);
  for (const auto& name : testing::names_in(dir.path()))
    EXPECT_TRUE(name.ends_with(".vexlo") || is_dotted_leftover(name)) << name;
  std::cout << "killed creates: " << whole << " whole packages, " << broken << " broken\n";
}

TEST(PackageCrash, KilledOpenRewritesLeaveAProjectThatOpens) {
  testing::TempDir dir(crash_base());
  const auto package = dir / "A.vexlo";
  const Value doc = bulky_audio_document();
  ASSERT_TRUE(create_nle_package(package, doc).ok());
  const auto canonical = std::filesystem::canonical(package);
  const MediaDurationProbe probe = [](const std::string&) { return std::optional<std::uint64_t>(1250000); };
  const std::string unrepaired = package_document_text(doc);
  const auto typical = timed([&] { ASSERT_TRUE(recover_package_on_open(canonical, package, probe).ok()); });
  std::mt19937_64 random(17122026);
  std::uniform_int_distribution<std::int64_t> moment(0, typical.count() * 3 / 2 + 1);
  int repaired = 0, failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(write_package_file_atomically(package / "project.json", unrepaired).ok());
    run_child([&] { return recover_package_on_open(canonical, package, probe).ok(); },
              std::chrono::microseconds(moment(random)));
    if (testing::read_text(package / "project.json") != unrepaired) ++repaired;
    const int opened = run_child([&] {
      auto reopened = recover_package_on_open(canonical, package, probe);
      return reopened.ok() && (*reopened).document["tracks"]["ta"]["clips"][0]["sourceStartUs"] == 250000;
    });
    if (opened != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  for (const auto& name : testing::names_in(package))
    EXPECT_TRUE(name == "project.json" || name == "media" || name == "recovery" || name == "cache" ||
                is_dotted_leftover(name))
        << name;
  std::cout << "killed rewrites: " << repaired << " finished, " << failed << " failed to open\n";
}

}  // namespace
}  // namespace vexlo::nle
