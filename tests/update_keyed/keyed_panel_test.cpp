// The keyed test build "a", installed in a folder of the user's, updated by
// hand through the settings window's updater panel on a real X server with a
// window manager: the keyboard opens the General panel and presses the
// panel's button for each step (download, then "Install and restart"), the
// page prepares, waits for the owners, and hands the program to its
// guardian; build "b" starts and finds nothing newer. No step is asked of
// the program through the developer's tool: the tool only reads states.
//
// VEXLO_UPDATER_SHOTS names a folder for screenshots of each step.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <memory>
#include <set>

#include "keyed_release.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../app/program_questions.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "keyed_installer.h"
#include "keyed_panel.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// A release served slowly (64 KiB every 0.3 s): the panel shows the bytes
// and percent received as they grow, and its cancel stops the download.
TEST(KeyedPanel, DownloadShowsItsFiguresAndCancels) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  keyed::KeyedReleaseServer server(tmp() / "release-server");
  ASSERT_TRUE(server.ok()) << "the feed did not start on its fixed port: " << server.announced();
  const fs::path program_file = tmp() / "vexlo";
  fs::copy_file(build_dir() + "/vexlo-keyed-test-a", program_file);
  fs::permissions(program_file, fs::perms::owner_all);
  server.publish(std::string(4 << 20, 'x'), keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit, "exact", "slow");

  Program program(tmp() / "vexlo-a.log", program_file.string());
  ASSERT_TRUE(program.ok());
  const auto available = keyed_questions::wait_download_state("available", 90s);
  ASSERT_TRUE(available && available->value("state", "") == "available") << (available ? available->dump() : "no answer");
  const std::string window = open_settings(d, program_file);
  ASSERT_FALSE(window.empty()) << "the settings window never showed";

  press_updater_button(d, window, "c1");
  std::optional<json> status;
  ASSERT_TRUE(wait_for([&] {
    status = keyed_questions::ask("update-download-status");
    return status && status->value("state", "") == "downloading" && status->value("receivedBytes", 0) > 0;
  }, 60s)) << (status ? status->dump() : "no answer");
  EXPECT_EQ((*status)["totalBytes"], 4 << 20);
  std::this_thread::sleep_for(1500ms);
  show_updater(window, "c2-downloading");

  // Only the cancel is offered while the download runs: the ninth Tab
  // reaches it.
  press_updater_button(d, window, "c3");
  const auto cancelled = keyed_questions::wait_download_state("cancelled", 60s);
  ASSERT_TRUE(cancelled && cancelled->value("state", "") == "cancelled") << (cancelled ? cancelled->dump() : "no answer");
  std::this_thread::sleep_for(3500ms);  // the panel's slow poll has shown it
  show_updater(window, "c4-cancelled");
  EXPECT_FALSE(logged({"\"preparation-started\""}));
  XCloseDisplay(d);
}

TEST(KeyedPanel, SettingsWindowTakesTheUpdateFromDownloadToTheNextBuild) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  keyed::KeyedReleaseServer server(tmp() / "release-server");
  ASSERT_TRUE(server.ok()) << "the feed did not start on its fixed port: " << server.announced();
  const fs::path install = tmp() / "install";
  keyed::install_program(build_dir() + "/vexlo-keyed-test-a", install);
  std::string carried;
  server.publish(installer_run(install, carried), keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit,
                 "exact", "exact");

  const fs::path log = tmp() / "vexlo-a.log";
  Program program(log, (install / "vexlo").string());
  ASSERT_TRUE(program.ok());
  const auto available = keyed_questions::wait_download_state("available", 90s);
  ASSERT_TRUE(available && available->value("state", "") == "available")
      << (available ? available->dump() : "no answer") << "\n" << run("tail -20 " + quote(log.string()));

  // The user opens the settings window (a second start shows it).
  std::string window;
  ASSERT_TRUE(wait_for([&] {
    run("timeout 60 " + quote((install / "vexlo").string()) + " 2>/dev/null");
    if (!second_start_shows("main")) return false;
    window = main_window();
    return !window.empty();
  }, 60s)) << "the main window never showed";
  ASSERT_TRUE(wait_for([&] { return painted(d, window); }, 60s)) << "the settings page never painted";
  std::this_thread::sleep_for(1000ms);  // the panel has read the state once
  open_general(window);
  run("xdotool mousemove --window " + window + " 700 400 click --repeat 10 5");
  std::this_thread::sleep_for(500ms);
  shot("1-available");

  // "Download": the panel's check downloads and verifies the release.
  press_updater_button(d, window, "1");
  const auto ready = keyed_questions::wait_download_state("ready", 90s);
  ASSERT_TRUE(ready && ready->value("state", "") == "ready") << (ready ? ready->dump() : "no answer");
  EXPECT_EQ(ready->value("version", ""), keyed::kNextVersion);
  std::this_thread::sleep_for(1500ms);  // the panel's slow poll has shown it
  shot("2-ready");
  EXPECT_FALSE(logged({"\"preparation-started\""})) << "a preparation began before the user asked for one";

  // "Install and restart": the page begins the preparation, the owners save
  // and acknowledge, and once it is saved the page hands over; the program
  // ends with 0.
  press_updater_button(d, window, "2");
  ASSERT_TRUE(wait_for([] { return logged({"\"updater\"", "\"preparation-started\""}); }, 30s))
      << "the button began no preparation\n" << logged_lines({"\"updater\""});
  shot("3-preparing");
  const std::optional<int> ended = program.wait_exit(120s);
  ASSERT_TRUE(ended.has_value()) << "the program did not end\n" << logged_lines({"\"updater\""});
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended << "\n" << logged_lines({"\"updater\""});
  // The page saw the preparation it began saved, with nothing left to wait
  // for, before it handed over.
  EXPECT_TRUE(logged({"\"preparation-status\"", "\"saved\"", "\"installationAvailable\":true"}))
      << logged_lines({"\"preparation-status\""});

  const RestartedProgram end_b{install / "restarted.pid"};
  expect_next_build_settled(install, carried);
  if (HasFatalFailure()) return;

  // Build "b"'s settings window shows that nothing newer is offered.
  ASSERT_TRUE(wait_for([&] {
    run("timeout 60 " + quote((install / "vexlo").string()) + " 2>/dev/null");
    if (!second_start_shows("main")) return false;
    window = main_window();
    return !window.empty();
  }, 60s)) << "build b's main window never showed";
  EXPECT_TRUE(wait_for([&] { return painted(d, window); }, 60s)) << "build b's settings page never painted";
  open_general(window);
  run("xdotool mousemove --window " + window + " 700 400 click --repeat 10 5");
  std::this_thread::sleep_for(1500ms);
  shot("4-next-build");
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::test
