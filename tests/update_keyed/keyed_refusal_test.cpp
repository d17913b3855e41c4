// The keyed test build "a", installed in a folder of the user's, asked to
// install through the settings window's updater panel while the user
// changes what the preparation saved: once the preparation is saved and the
// panel has handed it over, the user opens the video editor from the
// gallery's "Latest project". The new window drops the saved preparation,
// so the install is refused with "UPDATE_PREFLIGHT_StaleOwner": nothing is
// installed, the editor stays open on its project, the panel says why in
// the user's words, and the same button then installs the update with the
// editor's project saved.
//
// The build's install pause (VEXLO_KEYED_INSTALL_PAUSE_MS, honoured by the
// keyed builds alone) holds the install command between its checks and the
// preflight, where a slower machine would let a person's click land.
//
// VEXLO_UPDATER_SHOTS names a folder for screenshots of each step.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "keyed_release.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../app/empty_montage.h"
#include "../app/program_questions.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "keyed_installer.h"
#include "keyed_panel.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

std::string devtool(const std::string& args) {
  std::string out = run(build_dir() + "/vexlo-devtool " + args + " 2>&1");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string visible(const std::string& label) {
  std::string id = run("xdotool search --onlyvisible --classname '^" + label + "$' 2>/dev/null | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// The settings window's text as the program's own recogniser reads it,
// lower case and without spaces, so that a line broken or joined
// differently still matches.
std::string read_window(const std::string& window, const std::string& name) {
  const fs::path png = tmp() / (name + ".png");
  run("xdotool windowactivate --sync " + window + " 2>/dev/null");
  std::this_thread::sleep_for(500ms);
  run("import -window " + window + " " + quote(png.string()) + " 2>/dev/null");
  shot(name);
  std::string text = run(build_dir() + "/vexlo-ocr " + quote(png.string()) + " 2>/dev/null");
  std::string squeezed;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return squeezed;
}

TEST(KeyedRefusal, AWindowOpenedBeforeTheHandOffIsRefusedAndKept) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  XSetErrorHandler(ignore_vanished_windows);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  keyed::KeyedReleaseServer server(tmp() / "release-server");
  ASSERT_TRUE(server.ok()) << "the feed did not start on its fixed port: " << server.announced();
  const fs::path install = tmp() / "install";
  keyed::install_program(build_dir() + "/vexlo-keyed-test-a", install);
  const std::string program_a = sha256_hex(keyed::read_file(install / "vexlo"));
  std::string carried;
  server.publish(installer_run(install, carried), keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit,
                 "exact", "exact");

  // English texts, and a saved montage in the video folder: the gallery's
  // "Latest project".
  auto settings = json::parse(devtool("call get_settings '{}'"), nullptr, false);
  ASSERT_TRUE(settings.is_object()) << settings.dump();
  settings["interfaceLanguage"] = "en";
  const fs::path args = tmp() / "settings.json";
  std::ofstream(args) << json{{"settings", settings}}.dump();
  ASSERT_FALSE(devtool("call save_settings - < " + quote(args.string())).empty());
  const fs::path folder = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  fs::create_directories(folder);
  const std::string package = (folder / "Film.vexlo").string();
  std::ofstream(args) << R"({"projectPath":")" + package + R"(","document":)" + kEmptyMontage + "}";
  ASSERT_NE(devtool("call nle_create_project - < " + quote(args.string())).find("\"projectPath\""), std::string::npos);
  const std::string saved_montage = sha256_hex(keyed::read_file(fs::path(package) / "project.json"));

  setenv("VEXLO_KEYED_INSTALL_PAUSE_MS", "15000", 1);
  Program program(tmp() / "vexlo-a.log", (install / "vexlo").string());
  unsetenv("VEXLO_KEYED_INSTALL_PAUSE_MS");
  ASSERT_TRUE(program.ok());
  const auto available = keyed_questions::wait_download_state("available", 90s);
  ASSERT_TRUE(available && available->value("state", "") == "available") << (available ? available->dump() : "no answer");
  const std::string window = open_settings(d, install / "vexlo");
  ASSERT_FALSE(window.empty()) << "the settings window never showed";
  press_updater_button(d, window, "r1");
  const auto ready = keyed_questions::wait_download_state("ready", 90s);
  ASSERT_TRUE(ready && ready->value("state", "") == "ready") << (ready ? ready->dump() : "no answer");
  std::this_thread::sleep_for(3500ms);  // the panel's slow poll has shown it

  // "Install and restart"; once the preparation is saved the panel hands it
  // over, and the install command waits out the build's pause.
  press_updater_button(d, window, "r2");
  ASSERT_TRUE(wait_for([] { return logged({"\"preparation-status\"", "\"saved\"", "\"installationAvailable\":true"}); }, 60s))
      << "the preparation was never saved\n" << logged_lines({"\"updater\""});
  const auto pause_ends = std::chrono::steady_clock::now() + 15s;
  shot("r3-saved");

  // The user opens the editor: the sidebar's Gallery, then Latest project.
  run("xdotool windowactivate --sync " + window + " 2>/dev/null");
  run("xdotool mousemove 444 502 click 1");
  std::this_thread::sleep_for(1500ms);
  run("xdotool mousemove 1005 335 click 1");
  ASSERT_TRUE(wait_for([] { return !visible("nle-editor").empty(); }, 12s)) << "Latest project showed no editor";
  shot("r4-editor-opened");

  // Refused once the pause ends: the program runs on, nothing installed,
  // the preparation cancelled, the download still ready for another try.
  // The new window dropped the saved preparation at once; the refusal
  // comes when the pause ends, and the panel's next poll reads it aborted.
  ASSERT_TRUE(wait_for([] { return logged({"\"preparation-status\"", "\"phase\":\"aborted\"", "\"operationId\":\"1\""}); }, 40s))
      << logged_lines({"\"updater\""});
  std::this_thread::sleep_until(pause_ends + 2s);
  EXPECT_FALSE(program.wait_exit(3s).has_value()) << "the program ended: " << logged_lines({"\"updater\""});
  EXPECT_FALSE(fs::exists(install / "restarted.pid"));
  EXPECT_EQ(sha256_hex(keyed::read_file(install / "vexlo")), program_a);
  const auto still = keyed_questions::ask("update-download-status");
  EXPECT_TRUE(still && still->value("state", "") == "ready") << (still ? still->dump() : "no answer");
  EXPECT_FALSE(visible("nle-editor").empty()) << "the editor the user opened was closed";
  EXPECT_EQ(devtool("call get_latest_nle_project_path '{}'"), "\"" + package + "\"");
  EXPECT_EQ(sha256_hex(keyed::read_file(fs::path(package) / "project.json")), saved_montage);

  // The panel says why in one English sentence; its code stays behind
  // the panel's Details and in the log, off the screen.
  std::this_thread::sleep_for(1500ms);
  open_general(window);
  run("xdotool mousemove --window " + window + " 700 400 click --repeat 10 5");
  const std::string seen = read_window(window, "r5-refused");
  EXPECT_NE(seen.find("nothingwasinstalled"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("preflight"), std::string::npos) << seen;
  // Details, the next stop of the keys after Install, opens on the code
  // (kept for a person: the reader misreads its small type now and then).
  open_general(window);
  for (int i = 0; i < 10; ++i) keys(d, {XK_Tab});
  keys(d, {XK_Return});
  std::this_thread::sleep_for(300ms);
  shot("r5-details");

  // The same button tries again with the editor open: its project is saved
  // and the update installed.
  press_updater_button(d, window, "r6");
  const std::optional<int> ended = program.wait_exit(150s);
  if (!ended) {
    open_general(window);
    run("xdotool mousemove --window " + window + " 700 400 click --repeat 10 5");
  }
  ASSERT_TRUE(ended.has_value()) << "the retried install never ended the program: "
                                 << read_window(window, "r7-retry-refused") << "\n" << logged_lines({"\"updater\""});
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
  EXPECT_TRUE(logged({"\"command-result\"", "\"editor_ack\"", "\"caller\":\"nle_editor\"", "\"accepted\""}))
      << logged_lines({"\"updater\""});
  const RestartedProgram end_b{install / "restarted.pid"};
  expect_next_build_settled(install, carried);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::test
