#pragma once
// The program and its guardian copy as real processes for the hand-off and
// crash tests: update_guardian_child configured through a JSON file, the
// release served with a signed test installer (a shell header over a tar
// payload), and the state root of the enrollment store.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "../update_download/download_fixture.h"
#include "../update_safety/fixtures.h"
#include "vexlo/updater/guardian_attempt_log.h"
#include "vexlo/updater/guardian_folder.h"

namespace vexlo::updater::testing {

inline const Head kTargetHead{"0.5.105", 105, std::string(kCommit40)};

inline std::string child_path() { return std::string(std::getenv("VEXLO_BUILD_DIR")) + "/tests/update_guardian_child"; }

// The test installer: it unpacks its payload into VEXLO_TEST_INSTALL_DIR,
// keeps its arguments beside it and ends with VEXLO_TEST_INSTALLER_EXIT.
inline const std::string& installer_run() {
  static const std::string bytes = [] {
    const stdfs::path work = scratch_dir() / "installer-payload";
    stdfs::remove_all(work);
    stdfs::create_directories(work / "files");
    std::ofstream(work / "files" / "vexlo-version") << "0.5.105\n";
    const std::string tar = (work / "payload.tar").string();
    const std::string command = "tar -cf " + tar + " -C " + (work / "files").string() + " vexlo-version";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(tar, std::ios::binary);
    const std::string payload{std::istreambuf_iterator<char>(in), {}};
    return std::string(
               "#!/bin/sh\n"
               "set -e\n"
               "dest=\"${VEXLO_TEST_INSTALL_DIR:?}\"\n"
               "line=$(awk '/^__VEXLO_PAYLOAD__$/ { print NR + 1; exit 0 }' \"$0\")\n"
               "mkdir -p \"$dest\"\n"
               "tail -n +\"$line\" \"$0\" | tar -x -C \"$dest\"\n"
               "printf '%s\\n' \"$*\" > \"$dest/installer-args\"\n"
               "exit \"${VEXLO_TEST_INSTALLER_EXIT:-0}\"\n"
               "__VEXLO_PAYLOAD__\n") +
           payload;
  }();
  return bytes;
}

// With the test process as the subreaper of its orphans, the guardian a
// committed program leaves behind becomes the test's child when the program
// ends, so its exit status is read as any child's is. Orphans of the test
// go back to init once this is gone.
class GuardianReaper {
 public:
  GuardianReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~GuardianReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  GuardianReaper(const GuardianReaper&) = delete;
  GuardianReaper& operator=(const GuardianReaper&) = delete;

  // The wait status of the guardian among the test's children, once it has
  // ended (it may already have: a zombie keeps its parent and its name).
  std::optional<int> guardian_status(std::chrono::seconds limit = std::chrono::seconds(120)) const {
    const std::string comm = std::string(kGuardianImageName.substr(0, 15));
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      std::error_code ec;
      for (const auto& e : stdfs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || parent != ::getpid() || stat.substr(open + 1, close - open - 1) != comm)
          continue;
        int status = 0;
        if (::waitpid(static_cast<pid_t>(std::stol(name)), &status, 0) > 0) return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
  }
};

inline bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

struct ProgramRun {
  std::vector<std::string> lines;
  int status = -1;
  std::string first(const std::string& word) const {
    for (const std::string& l : lines)
      if (l.rfind(word + " ", 0) == 0) return l.substr(word.size() + 1);
    return {};
  }
};

class GuardianHandoff : public DownloadFixture {
 protected:
  GuardianHandoff() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    temp = scratch_dir() / ("guardian-temp-" + name);
    install = scratch_dir() / ("install-" + name);
    boxes = scratch_dir() / ("boxes-" + name);
    config_path = scratch_dir() / ("guardian-config-" + name + ".json");
    stdfs::remove_all(temp);
    stdfs::remove_all(install);
    stdfs::remove(boxes);
    stdfs::create_directories(temp);
    ::setenv("VEXLO_TEST_GUARDIAN_CONFIG", config_path.c_str(), 1);
    ::setenv("VEXLO_TEST_INSTALL_DIR", install.c_str(), 1);
    ::unsetenv("VEXLO_TEST_INSTALLER_EXIT");
    write_config();
  }

  void write_config(const std::string& extra = "") {
    json::Writer w;
    w.begin_object()
        .member("version", kRunningHead.version)
        .member("sequence", kRunningHead.sequence)
        .member("commit", kRunningHead.commit)
        .member("envelope_key", keys.envelope_key.text_box)
        .member("artifact_key", keys.artifact_key.text_box)
        .member("endpoint", server.endpoint())
        .member("ca", server.ca)
        .member("temp", temp.string())
        .member("box_file", boxes.string());
    w.end_object();
    std::string text = w.take();
    if (!extra.empty()) text = text.substr(0, text.size() - 1) + "," + extra + "}";
    std::ofstream(config_path) << text;
  }

  // The release downloaded and recorded as the pending install.
  // The feed serves 0.5.105 with the test installer.
  void serve_release() {
    ManifestFields f;
    f.url = server.endpoint() + artifact_relative_path("0.5.105");
    f.artifact_signature = encode_base64(sign(keys.artifact_key, installer_run()));
    f.sha256 = sha256_hex(installer_run());
    f.size = std::to_string(installer_run().size());
    serve(envelope(f), "0.5.105", installer_run());
  }

  void download_candidate() {
    serve_release();
    auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
    ASSERT_TRUE(store.ok());
    auto g = (*store)->begin_download();
    ASSERT_TRUE(g.ok());
    auto downloaded = (*store)->run_download(*g);
    ASSERT_TRUE(downloaded.ok() && *downloaded);
    ASSERT_TRUE((*store)->promote(*g).ok());
  }

  ProgramRun run_program(const std::string& behaviour, std::uint64_t operation = 7) {
    return run_program_args({"program", root.string(), std::to_string(operation), behaviour});
  }

  // The child's program first, then these arguments, for exec.
  static std::vector<std::string> child_command(const std::vector<std::string>& args) {
    std::vector<std::string> text{child_path()};
    text.insert(text.end(), args.begin(), args.end());
    return text;
  }

  // Pointers to the texts, ended by a null pointer, as exec takes them.
  static std::vector<char*> exec_list(std::vector<std::string>& text) {
    std::vector<char*> list;
    for (std::string& t : text) list.push_back(t.data());
    list.push_back(nullptr);
    return list;
  }

  // The child with these arguments, its output read until it ends.
  ProgramRun run_program_args(const std::vector<std::string>& args) {
    const std::string path = child_path();
    std::vector<std::string> arg_text = child_command(args);
    std::vector<char*> argv = exec_list(arg_text);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char block[256];
    ssize_t n;
    while ((n = ::read(out[0], block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
    ::close(out[0]);
    ProgramRun run;
    ::waitpid(pid, &run.status, 0);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      run.lines.push_back(text.substr(start, end - start));
    return run;
  }

  // The guardian removes its own folder as its last act after a commit.
  static bool wait_gone(const stdfs::path& folder) {
    for (int i = 0; i < 1200; ++i) {
      if (!stdfs::exists(folder)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::vector<std::string> attempt_stages() const {
    std::vector<std::string> stages;
    std::ifstream in(root / std::string(kAttemptLogName));
    std::string line;
    while (std::getline(in, line)) {
      auto node = json::parse_document(line);
      if (!node.ok()) return {"unreadable"};
      std::string entry = node->find("stage")->string_value;
      const json::Node* code = node->find("code");
      if (code->kind == json::Kind::Unsigned) entry += " " + std::to_string(code->unsigned_value);
      stages.push_back(entry);
    }
    return stages;
  }
  std::string box_lines() const { return read(boxes); }
  bool staging_left() const {
    for (const auto& e : stdfs::directory_iterator(root))
      if (e.path().filename().string().rfind("vexlo-install-", 0) == 0) return true;
    return false;
  }

  stdfs::path temp, install, boxes, config_path;
};

}  // namespace vexlo::updater::testing
