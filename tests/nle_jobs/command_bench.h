#pragma once
// The editor's commands of a test through the real dispatcher, on a
// recording host, with the data folder in the test's scratch place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../commands/call_and_wait.h"
#include "../core/tool_run.h"
#include "recording_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

struct CommandBench : ::testing::Test {
  CommandBench() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  std::string call(const std::string& name, const std::string& json_args) {
    return commands::testing::call_and_wait(dispatcher, name, json_args, "nle-editor");
  }
  std::filesystem::path data = scratch_dir("commands-data");
  RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

}  // namespace vexlo::nle::testing
