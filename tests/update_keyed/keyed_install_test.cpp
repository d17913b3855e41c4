// The keyed test build "a", installed in a folder of the user's, updates
// itself to build "b" end to end on a real X server: the start-up's check
// finds the release, a check downloads and verifies it, a preparation is
// saved and the main window's "install now" hands the program to its
// guardian copy and ends it with 0. The guardian waits, verifies again and
// runs the signed test installer, which carries build "b", puts it in place
// and starts it; build "b" completes the record at its first start, and its
// own check finds nothing newer. Both builds run as installed programs:
// neither they, their web processes nor the guardian map anything of the
// build directory.
//
// The program is never waited for by the clock: the test polls its answers
// and its files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "keyed_release.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/guardian_attempt_log.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/installer_launch.h"
#include "vexlo/updater/update_http.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "../app/program_questions.h"
#include "../capture/program_fixture.h"
#include "keyed_installer.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path state_root() { return fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo"; }
fs::path checkpoint() { return state_root() / std::string(updater::kCheckpointFolderName); }

// The files named in a process's map (its program, the libraries and any
// file it mapped), as the kernel resolved them.
std::vector<std::string> mapped_files(std::istream& maps) {
  std::vector<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find(" /");
    if (at == std::string::npos) continue;
    std::string file = line.substr(at + 1);
    if (file.ends_with(" (deleted)")) file.resize(file.size() - std::string_view(" (deleted)").size());
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return files;
}

std::vector<std::string> mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return mapped_files(maps);
}

bool inside(const std::string& file, const fs::path& folder) { return file.starts_with(folder.string() + "/"); }

std::vector<std::string> inside_of(const std::vector<std::string>& files, const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& f : files)
    if (inside(f, folder)) found.push_back(f);
  return found;
}

// The processes below `pid` (its web processes), found by their parents.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = keyed::read_file(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent) parents.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
  }
  std::vector<pid_t> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [child, parent] : parents)
      if (parent == found[i] && std::find(found.begin(), found.end(), child) == found.end()) found.push_back(child);
  found.erase(found.begin());
  return found;
}

// The running program is the installed copy, and neither it nor its web
// processes map any file of the build directory: what it loads beyond the
// system comes from where an installed program finds it.
void expect_runs_installed(pid_t pid, const fs::path& program, const std::string& which) {
  const fs::path build = fs::canonical(build_dir());
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), fs::canonical(program)) << which;
  const auto files = mapped_files(pid);
  EXPECT_NE(std::find(files.begin(), files.end(), fs::canonical(program).string()), files.end())
      << which << " does not map its program: " << ::testing::PrintToString(files);
  EXPECT_EQ(inside_of(files, build), std::vector<std::string>{}) << which;
  const auto below = descendants(pid);
  for (const pid_t child : below)
    EXPECT_EQ(inside_of(mapped_files(child), build), std::vector<std::string>{})
        << which << "'s process " << child << " (" << keyed::read_file("/proc/" + std::to_string(child) + "/comm") << ")";
}


std::vector<std::string> attempt_stages() {
  std::vector<std::string> stages;
  std::ifstream in(state_root() / std::string(updater::kAttemptLogName));
  for (std::string line; std::getline(in, line);) {
    auto node = json::parse(line, nullptr, false);
    if (node.is_discarded()) return {"unreadable"};
    std::string entry = node.value("stage", "");
    if (node.contains("code") && node["code"].is_number_unsigned()) entry += " " + std::to_string(node["code"].get<unsigned>());
    stages.push_back(entry);
  }
  return stages;
}

std::vector<std::string> names_with_prefix(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().starts_with(prefix)) names.push_back(e.path().filename().string());
  return names;
}

TEST(KeyedInstall, InstalledProgramUpdatesItselfToTheNextBuild) {
  keyed::KeyedReleaseServer server(tmp() / "release-server");
  ASSERT_TRUE(server.ok()) << "the feed did not start on its fixed port: " << server.announced();
  const fs::path install = tmp() / "install";
  keyed::install_program(build_dir() + "/vexlo-keyed-test-a", install);
  ASSERT_EQ(::access(install.c_str(), W_OK), 0);
  std::string carried;
  const std::string run_bytes = installer_run(install, carried);
  server.publish(run_bytes, keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit, "exact", "exact");

  Program program(tmp() / "vexlo-a.log", (install / "vexlo").string());
  ASSERT_TRUE(program.ok());
  const auto available = wait_download_state("available", 90s);
  ASSERT_TRUE(available && available->value("state", "") == "available")
      << (available ? available->dump() : "no answer") << "\n" << run("tail -20 " + quote((tmp() / "vexlo-a.log").string()));
  std::optional<json> generation;
  ASSERT_TRUE(wait_for([&] {
    generation = ask("update-download-check");
    return generation && *generation != json({{"error", "UPDATE_WORKER_BUSY"}});
  }, 30s));
  ASSERT_TRUE(generation->is_number()) << generation->dump();
  const auto ready = wait_download_state("ready", 60s);
  ASSERT_TRUE(ready && ready->value("state", "") == "ready") << (ready ? ready->dump() : "no answer");

  // The main window, shown by a second start as the user would open it; a
  // preparation saved as its page would.
  const SavedPreparation saved = save_preparation(install / "vexlo");
  ASSERT_TRUE(saved.window_shown) << "the main window never showed";
  ASSERT_FALSE(saved.operation.empty()) << (saved.status ? saved.status->dump() : "no status") << "\n"
                                        << logged_lines({"\"updater\""});
  const std::string& operation = saved.operation;

  expect_runs_installed(program.pid(), install / "vexlo", "build a");

  // Install now: the program hands itself over and ends with 0.
  std::optional<int> ended;
  const std::string failed = install_saved(install / "vexlo", operation, [&](auto limit) {
    if (!ended) ended = program.wait_exit(limit);
    return ended.has_value();
  });
  ASSERT_EQ(failed, "") << logged_lines({"\"updater\""});
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended << "\n" << logged_lines({"\"updater\""});

  // Build "b" is no child of ours: ended however the test ends.
  const fs::path pid_file = install / "restarted.pid";
  struct EndRestarted {
    fs::path file;
    ~EndRestarted() { end_restarted(file); }
  } end_b{pid_file};

  // The feed goes on naming the release just installed: for build "b" that
  // is its own release, so its check finds nothing new rather than failing.

  // The guardian runs the installer, which starts build "b"; its first
  // start completes the record, then its own check finds no update.
  ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file) && !keyed::read_file(pid_file).empty(); }, 120s))
      << "the installer never ran: " << ::testing::PrintToString(attempt_stages());
  const auto settled = wait_download_state("noUpdate", 90s);
  ASSERT_TRUE(settled && settled->value("state", "") == "noUpdate")
      << (settled ? settled->dump() : "no answer") << "\n" << keyed::read_file(install / "restarted.log");
  EXPECT_EQ(settled->dump(),
            R"({"bytes":null,"generation":1,"installationAllowed":false,"receivedBytes":0,"state":"noUpdate","totalBytes":null,"version":null})");
  // Build "b" built its windows.
  const auto windows = ask("update-windows");
  ASSERT_TRUE(windows && windows->is_array()) << (windows ? windows->dump() : "no answer");
  EXPECT_NE(std::find(windows->begin(), windows->end(), "main"), windows->end()) << windows->dump();
  const pid_t next_pid = static_cast<pid_t>(std::stol(keyed::read_file(pid_file)));
  expect_runs_installed(next_pid, install / "vexlo", "build b");
  // The guardian ran its own copy of the program, with the libraries it
  // carries in its folder, and nothing of the build directory.
  std::string guardian_link = keyed::read_file(install / "guardian-exe");
  if (guardian_link.ends_with('\n')) guardian_link.pop_back();
  const fs::path guardian_exe = guardian_link;
  EXPECT_EQ(guardian_exe.filename(), updater::kGuardianImageName);
  EXPECT_EQ(guardian_exe.parent_path().parent_path(), fs::canonical(std::getenv("XDG_RUNTIME_DIR")));
  EXPECT_TRUE(guardian_exe.parent_path().filename().string().starts_with(updater::kGuardianFolderPrefix)) << guardian_exe;
  std::ifstream guardian_maps(install / "guardian-maps");
  const auto guardian_files = mapped_files(guardian_maps);
  EXPECT_EQ(inside_of(guardian_files, fs::canonical(build_dir())), std::vector<std::string>{});
  std::vector<std::string> onnx;
  for (const auto& f : guardian_files)
    if (fs::path(f).filename().string().starts_with("libonnxruntime")) onnx.push_back(f);
  EXPECT_EQ(onnx, std::vector<std::string>{(guardian_exe.parent_path() / "libonnxruntime.so.1").string()});
  EXPECT_EQ(keyed::read_file(install / "vexlo-version"), std::string(keyed::kNextVersion) + "\n");
  // The program installed is the one the installer carried.
  EXPECT_EQ(sha256_hex(keyed::read_file(install / "vexlo")), carried);
  EXPECT_TRUE(names_with_prefix(install, ".setup.").empty());
  EXPECT_EQ(keyed::read_file(install / "installer-args"), "--passive --update --restart\n");
  EXPECT_EQ(attempt_stages(), (std::vector<std::string>{"committed", "verifying_after_exit", "candidate_verified",
                                                       "launching_installer", "installer_started", "installer_exited 0"}));
  EXPECT_TRUE(names_with_prefix(state_root(), updater::kStagingPrefix).empty());
  EXPECT_TRUE(names_with_prefix(std::getenv("XDG_RUNTIME_DIR"), updater::kGuardianFolderPrefix).empty());
  end_restarted(pid_file);  // the store is its own while it runs

  // Build "b"'s record: established with its receipt, the candidate gone.
  const updater::Head next{keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit};
  updater::HttpSettings http;
  http.ca_bundle = std::string(VEXLO_KEYED_DIR) + "/ca.pem";
  const updater::ReleaseChannel channel{
      updater::PolicyInputs{updater::encode_base64(keyed::checked_in_key("envelope").pub_text),
                            updater::encode_base64(keyed::checked_in_key("artifact").pub_text), server.endpoint()},
      http};
  auto store = updater::EnrollmentStore::enroll(state_root(), next, channel);
  ASSERT_TRUE(store.ok());
  const updater::EnrollmentRecord& r = (*store)->record();
  EXPECT_TRUE(std::holds_alternative<updater::Established>(r.stage.value));
  ASSERT_TRUE(r.installed_receipt);
  EXPECT_EQ(r.installed_receipt->head, next);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(checkpoint())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.lock", "payload.bin"}));
}

}  // namespace
}  // namespace vexlo::test
