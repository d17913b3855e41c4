// The start-up's check of the update hooks in a program missing one of the
// states it relies on: the line names the first missing hook's code, on
// standard error and in the diagnostics event log, and the program goes on
// with no boundary registered.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../commands/quiet_host.h"
#include "shell_internal.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace fs = std::filesystem;

// The diagnostics lines of every session under `data_home` that hold `text`.
int logged_lines_with(const fs::path& data_home, const std::string& text) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(data_home / "vexlo" / "logs" / "runtime", ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
  }
  return n;
}

TEST(UpdateHooksAtStartUp, AMissingStateIsReportedOnStderrAndInTheEventLog) {
  const fs::path data = fs::path(std::getenv("VEXLO_TEST_TMP")) / "hooks-data";
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  runtime::init_runtime_diagnostics();

  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  auto safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  states.update_safety = safety;
  auto inventory = std::make_shared<update_safety::RuntimeWindowInventory>(*safety);
  states.window_inventory = inventory;
  ASSERT_TRUE(inventory->observe("main").ok());
  // The preferences owner is the first state the update path needs that
  // this program lacks.
  ::testing::internal::CaptureStderr();
  check_update_hooks(app, states);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "Official update hooks unavailable: UPDATE_HOOK_SETTINGS_MISSING";
  EXPECT_NE(err.find(line + "\n"), std::string::npos) << err;
  runtime::end_runtime_diagnostics_session(0);
  EXPECT_EQ(logged_lines_with(data, line), 1);
  // The program goes on without the hooked areas: none is registered.
  auto report = safety->missing_coverage_boundaries();
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->size(), 14u);
}

}  // namespace
}  // namespace vexlo::app
