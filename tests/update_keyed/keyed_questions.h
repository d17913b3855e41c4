#pragma once
// Questions to the running program put from the test's own process: the
// call the developer's tool's `ask` makes, over the same single-instance
// socket, so the program answers exactly as it answers the tool. The keyed
// tests poll the program for minutes; a start of the tool for each poll
// cost about 0.2 processor seconds. The tool's own `ask` stays exercised by
// the program tests of tests/app, which still go through it.
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "../app/program_questions.h"
#include "../capture/program_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/platform/single_instance.h"

namespace vexlo::test::keyed_questions {

// At most one question each 200 ms, about the pace a start of the tool
// set: the program reads its update store to answer a status, and asked
// every 50 ms it spent more than the tool's starts had cost.
inline void pace_questions() {
  static std::chrono::steady_clock::time_point next{};
  std::this_thread::sleep_until(next);
  next = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
}

// The running copy's answer to `question` as JSON; none when no copy
// answers or the answer is no JSON (as the tool's printed answer read).
inline std::optional<nlohmann::json> ask(const std::string& question) {
  pace_questions();
  const auto folder = runtime_dir();
  if (!folder.ok()) return std::nullopt;
  const auto answer = platform::query_running_instance(*folder, question);
  if (!answer.ok()) return std::nullopt;
  auto j = nlohmann::json::parse(*answer, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The update download's state, or what stood in for one.
inline std::string download_state() {
  const auto s = ask("update-download-status");
  return s && s->is_object() ? s->value("state", "") : (s ? s->dump() : "no answer");
}

// The update download status once its state is `state`, or the last one
// seen when the limit passes first.
inline std::optional<nlohmann::json> wait_download_state(const std::string& state, std::chrono::milliseconds limit) {
  return wait_download_state_by(ask, state, limit);
}

}  // namespace vexlo::test::keyed_questions
