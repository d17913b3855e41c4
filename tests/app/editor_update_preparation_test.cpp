// An update preparation begun while the timeline editor holds an edit that
// was never saved: in a saved montage, under a window manager, a recording
// imported through the toolkit's chooser is journalled but not written to
// the project file. The preparation, begun as the main window would, has the
// editor page save that edit and acknowledge: the project file then holds
// the edit's revision with the recording, and the program logs the editor's
// acknowledgement as accepted.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "program_questions.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
fs::path build_dir() { return fs::path(std::getenv("VEXLO_BUILD_DIR")); }
void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }
void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }

int journal_lines(const fs::path& p) {
  std::ifstream in(p / "recovery" / "journal.jsonl");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++n;
  return n;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EditorUpdatePreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    XAutoRepeatOff(d_);
    XSync(d_, False);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  bool editor_shown() {
    return wait_for(
        [&] {
          editor_ = static_cast<::Window>(std::strtoul(
              run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
          return editor_ != 0;
        },
        90s);
  }

  void click(int x, int y) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.1 click 1");
  }

  ::Window chooser() { return viewable_window_named(d_, DefaultRootWindow(d_), "vexlo", 200); }

  // The toolkit's chooser opened by `open`, the path typed and accepted;
  // tried again like a user when a loaded machine drops the keys.
  bool answer_chooser(const std::function<void()>& open, const fs::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      open();
      ::Window dialog = 0;
      if (!wait_for([&] { return (dialog = chooser()) != 0; }, 15s)) continue;
      std::this_thread::sleep_for(1s);
      xdo("windowfocus " + std::to_string(dialog));
      key("ctrl+l");
      std::this_thread::sleep_for(300ms);
      key("ctrl+a");
      xdo("type --delay 30 '" + path.string() + "'");
      std::this_thread::sleep_for(500ms);
      bool accepted = false;
      for (int press = 0; press < 3 && !accepted; ++press) {
        key("Return");
        accepted = wait_for([&] { return chooser() == 0; }, 3s);
      }
      for (int press = 0; press < 5 && chooser() != 0; ++press) {
        key("Escape");
        wait_for([&] { return chooser() == 0; }, 2s);
      }
      if (accepted) return true;
    }
    return false;
  }

  // The window as shown now: kept as a PNG among the build's test shots
  // for a person to look at, and read by the OCR engine.
  std::string shot(const std::string& name) {
    const fs::path folder = build_dir() / "test-shots" / "editor-update";
    fs::create_directories(folder);
    const fs::path png = folder / (name + ".png");
    run("import -window " + std::to_string(editor_) + " '" + png.string() + "' 2>/dev/null");
    return run(build_dir().string() + "/vexlo-ocr '" + png.string() + "' 2>/dev/null");
  }

  bool window_says(const std::string& phrase, const std::string& name, std::string& seen) {
    return wait_for(
        [&] {
          seen = shot(name);
          std::replace(seen.begin(), seen.end(), '\n', ' ');
          return seen.find(phrase) != std::string::npos;
        },
        60s);
  }

  Display* d_ = nullptr;
  ::Window editor_ = 0;
};

TEST_F(EditorUpdatePreparation, UnsavedEditIsSavedAndAcknowledged) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_NE(devtool("nle_create_project", std::string(R"({"projectPath":")") + p.string() +
                                              R"(","document":)" + kEmptyMontage + "}")
                .find("\"projectPath\""),
            std::string::npos);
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
  std::optional<json> status;
  EXPECT_TRUE(wait_for(
      [&] {
        status = ask("update-status");
        return status && status->is_object() && status->value("phase", "") == "saved";
      },
      60s))
      << (status ? status->dump() : "no status") << "\n" << logged_lines({"\"updater\""});
  const std::string op = "\"operationId\":\"" + operation + "\"";
  EXPECT_TRUE(logged({"\"command-result\"", "\"editor_ack\"", "\"caller\":\"nle_editor\"", "\"accepted\"", op}))
      << logged_lines({"\"updater\""});
  EXPECT_EQ(saved_revision(), before + 1);
  const json written = json::parse(read_text(p / "project.json"), nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written["assets"].size(), 1u) << written.dump();
  shot("prepared");
  ask("update-cancel:" + operation);
}

}  // namespace
}  // namespace vexlo::test
