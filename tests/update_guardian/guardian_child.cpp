// The program and its guardian copy for the hand-off tests, configured by
// the JSON file named in VEXLO_TEST_GUARDIAN_CONFIG:
//   update_guardian_child --vexlo-update-guardian
//     the guardian, with the test build's head and keys (or a stand-in that
//     answers "READY" in lower case, or nothing, when "stand_in" says so);
//   update_guardian_child program <root> <operation> <behaviour>
//     a program that makes the install ticket, starts a "web process"
//     (sleep), launches its guardian, commits and ends with 0. Behaviours:
//     commit, no-receipt, keep-browser, change-artifact. Prints
//     "launched <folder>" or "refused <code>";
//   update_guardian_child download <root>
//     enrolls, downloads the release and records it as the pending install;
//   update_guardian_child start <root> <version> <sequence>
//     one start of that build: enrollment and the completion of an install;
//   update_guardian_child hold <root>
//     opens the store, prints "held" (or "refused <code>") and keeps it
//     until its input ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/guardian_join.h"
#include "vexlo/updater/guardian_launcher.h"
#include "vexlo/updater/guardian_mode.h"
#include "vexlo/updater/guardian_pipe.h"
#include "vexlo/updater/guardian_process.h"

using namespace vexlo;
using namespace vexlo::updater;

namespace {

struct Config {
  json::Node node;
  std::string text(const char* key) const {
    const json::Node* n = node.find(key);
    return n && n->kind == json::Kind::String ? n->string_value : std::string();
  }
  std::uint64_t number(const char* key, std::uint64_t fallback) const {
    const json::Node* n = node.find(key);
    return n && n->kind == json::Kind::Unsigned ? n->unsigned_value : fallback;
  }
  Head own() const { return Head{text("version"), number("sequence", 0), text("commit")}; }
  ReleaseChannel channel() const {
    return ReleaseChannel{PolicyInputs{text("envelope_key"), text("artifact_key"), text("endpoint")},
                          HttpSettings{text("ca")}};
  }
};

std::optional<Config> load_config() {
  const char* path = std::getenv("VEXLO_TEST_GUARDIAN_CONFIG");
  if (!path) return std::nullopt;
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  auto node = json::parse_document(text);
  if (!node.ok()) return std::nullopt;
  return Config{std::move(*node)};
}

// A guardian that acknowledges wrongly, not at all, or rightly with a
// carriage return before the line feed ("crlf"), then waits for its input
// to end; with "stand_in_log" it writes down the request's nonce and
// every line it is sent afterwards.
int stand_in(const std::string& kind, const std::string& log) {
  GuardianLineReader reader(0);
  auto request = reader.next(kGuardianRequestLineLimit);
  if (!request.ok()) return 62;
  auto parsed = read_handoff_request(request->text);
  if (!parsed.ok()) return 62;
  if (!log.empty()) std::ofstream(log, std::ios::app) << "request " << parsed->nonce << "\n";
  if (kind == "lower") {
    std::string nonce = parsed->nonce;
    for (char& c : nonce) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    write_guardian_line(1, "READY " + nonce + "\r\n");
  }
  if (kind == "crlf") write_guardian_line(1, "READY " + parsed->nonce + "\r\n");
  for (auto line = reader.next(kGuardianShortLineLimit); line.ok(); line = reader.next(kGuardianShortLineLimit))
    if (!log.empty()) std::ofstream(log, std::ios::app) << line->text;
  return 62;
}

int guardian(const Config& config) {
  if (const std::string kind = config.text("stand_in"); !kind.empty()) return stand_in(kind, config.text("stand_in_log"));
  GuardianSetup setup;
  setup.own = config.own();
  setup.channel = config.channel();
  setup.handoff_limit = std::chrono::milliseconds(config.number("handoff_limit_ms", 10000));
  setup.commit_limit = std::chrono::milliseconds(config.number("commit_limit_ms", 30000));
  setup.exit_limit = std::chrono::milliseconds(config.number("exit_limit_ms", 60000));
  const std::string box_file = config.text("box_file");
  setup.show_failure = [box_file](std::uint8_t kind) {
    std::ofstream(box_file, std::ios::app) << "box " << int(kind) << "\n";
  };
  return run_update_guardian(setup);
}

int program(const Config& config, const std::string& root, std::uint64_t operation, const std::string& behaviour) {
  std::optional<InstallTicket> ticket;
  {
    auto store = EnrollmentStore::enroll(root, config.own(), config.channel());
    if (!store.ok()) {
      std::printf("refused store %d\n", int(fault_value(store.error())));
      return 1;
    }
    // A restarted program has the pair on disk verified into its slot first.
    if (auto staged = (*store)->verify_and_promote(); !staged.ok()) {
      std::printf("refused staging %d\n", int(fault_value(staged.error())));
      return 1;
    }
    auto made = (*store)->prepare_install_ticket();
    if (!made.ok()) {
      std::printf("refused ticket %d\n", int(fault_value(made.error())));
      return 1;
    }
    ticket.emplace(std::move(*made));
  }  // the store's folders are let go, as the exiting program lets them go
  platform::SessionChildOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.arguments = {"600"};
  auto browser = platform::spawn_in_own_session(sleeper);
  if (!browser.ok()) return 1;
  auto identity = capture_process_identity(static_cast<std::uint32_t>(browser->pid));
  if (!identity) return 1;
  GuardianLaunchSettings settings;
  // Without a limit of the test's own, the launcher's.
  settings.ack_limit = std::chrono::milliseconds(config.number(
      "ack_limit_ms", static_cast<std::uint64_t>(GuardianLaunchSettings{}.ack_limit.count())));
  settings.temp = config.text("temp");
  auto launch = launch_update_guardian(root, operation, {*identity}, ticket->binding, settings);
  if (!launch.ok()) {
    std::printf("refused %s\n", text_of_error(launch.error()).c_str());
    ::kill(browser->pid, SIGKILL);
    ::waitpid(browser->pid, nullptr, 0);
    // The program lives on after a refused launch: its join thread cleans
    // the folder once the guardian has ended.
    bool left = true;
    for (int i = 0; i < 400 && left; ++i) {
      left = false;
      for (const auto& e : std::filesystem::directory_iterator(settings.temp->string()))
        left = left || e.path().filename().string().rfind(kGuardianFolderPrefix, 0) == 0;
      if (left) ::usleep(50000);
    }
    std::printf("%s\n", left ? "folder-left" : "folder-removed");
    return 0;
  }
  std::printf("browser %d\n", int(browser->pid));
  std::printf("launched %s\n", (*launch)->folder().c_str());
  std::fflush(stdout);
  if (auto committed = (*launch)->commit(); !committed.ok()) {
    std::printf("commit %s\n", text_of_error(committed.error()).c_str());
    return 1;
  }
  if (behaviour == "change-artifact") {
    std::ofstream(ticket->artifact_path, std::ios::app) << "#";
  }
  if (behaviour != "keep-browser") {
    ::kill(browser->pid, SIGKILL);
    ::waitpid(browser->pid, nullptr, 0);
  }
  // The program's own end stops its wait for the guardian, which goes on.
  if (behaviour == "end-joins") end_guardian_joins();
  if (behaviour != "no-receipt") write_armed_exit_receipt();
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace

// One download to the pending install, or one start of a build: the steps
// a crash test kills at any point.
int download(const Config& config, const std::string& root) {
  auto store = EnrollmentStore::enroll(root, config.own(), config.channel());
  if (!store.ok()) return 1;
  auto g = (*store)->begin_download();
  if (!g.ok()) return 1;
  auto downloaded = (*store)->run_download(*g);
  if (!downloaded.ok() || !*downloaded) return 1;
  return (*store)->promote(*g).ok() ? 0 : 1;
}

int start(const Config& config, const std::string& root, const std::string& version, std::uint64_t sequence) {
  const Head head{version, sequence, config.text("commit")};
  return EnrollmentStore::enroll(root, head, config.channel()).ok() ? 0 : 1;
}

int hold(const Config& config, const std::string& root) {
  auto store = EnrollmentStore::enroll(root, config.own(), config.channel());
  if (!store.ok()) {
    std::printf("refused %d\n", int(fault_value(store.error())));
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char block[64];
  while (::read(0, block, sizeof block) > 0) {
  }
  return 0;
}

int main(int argc, char** argv) {
  auto config = load_config();
  if (!config) return 2;
  if (argc == 2 && std::string(argv[1]) == kGuardianSwitch) return guardian(*config);
  if (argc == 3 && std::string(argv[1]) == "download") return download(*config, argv[2]);
  if (argc == 3 && std::string(argv[1]) == "hold") return hold(*config, argv[2]);
  if (argc == 5 && std::string(argv[1]) == "start")
    return start(*config, argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (argc == 5 && std::string(argv[1]) == "program")
    return program(*config, argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  return 2;
}
