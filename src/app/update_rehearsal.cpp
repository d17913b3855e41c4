// The update hand-off rehearsed in a build that can never install one: a
// build without release keys trusts no release, so its updater never hands
// over. A developer's tool may still walk its exit to the end, with a
// guardian program of its own that speaks the guardian's pipe protocol
// (one request line, "READY <nonce>", "COMMIT <nonce>"): the preflight, the
// holds, the web processes named, installing, and the exit with code 0.
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell_internal.h"
#include "vexlo/core/json.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/update_safety/coordinator.h"
#include "vexlo/update_safety/update_exit_handoff.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/guardian_launcher.h"
#include "vexlo/updater/guardian_pipe.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;

constexpr std::chrono::milliseconds kReadyLimit{10000};

class RehearsalGuardian final : public us::RunningGuardian {
 public:
  RehearsalGuardian(platform::ChildProcess child, fs::UniqueFd input, std::string nonce)
      : child_(std::move(child)), input_(std::move(input)), nonce_(std::move(nonce)) {}
  Status commit() override {
    if (!input_.valid() || !updater::write_guardian_line(input_.get(), "COMMIT " + nonce_ + "\n"))
      return code_only("UPDATE_GUARDIAN_COMMIT_UNCERTAIN");
    input_.reset();
    // A rehearsal's guardian ends once it has the commit (nothing waits for
    // this program to end); it is not killed before it could record it.
    const auto until = std::chrono::steady_clock::now() + kReadyLimit;
    while (std::chrono::steady_clock::now() < until) {
      auto ended = child_.main_exit();
      if (!ended.ok()) break;
      if (*ended) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return code_only("UPDATE_GUARDIAN_COMMIT_UNCERTAIN");
  }

 private:
  platform::ChildProcess child_;
  fs::UniqueFd input_;
  std::string nonce_;
};

class RehearsalLauncher final : public us::GuardianLauncher {
 public:
  explicit RehearsalLauncher(std::vector<std::string> command) : command_(std::move(command)) {}
  Result<std::unique_ptr<us::RunningGuardian>> launch(const std::string& root, std::uint64_t operation,
                                                      const std::vector<us::ProcessIdentity>& processes) override {
    platform::ChildOptions options;
    options.program = command_.front();
    options.arguments.assign(command_.begin() + 1, command_.end());
    options.capture_stdin = true;
    options.capture_stdout = true;
    auto child = platform::ChildProcess::spawn(options);
    if (!child.ok()) return code_only("UPDATE_GUARDIAN_SPAWN_FAILED");
    fs::UniqueFd input = child->take_stdin();
    fs::UniqueFd output = child->take_stdout();
    const std::string nonce = updater::make_guardian_nonce();
    if (nonce.empty()) return code_only(updater::kGuardianNonceFailed);
    const int self = static_cast<int>(::getpid());
    auto started = platform::process_start_ticks(self);
    if (!started.ok()) return code_only("UPDATE_GUARDIAN_PARENT_INVALID");
    json::Writer w;
    w.begin_object().member("operation", operation).member("nonce", nonce).member("root", root);
    w.key("parent").begin_object().member("pid", self).member("created", *started).end_object();
    w.key("browsers").begin_array();
    for (const us::ProcessIdentity& p : processes)
      w.begin_object().member("pid", p.pid).member("created", p.created).end_object();
    w.end_array().end_object();
    if (!updater::write_guardian_line(input.get(), w.take() + "\n")) return code_only("UPDATE_GUARDIAN_PIPE_FAILED");
    const std::string ready = "READY " + nonce + "\n";
    std::string got;
    pollfd waiting{output.get(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + kReadyLimit;
    while (got.size() < ready.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) != 1) break;
      char c;
      if (::read(output.get(), &c, 1) != 1) break;
      got += c;
    }
    if (got != ready) return code_only("UPDATE_GUARDIAN_ACK_TIMEOUT");
    return std::unique_ptr<us::RunningGuardian>(new RehearsalGuardian(std::move(*child), std::move(input), nonce));
  }

 private:
  std::vector<std::string> command_;
};

}  // namespace

// {"operationId": "<decimal>", "guardian": [program, arguments...]}; the
// answer, also written to the diagnostics log as update-rehearsal: the
// install path's result and the phase it left.
std::string rehearse_update_install(commands::App&, ProgramStates& program_states, std::string_view request) {
  const auto answer = [](nlohmann::json reply) {
    runtime::record_diagnostic_event("updater", "update-rehearsal", reply);
    return reply.dump();
  };
  const updater::PolicyInputs policy = updater::built_in_policy_inputs();
  if (!policy.envelope_key_text.empty() || !policy.artifact_key_text.empty())
    return answer({{"error", "UPDATE_REHEARSAL_FORBIDDEN"}});
  auto parsed = nlohmann::json::parse(request, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed["operationId"].is_string() ||
      !parsed["guardian"].is_array() || parsed["guardian"].empty())
    return answer({{"error", "UPDATE_REHEARSAL_INVALID"}});
  std::vector<std::string> command;
  for (const auto& part : parsed["guardian"]) {
    if (!part.is_string()) return answer({{"error", "UPDATE_REHEARSAL_INVALID"}});
    command.push_back(part.get<std::string>());
  }
  // Decimal digits without a leading zero, within 64 bits.
  std::uint64_t operation = 0;
  const std::string id = parsed["operationId"].get<std::string>();
  const auto [end, read] = std::from_chars(id.data(), id.data() + id.size(), operation);
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || (id.size() > 1 && id[0] == '0') ||
      read != std::errc() || end != id.data() + id.size())
    return answer({{"error", "UPDATE_REHEARSAL_INVALID"}});
  auto path = program_states.update_install_path;
  auto safety = program_states.update_safety;
  if (!path || !safety) return answer({{"error", "UPDATE_PREPARATION_NOT_CONFIGURED"}});
  RehearsalLauncher launcher(std::move(command));
  const Status installed = path->run_update_install(operation, launcher);
  auto phase = safety->snapshot_update_phase();
  nlohmann::json reply = {{"phase", phase.ok() ? std::string(us::phase_name(phase->name)) : "poisoned"}};
  if (installed.ok()) reply["installed"] = true;
  else reply["error"] = text_of_error(installed.error());
  return answer(std::move(reply));
}

}  // namespace vexlo::app
