// An update preparation begun while the timeline editor holds an edit that
// was never saved: in a saved montage, under a window manager, a recording
// imported through the toolkit's chooser is journalled but not written to
// the project file. The preparation, begun as the main window would, has the
// editor page save that edit and acknowledge: the project file then holds
// the edit's revision with the recording, and the program logs the editor's
// acknowledgement as accepted. The main window's page was never built and
// holds nothing to wait for: the preparation completes with the editor's
// save, not at its deadline. Editing is held until the preparation is
// cancelled, and comes back then.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "../app/editor_window.h"
#include "program_questions.h"

namespace vexlo::test {
namespace {

using nlohmann::json;


class EditorUpdatePreparation : public EditorWindowTest {
 protected:
  EditorUpdatePreparation() : EditorWindowTest("editor-update") {}
};

TEST_F(EditorUpdatePreparation, UnsavedEditIsSavedAndAcknowledged) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path recording = tmp() / "rec.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=3 -c:v libx264 -preset "
      "ultrafast -pix_fmt yuv420p '" + recording.string() + "'");
  ASSERT_TRUE(fs::exists(recording));
  const auto saved_revision = [&] {
    const json doc = json::parse(read_text(p / "project.json"), nullptr, false);
    return doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : -1;
  };
  const long before = saved_revision();

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, recording)) << "the media chooser never took the recording";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";
  ASSERT_EQ(saved_revision(), before) << "the edit was saved before the preparation";
  shot("unsaved");

  std::string operation, answer;
  ASSERT_TRUE(wait_for(
      [&] {
        if (auto status = ask("update-status"); status && status->is_object() && status->value("phase", "") != "idle" &&
                                                (*status)["operationId"].is_string()) {
          operation = (*status)["operationId"].get<std::string>();
          return true;
        }
        auto begun = ask("update-prepare");
        answer = begun ? begun->dump() : "no answer";
        if (begun && begun->is_string()) operation = begun->get<std::string>();
        return !operation.empty();
      },
      30s))
      << answer;
  // The main window's page was never built (the program opened straight
  // into the editor): nothing there can answer, so the preparation
  // completes with the editor's save alone, long before its deadline.
  std::optional<json> status;
  EXPECT_TRUE(wait_for(
      [&] {
        status = ask("update-status");
        return status && status->is_object() && status->value("phase", "") == "saved" &&
               status->value("installationAvailable", false);
      },
      60s))
      << (status ? status->dump() : "no status") << "\n" << logged_lines({"\"updater\""});
  EXPECT_TRUE(logged({"\"sticker-ack-without-page\"", "\"window\":\"main\""})) << logged_lines({"\"updater\""});
  EXPECT_FALSE(logged({"\"preparation-deadline\""})) << "the preparation waited for its deadline";
  // How long it took, on the program's own clock: from the start to the
  // status that first showed the installation available.
  const auto elapsed = [](const std::string& lines) -> long {
    const json first = json::parse(lines.substr(0, lines.find('\n')), nullptr, false);
    return first.is_object() && first["elapsedMs"].is_number() ? first["elapsedMs"].get<long>() : -1;
  };
  const long started = elapsed(logged_lines({"\"preparation-started\"", "\"operationId\":\"" + operation + "\""}));
  const long available = elapsed(logged_lines({"\"preparation-status\"", "\"installationAvailable\":true"}));
  std::cout << "preparation complete after " << (available - started) << " ms\n";
  EXPECT_GE(started, 0);
  EXPECT_GE(available, started);
  // Until the update installs or is dropped the montage stays as saved for
  // it: Ctrl+Z changes nothing.
  const int lines = journal_lines(p);
  xdo("windowfocus " + std::to_string(editor_));
  key("ctrl+z");
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(journal_lines(p), lines) << "an edit went through while the update was prepared";
  EXPECT_EQ(saved_revision(), before + 1);
  status = ask("update-status");
  EXPECT_TRUE(status && status->is_object() && status->value("phase", "") == "saved" &&
              (*status)["operationId"] == operation)
      << "the preparation ended before its hold was tried: " << (status ? status->dump() : "no status");
  std::string seen;
  EXPECT_TRUE(window_says("update is being installed", "held", seen)) << seen;

  const std::string op = "\"operationId\":\"" + operation + "\"";
  EXPECT_TRUE(logged({"\"command-result\"", "\"editor_ack\"", "\"caller\":\"nle_editor\"", "\"accepted\"", op}))
      << logged_lines({"\"updater\""});
  const json written = json::parse(read_text(p / "project.json"), nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written["assets"].size(), 1u) << written.dump();
  shot("prepared");

  // The preparation cancelled, editing comes back: Ctrl+Z takes the import
  // back as one journalled edit.
  ask("update-cancel:" + operation);
  EXPECT_TRUE(screen_text().until([&] { return shot("resumed").find("update is being installed") == std::string::npos; }, 60s));
  for (int attempt = 0; attempt < 3 && journal_lines(p) == lines; ++attempt) {
    click(700, 850);
    key("ctrl+z");
    wait_for([&] { return journal_lines(p) > lines; }, 20s);
  }
  EXPECT_EQ(journal_lines(p), lines + 1) << "editing did not come back after the cancel";
}

}  // namespace
}  // namespace vexlo::test
