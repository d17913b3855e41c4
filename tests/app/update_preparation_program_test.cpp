// An update preparation in the real program on a real X server with two
// monitors: the settings window, a capture overlay on each monitor and the
// timeline editor with a blank montage open. Begun as the main window would
// begin it, the pages answer by themselves: each sticker window with its
// own challenge, the editor with its renderer's drain and its document's
// save. Then a second preparation, dropped when the second overlay's page
// loads again, tells every sticker window and the editor.
//
// The program is never waited for by the clock: the test polls its status
// and reads its diagnostics log.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../update_safety/proc_start_time.h"
#include "program_questions.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
fs::path recovery_root() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "nle-recovery"; }

bool montage_open() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(recovery_root(), ec))
    if (entry.path().extension() == ".vexlo") return true;
  return false;
}

::Window window_labelled(const std::string& label) {
  return static_cast<::Window>(
      std::strtoul(run("xdotool search --onlyvisible --classname '^" + label + "$' | head -1").c_str(), nullptr, 10));
}

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

std::string phase_of(const std::optional<json>& status) {
  return status && status->is_object() ? status->value("phase", "") : "";
}

class UpdatePreparationProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(painter_.ok());
    if (!painter_.split_monitors(2)) GTEST_SKIP() << "this X server cannot define RandR monitors";
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
    painter_.clear_monitors(2);
  }

  // A second start hands over to the running program, which shows its
  // settings window.
  bool open_settings() {
    return wait_for([&] {
      run("timeout 60 " + std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo 2>/dev/null");
      return window_labelled("main") != 0;
    }, 60s);
  }

  // The start screen's first button: a blank montage, mounted at once.
  bool open_blank_montage() {
    ::Window editor = 0;
    if (!wait_for([&] { return (editor = window_labelled("nle-editor")) != 0; }, 90s)) return false;
    // The editor opens inside one monitor's work area, so its width follows
    // the monitor; the start card stands centred in it, its first button
    // 220 pixels left of the middle. With no window manager the settings
    // window may stand over it there: the editor is raised first.
    const std::string geometry = run("xdotool getwindowgeometry --shell " + std::to_string(editor));
    const auto width_at = geometry.find("WIDTH=");
    const int width = width_at == std::string::npos ? 1440 : std::atoi(geometry.c_str() + width_at + 6);
    const std::string x = std::to_string(width / 2 - 220);
    for (int attempt = 0; attempt < 5 && !montage_open(); ++attempt) {
      run("xdotool windowraise " + std::to_string(editor) + " mousemove --window " + std::to_string(editor) + " " + x +
          " 131 sleep 0.1 click 1 2>/dev/null");
      wait_for(montage_open, 10s);
    }
    return montage_open();
  }

  // Begun as the main window would; an answer lost to a busy loop is asked
  // again only while no preparation of ours runs. The operation id text.
  std::string begin(const std::string& after = "") {
    std::string operation;
    wait_for([&] {
      if (auto status = ask("update-status"); status && status->is_object() && status->value("phase", "") != "idle") {
        const json& id = (*status)["operationId"];
        if (id.is_string() && id != after && phase_of(status) != "aborted") {
          operation = id.get<std::string>();
          return true;
        }
      }
      auto begun = ask("update-prepare");
      last_answer_ = begun ? begun->dump() : "no answer";
      if (begun && begun->is_string()) operation = begun->get<std::string>();
      return !operation.empty();
    }, 30s);
    return operation;
  }

  // The program with its four windows: the settings window, an overlay on
  // each monitor and the timeline editor with a blank montage open.
  void open_four_windows() {
    ASSERT_TRUE(wait_for([&] {
      return find_window(d_, DefaultRootWindow(d_), "overlay-0").exists &&
             find_window(d_, DefaultRootWindow(d_), "overlay-1").exists;
    }, 90s)) << "the program did not build an overlay on each monitor: " << run("xrandr --listmonitors") << "\n"
              << run("xdotool search --classname '^overlay' 2>/dev/null") << "\n"
              << run("cat '" + (tmp() / "vexlo.log").string() + "' | tail -20");
    ASSERT_TRUE(open_settings()) << "the settings window never showed";
    ASSERT_TRUE(open_blank_montage()) << "the blank montage was not opened";
    std::optional<json> windows;
    ASSERT_TRUE(wait_for([&] {
      windows = ask("update-windows");
      return windows && windows->is_array() && windows->size() >= 4;
    }, 30s));
    for (const char* label : {"main", "nle-editor", "overlay-0", "overlay-1"})
      ASSERT_NE(std::find(windows->begin(), windows->end(), label), windows->end()) << label << " in " << windows->dump();
  }

  // Waits until the preparation `operation` is saved with every page's
  // answer in.
  bool saved(const std::string& operation, std::optional<json>& status) {
    return wait_for([&] {
      status = ask("update-status");
      if (phase_of(status) != "saved" || (*status)["operationId"] != operation) return false;
      for (const json& reason : (*status)["waitingFor"])
        if (reason != "integration_coverage") return false;
      return true;
    }, 30s);
  }

  // A program of its own (no montage or log of an earlier one in this run)
  // with its four windows, and a preparation begun and saved by them all.
  void start_and_save(std::unique_ptr<Program>& program, std::string& operation, std::optional<json>& status) {
    fs::remove_all(recovery_root());
    fs::remove_all(fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "logs");
    program = std::make_unique<Program>(tmp() / "vexlo.log");
    ASSERT_TRUE(program->ok());
    ASSERT_NO_FATAL_FAILURE(open_four_windows());
    operation = begin();
    ASSERT_FALSE(operation.empty()) << last_answer_;
    ASSERT_TRUE(saved(operation, status)) << (status ? status->dump() : "no status") << "\n"
                                          << logged_lines({"\"updater\""});
  }

  X11Painter painter_;
  Display* d_ = nullptr;
  std::string last_answer_;
};

TEST_F(UpdatePreparationProgram, PagesAnswerAndAReloadedOverlayDropsThePreparation) {
  Program program(tmp() / "vexlo.log");
  ASSERT_TRUE(program.ok());
  ASSERT_NO_FATAL_FAILURE(open_four_windows());

  const std::string first = begin();
  ASSERT_FALSE(first.empty()) << "the program never began a preparation: " << last_answer_ << "\n"
                              << logged_lines({"\"updater\""});
  EXPECT_TRUE(logged({"\"preparation-started\"", "\"operationId\":\"" + first + "\""}));

  // Every owner saved, every page answered: the editor's renderer drained
  // and its document acknowledged, each sticker window its own challenge.
  std::optional<json> status;
  ASSERT_TRUE(saved(first, status)) << (status ? status->dump() : "no status") << "\n"
                                    << logged_lines({"\"updater\""});
  // The installation waits for nothing but the hooked areas, exactly.
  const json& missing = (*status)["missingBoundaries"];
  EXPECT_EQ((*status)["installationAvailable"], missing.empty()) << status->dump();
  EXPECT_EQ((*status)["waitingFor"], missing.empty() ? json::array() : json::array({"integration_coverage"}))
      << status->dump();
  EXPECT_TRUE(missing.empty()) << "hooks missing at start-up: " << missing.dump();

  const std::string op = "\"operationId\":\"" + first + "\"";
  const std::string stickers = logged_lines({"\"command-result\"", "\"sticker_ack\"", "\"accepted\"", op});
  EXPECT_EQ(count_lines(logged_lines({"\"command-result\"", "\"sticker_ack\"", "\"accepted\"", "\"caller\":\"main\"", op})), 1u)
      << stickers;
  EXPECT_EQ(count_lines(logged_lines({"\"command-result\"", "\"sticker_ack\"", "\"accepted\"", "\"caller\":\"capture_overlay\"", op})),
            2u)
      << stickers;
  EXPECT_TRUE(logged({"\"command-result\"", "\"editor_ack\"", "\"caller\":\"nle_editor\"", "\"accepted\"", op}))
      << logged_lines({"\"updater\""});

  // The page's cancel ends the first; a second one runs until the second
  // overlay's page loads again.
  ASSERT_EQ(ask("update-cancel:" + first), json(nullptr));
  const std::string second = begin(first);
  ASSERT_FALSE(second.empty()) << last_answer_;
  ASSERT_NE(second, first);
  const std::size_t sent_before = count_lines(logged_lines({"\"cancel-event-sent\""}));
  ASSERT_EQ(ask("reload-window:overlay-1"), json({{"reloaded", "overlay-1"}}));
  ASSERT_TRUE(wait_for([&] {
    status = ask("update-status");
    return phase_of(status) == "aborted" && (*status)["operationId"] == second;
  }, 30s)) << (status ? status->dump() : "no status");
  EXPECT_FALSE((*status)["installationAvailable"].get<bool>());
  EXPECT_FALSE(status->contains("waitingFor"));

  // Every sticker window was told, and the editor: the pages of all but the
  // reloading overlay were listening.
  std::string sent;
  ASSERT_TRUE(wait_for([&] {
    sent = logged_lines({"\"cancel-event-sent\""});
    return count_lines(sent) >= sent_before + 4;
  }, 15s)) << sent;
  std::istringstream lines(sent);
  std::vector<std::string> latest;
  for (std::string line; std::getline(lines, line);) latest.push_back(line);
  latest.erase(latest.begin(), latest.begin() + static_cast<std::ptrdiff_t>(sent_before));
  const auto told = [&](const std::string& event, const std::string& window, bool must_listen) {
    for (const std::string& line : latest)
      if (line.find("\"event\":\"" + event + "\"") != std::string::npos &&
          line.find("\"window\":\"" + window + "\"") != std::string::npos &&
          (!must_listen || line.find("\"listening\":true") != std::string::npos))
        return true;
    return false;
  };
  EXPECT_TRUE(told("vexlo:sticker-db-cancel", "main", true)) << sent;
  EXPECT_TRUE(told("vexlo:sticker-db-cancel", "overlay-0", true)) << sent;
  EXPECT_TRUE(told("vexlo:sticker-db-cancel", "overlay-1", false)) << sent;
  EXPECT_TRUE(told("vexlo:nle-update-cancel", "nle-editor", true)) << sent;
}

// The program's web engine children as /proc shows them, in process id
// order, as the guardian's request lists them.
std::string web_children(pid_t parent) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent || state == "Z" || state == "X") continue;
    // The kernel keeps 15 bytes of a name.
    if (comm == "WebKitWebProces" || comm == "WebKitNetworkPr") pids.push_back(std::stoi(name));
  }
  std::sort(pids.begin(), pids.end());
  std::string out;
  for (int pid : pids)
    out += (out.empty() ? "" : ",") + std::string("{\"pid\":") + std::to_string(pid) + ",\"created\":" +
           std::to_string(update_safety::testing::proc_start_time(pid)) + "}";
  return out;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole exit of the real program to a guardian of the test's own: the
// guardian hears of the program and exactly its web engine children, the
// preparation reaches installing, the program ends with 0, and the montage
// and the settings are left as their owners saved them.
TEST_F(UpdatePreparationProgram, HandsItselfToTheGuardianAndEnds) {
  std::unique_ptr<Program> program;
  std::string operation;
  std::optional<json> status;
  ASSERT_NO_FATAL_FAILURE(start_and_save(program, operation, status));
  ASSERT_TRUE((*status)["installationAvailable"].get<bool>()) << status->dump();

  fs::path project;
  for (const auto& entry : fs::directory_iterator(recovery_root()))
    if (entry.path().extension() == ".vexlo") project = entry.path() / "project.json";
  const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json";
  ASSERT_TRUE(fs::exists(project)) << project;
  ASSERT_TRUE(fs::exists(settings));
  const std::string project_json = read_bytes(project), settings_json = read_bytes(settings);
  const std::string parent = "{\"pid\":" + std::to_string(program->pid()) + ",\"created\":" +
                             std::to_string(update_safety::testing::proc_start_time(program->pid())) + "}";
  const std::string browsers = web_children(program->pid());
  ASSERT_FALSE(browsers.empty()) << run("ps -e -o pid,ppid,stat,comm | grep -i -e webkit -e vexlo");

  const fs::path record = tmp() / "guardian.txt";
  const json request = {{"operationId", operation}, {"guardian", {VEXLO_GUARDIAN_STAND_IN, record.string()}}};
  (void)ask("update-rehearse:" + request.dump());  // the program may end before it answers
  const std::optional<int> ended = program->wait_exit(60s);
  ASSERT_TRUE(ended.has_value()) << "the program did not end\n" << logged_lines({"\"update-rehearsal\""});
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;

  const std::string got = read_bytes(record);
  EXPECT_NE(got.find("\"parent\":" + parent + ",\"browsers\":[" + browsers + "]}\ncommitted\n"), std::string::npos)
      << got;
  EXPECT_EQ(got.find("{\"operation\":" + operation + ","), 0u) << got;
  EXPECT_TRUE(logged({"\"update-rehearsal\"", "\"installed\":true", "\"phase\":\"installing\""}))
      << logged_lines({"\"update-rehearsal\""});
  EXPECT_TRUE(logged({"\"exit-requested\"", "\"exitCode\":0"}));
  EXPECT_EQ(read_bytes(project), project_json);
  EXPECT_EQ(read_bytes(settings), settings_json);
}

// A doubt at the last gate leaves the real program running and usable:
// settings.json edited by another program after the strict save cancels the
// exit, and the next preparation saves again.
TEST_F(UpdatePreparationProgram, ARefusedExitLeavesTheProgramUsable) {
  std::unique_ptr<Program> program;
  std::string first;
  std::optional<json> status;
  ASSERT_NO_FATAL_FAILURE(start_and_save(program, first, status));
  const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json";
  std::ofstream(settings, std::ios::app) << ' ';

  const fs::path record = tmp() / "refused-guardian.txt";
  const json request = {{"operationId", first}, {"guardian", {VEXLO_GUARDIAN_STAND_IN, record.string()}}};
  (void)ask("update-rehearse:" + request.dump());
  std::string rehearsal;
  ASSERT_TRUE(wait_for([&] { return !(rehearsal = logged_lines({"\"update-rehearsal\""})).empty(); }, 60s));
  EXPECT_NE(rehearsal.find("\"error\":\"Held preferences file changed\""), std::string::npos) << rehearsal;
  EXPECT_NE(rehearsal.find("\"phase\":\"aborted\""), std::string::npos) << rehearsal;
  EXPECT_FALSE(fs::exists(record)) << "no guardian was started";
  EXPECT_FALSE(program->wait_exit(0ms).has_value()) << "the program went on";

  const std::string second = begin(first);
  ASSERT_FALSE(second.empty()) << last_answer_;
  EXPECT_TRUE(saved(second, status)) << (status ? status->dump() : "no status");
  EXPECT_EQ(ask("update-cancel:" + second), json(nullptr));
}

}  // namespace
}  // namespace vexlo::test
