#pragma once
// The update guardian: the program's copy started with the guardian switch
// alone. It takes the hand-off over its standard input, checks it against
// its own build and the live processes it names, answers "READY <nonce>",
// waits for the commit, waits for the program and its web processes to end,
// verifies the pending update in the enrollment store by itself, runs the
// installer and waits for it, recording each step after the commit in
// "guardian-last-attempt.jsonl" in the state root.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/updater/download_slot.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

inline constexpr int kGuardianExitInstalled = 0;
inline constexpr int kGuardianExitFailed = 62;
inline constexpr const char* kGuardianProtocolThreadName = "vexlo-gd-proto";
static_assert(std::string_view(kGuardianProtocolThreadName).size() <= 15);

struct GuardianSetup {
  Head own;
  ReleaseChannel channel;
  int input_fd = 0;
  int output_fd = 1;
  std::chrono::milliseconds handoff_limit{10000};
  std::chrono::milliseconds commit_limit{30000};
  std::chrono::milliseconds exit_limit{60000};
  std::vector<std::string> installer_args{"--passive", "--update", "--restart"};
  // The failure box of `kind`, shown until the user closes it; by default
  // none is shown.
  std::function<void(std::uint8_t kind)> show_failure = [](std::uint8_t) {};
};

// 0 when the installer ran and ended with 0, else 62 once the failure box
// (when one was chosen) was closed; the caller records the failure line.
int run_update_guardian(const GuardianSetup& setup);

// "COMMIT " and the nonce, then only carriage returns and line feeds; at
// most 128 bytes.
bool commit_line_accepted(std::string_view line, std::string_view nonce);

}  // namespace vexlo::updater
