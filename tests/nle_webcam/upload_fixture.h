/*
 * Sets up a package on disk and a working command dispatcher, so that tests can send camera
 * commands as the editor window does and compare the reply texts. begin() opens a session,
 * write_at() sends bytes for it with the session and position as headers, and call() sends any
 * other command. The commands reach the section and the safety object through the shared program
 * states, so a test can look at the same objects directly after a call.
 */
#pragma once
// The editor's camera commands through a real dispatcher, on a package
// with a valid document, with a pinned clock.

#include <gtest/gtest.h>

#include "../commands/call_and_wait.h"
#include "../commands/quiet_host.h"
#include "../nle_packages/package_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/nle/webcam/webcam_commands.h"
#include "vexlo/nle/webcam/webcam_section.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::nle::webcam::WebcamSection;
using vexlo::nle::webcam::register_nle_webcam_commands;

using Host = commands::testing::QuietHost;

using Headers = std::vector<std::pair<std::string, std::string>>;

class Upload : public ::testing::Test {
 protected:
  Upload() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    // The commands are registered with states while its section and safety are still unset; both
    // must be in place before the first call.
    register_nle_webcam_commands(table, states, states, states, states);
    states.nle_webcam_section = section;
    states.update_safety = safety;
    std::filesystem::create_directories(package);
    testing::write_text(package / "project.json", json::to_compact(testing::valid_document(3)));
  }

  std::string call(const std::string& name, const std::string& args) {
    return commands::testing::call_and_wait(dispatcher, name, args, "nle-editor");
  }
  std::string begin(const std::filesystem::path& project) {
    return call("nle_begin_webcam_attachment", json::to_compact(json::Value{{"projectPath", project.string()}}));
  }
  std::string write(const std::string& bytes, const Headers& headers) {
    return commands::testing::call_raw_and_wait(dispatcher, "nle_write_webcam_attachment", bytes, headers, "nle-editor");
  }
  std::string write_at(const std::string& bytes, std::uint64_t session, std::uint64_t position) {
    return write(bytes, {{"x-vexlo-webcam-session", std::to_string(session)},
                         {"x-vexlo-webcam-position", std::to_string(position)}});
  }
  static std::string progress(std::uint64_t session, std::uint64_t bytes) {
    return R"({"sessionId":)" + std::to_string(session) + R"(,"bytesWritten":)" + std::to_string(bytes) + "}";
  }
  std::vector<std::string> owned() { return testing::names_in(package / "media" / "owned"); }

  testing::TempDir dir;
  std::filesystem::path package = dir / "Talk.vexlo";
  // Each reading of this clock is the same, so files of two uploads in one test cannot differ by
  // their time.
  std::shared_ptr<WebcamSection> section = std::make_shared<WebcamSection>(
      [] { return std::chrono::system_clock::time_point(std::chrono::microseconds(1'797'501'600'123'456)); });
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  // Members are built in this order and destroyed in reverse. The dispatcher refers to the table,
  // app and runtime, so it must stay last.
  Host host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

}  // namespace vexlo::nle
