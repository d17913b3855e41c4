/*
 * Runs a small program as a child process that plays the guardian in tests, speaking to it in
 * single lines over its stdin and stdout. A launch writes one JSON request line and succeeds when
 * the child answers with the nonce made for that launch. The child and the write end of its stdin
 * then move into the returned object, whose commit sends the last line, closes the pipe and waits
 * for the child to end. A launch therefore comes before a commit, and a commit is for one call.
 * Tests set the launcher's public fields before launching to bring about a silent child, a failed
 * commit or a shorter wait.
 */
#pragma once
// A guardian launcher for tests: starts guardian_stand_in with the request
// line the real guardian gets (operation, nonce, the parent and the web
// engine's processes), waits for its "READY <nonce>" and commits it with
// "COMMIT <nonce>".
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "vexlo/core/json.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/update_safety/update_exit_handoff.h"

namespace vexlo::update_safety::testing {

class StandInGuardian final : public RunningGuardian {
 public:
  StandInGuardian(platform::ChildProcess child, vexlo::fs::UniqueFd input, std::string nonce, bool fail)
      : child_(std::move(child)), input_(std::move(input)), nonce_(std::move(nonce)), fail_(fail) {}
  Result<void> commit() override {
    // A forced failure returns before anything is written, so the child gets no commit line.
    if (fail_) return code_only("UPDATE_GUARDIAN_COMMIT_UNCERTAIN");
    const std::string line = "COMMIT " + nonce_ + "\n";
    // A partial write counts as uncertain too, since the child may hold only part of the line.
    if (::write(input_.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return code_only("UPDATE_GUARDIAN_COMMIT_UNCERTAIN");
    input_.reset();
    for (;;) {  // the stand-in ends once it has recorded the commit
      auto ended = child_.main_exit();
      if (!ended.ok()) return code_only("UPDATE_GUARDIAN_COMMIT_UNCERTAIN");
      // An empty result means the child still runs and is asked again after 2 ms. An exit by
      // signal or with a code other than 0 leaves the commit uncertain.
      if (*ended)
        return !(*ended)->by_signal && (*ended)->exit_code == 0
                   ? Result<void>()
                   : Result<void>(code_only("UPDATE_GUARDIAN_COMMIT_UNCERTAIN"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  platform::ChildProcess child_;
  vexlo::fs::UniqueFd input_;
  std::string nonce_;
  bool fail_;
};

class StandInLauncher final : public GuardianLauncher {
 public:
  StandInLauncher(std::string program, std::string record) : program_(std::move(program)), record_(std::move(record)) {}

  Result<std::unique_ptr<RunningGuardian>> launch(const std::string& root, std::uint64_t operation,
                                                  const std::vector<ProcessIdentity>& processes) override {
    platform::ChildOptions options;
    options.program = program_;
    options.arguments = {record_};
    if (silent) options.arguments.push_back("silent");
    options.capture_stdin = true;
    options.capture_stdout = true;
    auto child = platform::ChildProcess::spawn(options);
    if (!child.ok()) return code_only("UPDATE_GUARDIAN_LAUNCH_FAILED");
    vexlo::fs::UniqueFd input = child->take_stdin();
    vexlo::fs::UniqueFd output = child->take_stdout();
    std::mt19937_64 random{std::random_device{}()};
    char nonce[33];
    // Two 64-bit values of 16 hex digits each give 32 characters, which with the closing zero fill
    // the 33 bytes.
    std::snprintf(nonce, sizeof nonce, "%016llX%016llX", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    json::Writer w;
    w.begin_object().member("operation", operation).member("nonce", std::string(nonce)).member("root", root);
    const int self = static_cast<int>(::getpid());
    // The start time goes with the pid because the system can give the same pid to a later
    // process.
    w.key("parent").begin_object().member("pid", self).member("created", platform::process_start_ticks(self).value());
    w.end_object();
    w.key("browsers").begin_array();
    for (const ProcessIdentity& p : processes)
      w.begin_object().member("pid", p.pid).member("created", p.created).end_object();
    w.end_array().end_object();
    const std::string line = w.take() + "\n";
    if (::write(input.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return code_only("UPDATE_GUARDIAN_LAUNCH_FAILED");
    const std::string ready = std::string("READY ") + nonce + "\n";
    std::string got;
    pollfd waiting{output.get(), POLLIN, 0};
    // Reads byte by byte up to the expected length, here 6 + 32 + 1 = 39 bytes, so nothing after
    // the line is consumed. The limit applies to each wait for a byte, not to the whole line.
    while (got.size() < ready.size() && ::poll(&waiting, 1, static_cast<int>(ack_limit.count())) == 1) {
      char c;
      if (::read(output.get(), &c, 1) != 1) break;
      got += c;
    }
    // A timeout, a closed pipe and a wrong nonce all end here with the same code.
    if (got != ready) return code_only("UPDATE_GUARDIAN_ACK_TIMEOUT");
    if (on_ready) on_ready();
    return std::unique_ptr<RunningGuardian>(
        new StandInGuardian(std::move(*child), std::move(input), nonce, fail_commit));
  }

  bool silent = false;
  bool fail_commit = false;
  std::chrono::milliseconds ack_limit{10000};
  std::function<void()> on_ready;  // runs between the two identity lists

 private:
  std::string program_;
  std::string record_;
};

}  // namespace vexlo::update_safety::testing
