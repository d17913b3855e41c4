// Every command of the program's table, called through vexlo-devtool with
// no arguments on a fresh profile: each reaches its own checks and answers,
// as a page's call would be answered, instead of meeting a state the tool
// left out, ending the tool or keeping it waiting.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/platform/process.h"

namespace {

using namespace vexlo;
using Clock = std::chrono::steady_clock;

// Far beyond what any command's refusal or answer needs; a call still
// running then waits on something that will not come.
constexpr auto kCallLimit = std::chrono::seconds(60);

struct Outcome {
  std::string out;
  bool finished = false;  // false: still running at the limit
  platform::ChildTermination termination;
};

// Reads `fd` to its end or until `deadline`.
bool read_until(int fd, const Clock::time_point& deadline, std::string& out) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0) return false;
    if (ready == 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Outcome run_devtool(const std::vector<std::string>& arguments) {
  Outcome outcome;
  platform::ChildOptions options;
  options.program = VEXLO_DEVTOOL;
  options.arguments = arguments;
  options.capture_stdout = true;
  options.capture_stderr = false;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) {
    ADD_FAILURE() << "cannot start vexlo-devtool: " << child.error().message;
    return outcome;
  }
  const auto deadline = Clock::now() + kCallLimit;
  fs::UniqueFd out = child->take_stdout();
  if (!read_until(out.get(), deadline, outcome.out)) return outcome;
  // Standard output closed: the tool is ending, or something it started
  // holds the pipe no longer. Its end is waited for, not looked at between
  // sleeps: the tool closes its output a moment before it has ended, and
  // each of the table's calls would sleep through most of a pause.
  if (auto handle = platform::ProcessHandle::open(child->pid()); handle.ok() && *handle)
    (void)(*handle)->wait_until(deadline);
  while (Clock::now() < deadline) {
    auto ended = child->main_exit();
    if (!ended.ok()) return outcome;
    if (*ended) {
      outcome.finished = true;
      outcome.termination = **ended;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return outcome;
}

std::vector<std::string> command_names() {
  Outcome listed = run_devtool({"commands"});
  EXPECT_TRUE(listed.finished && !listed.termination.by_signal && listed.termination.exit_code == 0) << listed.out;
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1)
    names.push_back(listed.out.substr(start, end - start));
  return names;
}

// The listing is the table's, sorted; the commands a page of each area
// calls are among them.
TEST(DevtoolTable, TheListingIsTheWholeTable) {
  const std::vector<std::string> names = command_names();
  EXPECT_GT(names.size(), 200u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* known : {"get_settings", "get_video_runtime", "recording_webcam_begin",
                            "begin_presentation_export_file", "nle_probe_asset", "nle_get_caption_models",
                            "get_group_status", "get_model_status", "list_recording_cameras", "clear_group"})
    EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
}

TEST(DevtoolTable, EveryCommandAnswersWithoutArguments) {
  const std::vector<std::string> names = command_names();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome call = run_devtool({"call", name, "{}"});
    ASSERT_TRUE(call.finished) << "still running after " << kCallLimit.count() << " s; so far: " << call.out;
    ASSERT_FALSE(call.termination.by_signal) << "ended by signal " << call.termination.signal << ": " << call.out;
    EXPECT_EQ(call.out.find("state not managed"), std::string::npos) << call.out;
    // 0 with the reply's JSON text, 1 with the refusal's text: one line each.
    const int code = call.termination.exit_code;
    ASSERT_TRUE(code == 0 || code == 1) << "exit " << code << ": " << call.out;
    ASSERT_FALSE(call.out.empty());
    EXPECT_EQ(call.out.back(), '\n') << call.out;
    if (code == 0) EXPECT_TRUE(json::parse_value(call.out).ok()) << call.out;
    else EXPECT_GT(call.out.size(), 1u) << "an empty refusal";
  }
}

}  // namespace
