// Installing a voice model from a real loopback HTTPS server: the installed
// folder, the install without a request, the corrupted package fetched
// again, the server's faults, a full disk, a kill mid-download, the busy
// root while an install runs, and a download that takes longer than the
// limit on a silent line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vexlo/teleprompter/voice_model_store.h"
#include "voice_model_server.h"

namespace vexlo::teleprompter {
namespace {

namespace fs = std::filesystem;

class VoiceModelDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::VoiceModelServer(fs::path(std::getenv("VEXLO_TEST_TMP")) / "server");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    root_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / ::testing::UnitTest::GetInstance()->current_test_info()->name() /
            "teleprompter-voice";
    options_.ca_bundle = server_->ca();
    use("/model.tar.bz2");
  }
  // A store whose catalogue points at one route of the server.
  void use(const std::string& path) {
    VoiceModelCatalogEntry e = compiled_voice_model_catalog().at(0);
    e.sourceUrl = server_->url(path);
    e.sha256 = server_->sha256();
    e.byteLength = server_->size();
    entry_ = e;
    store_ = *open_voice_model_store(root_, {e});
  }
  Result<TeleprompterVoiceModelStatus> install() {
    return download_voice_model_package(store_, entry_.id, options_);
  }
  std::vector<std::string> root_names() const {
    std::vector<std::string> names;
    if (fs::exists(root_))
      for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path model() const { return root_ / entry_.id; }

  static testing::VoiceModelServer* server_;
  fs::path root_;
  VoiceModelCatalogEntry entry_;
  VoiceModelStore store_;
  VoiceModelDownloadOptions options_;
};
testing::VoiceModelServer* VoiceModelDownload::server_ = nullptr;

TEST_F(VoiceModelDownload, InstallThenInstalledThenCorrupted) {
  auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_TRUE(installed->packageDownloaded);
  EXPECT_TRUE(installed->packageVerified);
  EXPECT_FALSE(installed->runtimeInstalled || installed->performanceVerified || installed->voiceFollowAvailable);
  EXPECT_EQ(root_names(), std::vector<std::string>{entry_.id});
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(model())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{kManifestFileName, kPackageFileName}));
  EXPECT_EQ(fs::file_size(model() / kPackageFileName), server_->size());
  EXPECT_TRUE(*verify_voice_model_package(store_, entry_.id));

  // Installed and intact: no request at all.
  const std::string before = server_->requests();
  auto again = install();
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_TRUE(again->packageVerified);
  EXPECT_EQ(server_->requests(), before);

  // The same size with other bytes: fetched again and replaced.
  {
    std::fstream f(model() / kPackageFileName, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1000);
    f.put('\x42');
  }
  EXPECT_FALSE(*verify_voice_model_package(store_, entry_.id));
  auto repaired = install();
  ASSERT_TRUE(repaired.ok()) << repaired.error().message;
  EXPECT_NE(server_->requests(), before);
  EXPECT_TRUE(*verify_voice_model_package(store_, entry_.id));
  EXPECT_EQ(root_names(), std::vector<std::string>{entry_.id});
}

TEST_F(VoiceModelDownload, ServerFaultsLeaveNoStaging) {
  const std::string n = std::to_string(server_->size());
  struct Case {
    std::string path;
    std::string message;  // exact, or a prefix when it ends with "…"
  };
  const Case cases[] = {
      {"/missing", "Download Voice model: The requested URL returned error: 404"},
      {"/declared-short", "Voice model server size mismatch: expected " + n + ", received " + std::to_string(server_->size() - 1)},
      {"/short", "Teleprompter Voice package size mismatch: expected " + n + ", received " + std::to_string(server_->size() - 1)},
      {"/long", "Teleprompter Voice package exceeded expected size: expected " + n + ", received at least …"},
      {"/corrupt", "Teleprompter Voice package checksum mismatch"},
      {"/to-http", "Download Voice model: …"},
  };
  // A model already installed stays as it was through every failure.
  ASSERT_TRUE(install().ok());
  const auto installed_time = fs::last_write_time(model() / kPackageFileName);
  for (const Case& c : cases) {
    use(c.path);
    auto failed = install();
    ASSERT_FALSE(failed.ok()) << c.path;
    const std::string& m = failed.error().message;
    if (c.message.ends_with("…")) {
      const std::string prefix = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_EQ(m.rfind(prefix, 0), 0u) << c.path << ": " << m;
    } else {
      EXPECT_EQ(m, c.message) << c.path;
    }
    EXPECT_FALSE(models::needs_package_recovery(failed.error())) << c.path;
    EXPECT_EQ(root_names(), std::vector<std::string>{entry_.id}) << c.path;
    EXPECT_EQ(fs::last_write_time(model() / kPackageFileName), installed_time) << c.path;
  }
  // A body that runs past the size stops at the first piece beyond it.
  use("/long");
  EXPECT_NE(install().error().message.find("received at least " + std::to_string(server_->size() + 1)),
            std::string::npos);
  // A close-delimited body of the right bytes, and an https redirect, install.
  for (const char* path : {"/unsized", "/to-https"}) {
    use(path);
    auto ok = install();
    ASSERT_TRUE(ok.ok()) << path << ": " << ok.error().message;
    EXPECT_TRUE(ok->packageVerified) << path;
  }
}

// Runs `body` in a child process and hands back what it wrote to the pipe.
template <class F>
std::string in_child(F body, pid_t* pid_out = nullptr, int* read_end = nullptr) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string out = body();
    (void)!::write(p[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(p[1]);
  if (pid_out) {
    *pid_out = pid;
    *read_end = p[0];
    return {};
  }
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST_F(VoiceModelDownload, FullDiskRemovesTheStaging) {
  const std::string message = in_child([this] {
    // The file may grow to 1 MiB only: the write past it fails as a full disk would.
    struct rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    auto failed = install();
    return failed.ok() ? std::string("installed") : failed.error().message;
  });
  EXPECT_EQ(message.rfind("Write model package: ", 0), 0u) << message;
  EXPECT_NE(message.find("(os error 27)"), std::string::npos) << message;
  EXPECT_TRUE(root_names().empty());
}

TEST_F(VoiceModelDownload, KillMidDownloadThenListRepairs) {
  server_->arm_stalls();
  use("/stall");
  pid_t child = -1;
  int read_end = -1;
  in_child([this] { return install().ok() ? std::string("installed") : std::string("failed"); }, &child, &read_end);
  const fs::path partial = root_ / (".installing-" + entry_.id) / kPackageFileName;
  // The child is stalled after half the package.
  while (!(fs::exists(partial) && fs::file_size(partial) >= server_->size() / 2)) std::this_thread::yield();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(read_end);
  EXPECT_EQ(root_names(), std::vector<std::string>{".installing-" + entry_.id});
  auto listed = list_voice_models(store_);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(root_names().empty());
  EXPECT_FALSE(listed->models[0].packageDownloaded);
  // The next install starts over and completes.
  use("/model.tar.bz2");
  auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_TRUE(installed->packageVerified);
}

TEST_F(VoiceModelDownload, OtherOperationsWhileAnInstallRuns) {
  server_->arm_stalls();
  use("/stall");
  std::optional<Result<TeleprompterVoiceModelStatus>> result;
  std::thread installer([&] { result = install(); });
  const fs::path partial = root_ / (".installing-" + entry_.id) / kPackageFileName;
  while (!(fs::exists(partial) && fs::file_size(partial) >= server_->size() / 2)) std::this_thread::yield();
  auto other = *open_voice_model_store(root_, {entry_});
  const std::string busy = "Voice model root is busy; retry after the active operation";
  EXPECT_EQ(delete_voice_model(other, entry_.id).error().message, busy);
  EXPECT_EQ(verify_voice_model_package(other, entry_.id).error().message, busy);
  EXPECT_EQ(download_voice_model_package(other, entry_.id, options_).error().message, busy);
  auto listed = list_voice_models(other);
  ASSERT_TRUE(listed.ok());
  EXPECT_FALSE(listed->models[0].packageDownloaded);
  EXPECT_TRUE(fs::exists(partial)) << "the listing does not repair a running install";
  server_->release_stalls();
  installer.join();
  ASSERT_TRUE(result && result->ok()) << (result ? result->error().message : "");
  EXPECT_EQ(root_names(), std::vector<std::string>{entry_.id});
}

// The limit is on silence, not on the whole transfer: a download that takes
// longer than the limit but keeps receiving completes.
TEST_F(VoiceModelDownload, ALineSlowerThanTheLimitStillCompletes) {
  options_.inactivity_timeout_s = 2;
  use("/trickle");
  auto slow = install();
  ASSERT_TRUE(slow.ok()) << slow.error().message;
  EXPECT_TRUE(slow->packageVerified);
  EXPECT_EQ(root_names(), std::vector<std::string>{entry_.id});
}

}  // namespace
}  // namespace vexlo::teleprompter
