// What an agent does in the editor, as a person watching the real program
// under openbox sees it: an agent on the real bridge imports a recording,
// tries a split at a revision that has passed and exports the montage; the
// bar's task button opens the list of those calls, each with what came of
// it and the export's job followed to its end. The person then turns the
// bridge off with the editor's switch, and the agent's plan is gone from
// the window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <optional>
#include <string>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class EditorAgentTasks : public EditorWindowTest {
 protected:
  EditorAgentTasks() : EditorWindowTest("editor-agent-tasks") {}
};

TEST_F(EditorAgentTasks, ThePersonSeesTheAgentsCallsAndTheirOutcomesUntilTheBridgeIsTurnedOff) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  // The bridge is on by the setting the editor's switch turns off.
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["interfaceLanguage"] = "en";
  settings["agentBridgeEnabled"] = true;
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());
  const fs::path recording = tmp() / "rec.mp4";
  make_counter_recording(recording, {.seconds = 4, .height = 360, .fps = 10});
  const fs::path project = tmp() / "Watched.vexlo";
  ASSERT_TRUE(create_empty_project(project, 640, 360, 10));

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(project, program, seen));
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
  ASSERT_TRUE(wait_for([&] { return agent.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true; }, 60s));
  // Nothing asked yet: the bar shows no task list.
  EXPECT_EQ(shot("before").find("tasks"), std::string::npos) << seen;

  json imported;
  ASSERT_TRUE(wait_for(
      [&] {
        imported = agent.ask("media.import", {{"paths", {recording.string()}}});
        return imported.value("ok", false) == true;
      },
      60s))
      << imported.dump();
  const json stale = agent.ask("editor.splitAt", {{"atUs", 1'000'000}, {"expectedRevision", 99}});
  ASSERT_EQ(stale["error"]["code"], "REVISION_CONFLICT") << stale.dump();

  // The person opens the list from the bar, before the export starts.
  ASSERT_TRUE(click_text("tasks", "toggle")) << "the bar shows no task button";
  ASSERT_TRUE(window_says("Imports files", "opened", seen)) << seen;
  keep_png("opened");

  const fs::path out = tmp() / "watched.mp4";
  const json started = agent.ask("export.start", {{"outputPath", out.string()}, {"overwrite", true}});
  ASSERT_EQ(started["ok"], true) << started.dump();
  const std::string job = started["result"]["jobId"];
  // editor.state names the agent's job while it runs.
  const json state = agent.ask("editor.state", json::object());
  const json ended = agent.ask("jobs.get", {{"jobId", job}});
  const std::string phase = ended["result"].value("phase", "");
  if (phase != "completed" && phase != "failed" && phase != "cancelled") {
    EXPECT_EQ(state["result"]["activeJob"]["jobId"], job) << state.dump();
  }
  keep_png("exporting");
  ASSERT_TRUE(wait_for([&] { return agent.ask("jobs.get", {{"jobId", job}})["result"]["phase"] == "completed"; }, 180s))
      << agent.ask("jobs.get", {{"jobId", job}}).dump();
  EXPECT_EQ(agent.ask("editor.state", json::object())["result"]["activeJob"], json()) << "the ended export is still active";

  // Every call is on the list with its outcome, the newest first.
  EXPECT_TRUE(window_says("the job has finished", "tasks", seen)) << seen;
  for (const char* said : {"Exports the video", "Splits clips", "Not done", "Imports files", "done"})
    EXPECT_NE(seen.find(said), std::string::npos) << "\"" << said << "\" is not on the list: " << seen;
  keep_png("tasks");

  // The person turns the bridge off with the bar's switch: the agent's plan
  // is cleared from the window.
  ASSERT_TRUE(click_text("Allow AI", "switch")) << "the bar shows no agent switch";
  EXPECT_TRUE(wait_for([&] { return json::parse(devtool("get_settings", "{}"), nullptr, false).value("agentBridgeEnabled", true) == false; }, 30s));
  EXPECT_TRUE(screen_text().until(
      [&] {
        seen = shot("cleared");
        return seen.find("Imports files") == std::string::npos && seen.find("tasks") == std::string::npos;
      },
      60s))
      << seen;
  keep_png("cleared");
  EXPECT_TRUE(program->ok()) << "the program stopped";
}

}  // namespace
}  // namespace vexlo::test
