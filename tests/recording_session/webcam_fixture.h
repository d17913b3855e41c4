#pragma once
// The webcam commands through a real dispatcher, with the recording windows
// stood in by a table of labels and handles (the commands see windows only
// through that interface) and the spool in a temporary data folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "../commands/call_and_wait.h"
#include "../commands/quiet_host.h"
#include "../update_safety/fixtures.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/recording_session/camera_spool.h"
#include "camera_windows_table.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/webcam_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::recording_session::testing {

using Host = commands::testing::QuietHost;

class WebcamCommands : public ::testing::Test {
 protected:
  // The program's own numbers of workers and blocking threads.
  WebcamCommands() : app(host), runtime(2, 8), dispatcher(table, app, runtime) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    data = std::filesystem::temp_directory_path() /
           ("vexlo-webcam-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "." + info->name());
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    spool = data / "vexlo" / "webcam-spool";
    register_webcam_commands(table, states, states);
    states.video_recording = state;
    states.camera_windows = windows_state;
    states.update_safety = safety;
  }
  ~WebcamCommands() override { std::filesystem::remove_all(data); }

  std::string call(const std::string& name, const std::string& json_args, const std::string& window) {
    return commands::testing::call_and_wait(dispatcher, name, json_args, window);
  }
  // A chunk as the control bar sends it: raw bytes and the two headers.
  std::string write(const std::string& bytes, const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& window = "recording-controls") {
    return commands::testing::call_raw_and_wait(dispatcher, "recording_webcam_write", bytes, headers, window);
  }
  std::string write_at(const std::string& bytes, std::uint64_t session, std::uint64_t position) {
    return write(bytes, {{"x-vexlo-webcam-session", std::to_string(session)},
                         {"x-vexlo-webcam-position", std::to_string(position)}});
  }
  // A native recording bound to the control bar, streaming.
  std::uint64_t start_stream() {
    auto generation = begin_camera_recording(state->camera, windows().handles.at("recording-controls"), spool);
    EXPECT_TRUE(generation.ok());
    const std::string reply = call("recording_webcam_begin", "{}", "recording-controls");
    EXPECT_EQ(reply, R"({"sessionId":)" + std::to_string(*generation) + R"(,"bytesWritten":0})");
    return *generation;
  }
  std::filesystem::path spool_file() {
    std::lock_guard l(state->camera.lock);
    return state->camera.stream ? state->camera.stream->spool_file : std::filesystem::path();
  }
  TableWindows& windows() { return *std::static_pointer_cast<TableWindows>(windows_state); }

  std::filesystem::path data, spool;
  std::shared_ptr<VideoRecordingState> state = std::make_shared<VideoRecordingState>();
  std::shared_ptr<CameraWindows> windows_state = std::make_shared<TableWindows>();
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  Host host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

}  // namespace vexlo::recording_session::testing
