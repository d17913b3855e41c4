#pragma once
// What a test learns from the running program: its answers to the
// developer's tool's questions, and the lines of its diagnostics log.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../capture/program_fixture.h"

namespace vexlo::test {

// A question to the running program through the developer's tool; its
// answer as JSON, none when it did not answer.
inline std::optional<nlohmann::json> ask(const std::string& question) {
  const std::string out =
      run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-devtool ask '" + question + "' 2>/dev/null");
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The update download status, asked with `ask_by`, once its state is
// `state`, or the last one seen when the limit passes first.
template <class Ask>
std::optional<nlohmann::json> wait_download_state_by(Ask&& ask_by, const std::string& state,
                                                     std::chrono::milliseconds limit) {
  std::optional<nlohmann::json> status;
  wait_for([&] {
    status = ask_by("update-download-status");
    return status && status->is_object() && status->value("state", "") == state;
  }, limit);
  return status;
}
inline std::optional<nlohmann::json> wait_download_state(const std::string& state, std::chrono::milliseconds limit) {
  return wait_download_state_by(ask, state, limit);
}

// The program's diagnostics lines that hold every one of `parts`.
inline std::string logged_lines(const std::vector<std::string>& parts) {
  const std::filesystem::path root = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "logs" / "runtime";
  std::error_code ec;
  std::string found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) found += line + "\n";
    }
  }
  return found;
}
inline bool logged(const std::vector<std::string>& parts) { return !logged_lines(parts).empty(); }

}  // namespace vexlo::test
