// Edits survive a kill at any moment. A driver in a forked child plays the
// editor page on a mounted package: each edit reported as committed and
// journalled, a checkpoint every 10th edit, a save every 25th (the project
// save and the update save in turn). The child is killed with SIGKILL at a
// random moment, again and again; after each kill this process opens the
// package and checks it: it opens and validates, the rebuilt document is
// exactly the driver's document at the rebuilt revision, that revision is
// never below the last write the driver saw acknowledged, and no temporary
// a killed write left is still there once the package was opened again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "saving_fixture.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/saving/package_writes.h"

namespace vexlo::nle {

using vexlo::nle::packages::checkpoint_name_revision;
using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::document_revision;
using vexlo::nle::packages::read_nle_document_file;
using vexlo::nle::packages::recover_nle_document;
using vexlo::nle::packages::recover_package_on_open;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::NleDocumentOwners;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::nle_append_recovery_journal;
using vexlo::nle::saving::nle_checkpoint_project;
using vexlo::nle::saving::nle_save_project;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::nle_update_save;
using vexlo::nle::saving::session_window;

namespace {

using json::Value;

// Interrupted writes to reach; VEXLO_SAVE_CRASH_INTERRUPTS asks for more
// (the full run is 1000).
int interrupt_target() {
  if (const char* text = std::getenv("VEXLO_SAVE_CRASH_INTERRUPTS")) return std::atoi(text);
#if defined(__SANITIZE_ADDRESS__)
  return 10;
#else
  return 40;
#endif
}

// The driver's document at `revision`: every edit adds one asset.
Value document_at(std::uint64_t revision) {
  Value doc = testing::valid_document(1);
  for (std::uint64_t r = 2; r <= revision; ++r) doc = testing::edited(std::move(doc), r);
  return doc;
}

void say(int fd, const std::string& line) { (void)!::write(fd, line.data(), line.size()); }

// The page in the child: open, mount, then edit until killed. Writes "B"
// before each write and "A <revision>" once it was acknowledged.
[[noreturn]] void drive(const std::filesystem::path& package, int report) {
  NleSavingServices s;
  s.safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  s.inventory = std::make_shared<update_safety::RuntimeWindowInventory>(*s.safety);
  s.owners = std::make_shared<NleDocumentOwners>();
  s.sessions = std::make_shared<DocumentSessionRegistry>();
  if (!s.inventory->observe("nle-editor").ok()) ::_exit(3);
  auto opened = recover_package_on_open(package, package);
  if (!opened.ok()) {
    std::cerr << "open: " << opened.error().message << "\n";
    ::_exit(4);
  }
  Value doc = opened->document;
  auto window = session_window(s, "nle-editor");
  if (!window.ok() || !check_document_session(*s.sessions, *window, doc, package).ok()) ::_exit(5);
  std::uint64_t generation = 1;
  auto owner = nle_update_mount(s, "nle-editor", package.string(), generation, doc, true);
  if (!owner.ok()) {
    std::cerr << "mount: " << owner.error().code << "\n";
    ::_exit(6);
  }
  std::uint64_t revision = *document_revision(doc);
  for (;;) {
    ++revision;
    doc = testing::edited(std::move(doc), revision);
    if (!nle_update_changed(s, "nle-editor", *owner, ++generation, doc, true).ok()) ::_exit(7);
    say(report, "B\n");
    auto appended = nle_append_recovery_journal(s, "nle-editor", package.string(), revision,
                                                testing::add_asset_patch(revision));
    if (!appended.ok()) {
      std::cerr << "append: " << appended.error().code << "\n";
      ::_exit(8);
    }
    say(report, "A " + std::to_string(revision) + "\n");
    if (revision % 10 == 0) {
      say(report, "B\n");
      if (!nle_checkpoint_project(s, "nle-editor", package.string(), doc).ok()) ::_exit(9);
      say(report, "A " + std::to_string(revision) + "\n");
    }
    if (revision % 25 == 0) {
      say(report, "B\n");
      const bool saved = revision % 50 == 0 ? nle_update_save(s, "nle-editor", *owner, generation, doc).ok()
                                            : nle_save_project(s, "nle-editor", package.string(), doc).ok();
      if (!saved) ::_exit(10);
      say(report, "A " + std::to_string(revision) + "\n");
    }
  }
}

// After the next open only the package's own files are there.
void expect_only_package_files(const std::filesystem::path& package) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(package)) {
    if (entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const std::string relative = std::filesystem::relative(entry.path(), package).string();
    const bool own = relative == "project.json" || relative == "recovery/journal.jsonl" ||
                     (relative.starts_with("recovery/checkpoints/") && checkpoint_name_revision(name));
    EXPECT_TRUE(own) << relative;
    if (relative == "project.json" || (own && relative.starts_with("recovery/checkpoints/"))) {
      auto whole = read_nle_document_file(entry.path());
      EXPECT_TRUE(whole.ok()) << relative << ": " << (whole.ok() ? "" : whole.error().message);
    }
  }
}

TEST(SaveCrash, KilledWritesNeverLoseAcknowledgedEdits) {
  testing::TempDir dir;
  ASSERT_TRUE(create_nle_package(dir / "Film", testing::valid_document(1)).ok());
  const auto package = std::filesystem::canonical(dir / "Film.vexlo");
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  const int target = interrupt_target();
  int interrupted = 0, rounds = 0, temporaries = 0;
  std::uint64_t acknowledged = 1;
  while (interrupted < target && !::testing::Test::HasFailure()) {
    ++rounds;
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      drive(package, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string reports;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) reports.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver stopped by itself: " << WEXITSTATUS(status);
    if (reports.ends_with("B\n")) ++interrupted;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package))
      temporaries += entry.path().filename().string().ends_with(".tmp");
    for (std::size_t at = reports.rfind("A "); at != std::string::npos;) {
      acknowledged = std::max<std::uint64_t>(acknowledged, std::stoull(reports.substr(at + 2)));
      break;
    }

    auto opened = recover_package_on_open(package, package);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto saved = read_nle_document_file(package / "project.json");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const Value rebuilt = recover_nle_document(package, *saved).document;
    const std::uint64_t revision = *document_revision(rebuilt);
    ASSERT_GE(revision, acknowledged) << "round " << rounds;
    ASSERT_EQ(json::to_pretty(rebuilt), json::to_pretty(document_at(revision))) << "round " << rounds;
    acknowledged = revision;
    expect_only_package_files(package);
  }
  std::cout << rounds << " kills, " << interrupted << " of them inside a write, " << temporaries
            << " temporaries left by them and swept, last revision " << acknowledged << "\n";
}

}  // namespace
}  // namespace vexlo::nle
