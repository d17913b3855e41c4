// The keyed test build "a", installed in a folder of the user's, updated
// through the settings window's updater panel while the user's work is
// open: a finished quick recording, a presentation recording with its
// project, the timeline editor on a montage with an
// import journalled but never saved, and a screenshot in the settings
// window's image editor with a rectangle drawn on it. The preparation has
// every owner save what the user last saw, the install holds them, and
// build "b" starts with every file as it was saved (SHA-256 against the
// saved revision).
//
// VEXLO_UPDATER_SHOTS names a folder for screenshots of each step.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "keyed_release.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../app/program_questions.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "keyed_installer.h"
#include "keyed_documents.h"
#include "keyed_panel.h"

namespace vexlo::test {
namespace {

using nlohmann::json;
namespace docs = keyed_docs;

// The files the user would care about, by what they are.
using Digests = std::map<std::string, std::string>;

std::string table(const Digests& digests) {
  std::string out;
  for (const auto& [what, digest] : digests) out += what + " " + digest + "\n";
  return out;
}

class KeyedKeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    wm_.emplace();
    ASSERT_TRUE(wm_->wait_running(d_)) << "openbox did not start";
    server_ = std::make_unique<keyed::KeyedReleaseServer>(tmp() / "release-server");
    ASSERT_TRUE(server_->ok()) << "the feed did not start on its fixed port: " << server_->announced();
    keyed::install_program(build_dir() + "/vexlo-keyed-test-a", install_);
    server_->publish(installer_run(install_, carried_), keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit,
                     "exact", "exact");
    ASSERT_TRUE(docs::prepare_profile()) << "the profile, the screenshot or the montage could not be made";
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  // Build "a" started on the montage, the release found; then the user's
  // work made as a person makes it, and the settings window left open on
  // the image editor.
  void open_the_work() {
    revision_before_ = docs::saved_revision();
    setenv("VEXLO_OPEN_NLE", "1", 1);
    setenv("VEXLO_NLE_PROJECT", docs::film().c_str(), 1);
    // The install waits a moment after the preparation is saved, for the
    // user's stroke on the held picture.
    setenv("VEXLO_KEYED_INSTALL_PAUSE_MS", "8000", 1);
    program_ = std::make_unique<Program>(tmp() / "vexlo-a.log", (install_ / "vexlo").string());
    unsetenv("VEXLO_KEYED_INSTALL_PAUSE_MS");
    unsetenv("VEXLO_NLE_PROJECT");
    unsetenv("VEXLO_OPEN_NLE");
    ASSERT_TRUE(program_->ok());
    const auto available = keyed_questions::wait_download_state("available", 90s);
    ASSERT_TRUE(available && available->value("state", "") == "available")
        << (available ? available->dump() : "no answer") << "\n" << run("tail -20 " + quote((tmp() / "vexlo-a.log").string()));

    const std::string recorded = docs::make_quick_recording(d_);
    if (!recorded.empty()) shot("k0-quick-recording-failed");
    ASSERT_EQ(recorded, "") << run("find " + quote(tmp().parent_path().string()) + " -name '*.mp4' -o -name '*.json' | grep -v release-server") << docs::devtool_call("get_settings", "{}") << run("tail -30 " + quote((tmp() / "vexlo-a.log").string()));
    recording_ = docs::recording();
    ASSERT_TRUE(docs::import_unsaved(d_)) << "the import was not journalled";
    ASSERT_EQ(docs::saved_revision(), revision_before_) << "the edit was saved before the update";
    window_ = open_settings(d_, install_ / "vexlo");
    ASSERT_FALSE(window_.empty()) << "the settings window never showed";
    ASSERT_TRUE(docs::make_presentation_recording(d_)) << "the presentation recording was not made";
    presentation_ = docs::presentation();
    for (const fs::path& video : docs::videos_ending(".mp4"))
      if (video != recording_) presentation_video_ = video;
    ASSERT_FALSE(presentation_video_.empty());
    shot("k1-presentation-made");
    std::string failed;
    picture_ = docs::open_and_edit_picture(window_, failed);
    if (picture_.empty()) shot("k1-picture-failed");
    ASSERT_FALSE(picture_.empty()) << failed << run("find " + quote(docs::autosaves().string()));
    shot("k2-work-open");
    std::cout << "image-editor layers: " << docs::layer_count(picture_) << "\n";
    before_ = digests();
  }

  Digests digests() const {
    return {{"quick recording", docs::digest(recording_)},
            {"presentation project", docs::digest(presentation_)},
            {"presentation video", docs::digest(presentation_video_)},
            {"montage project.json", docs::digest(docs::film() / "project.json")},
            {"image-editor document", docs::digest(picture_)}};
  }

  // "Download", then "Install and restart", pressed in the panel.
  void download_and_install() {
    press_updater_button(d_, window_, "k2");
    const auto ready = keyed_questions::wait_download_state("ready", 90s);
    ASSERT_TRUE(ready && ready->value("state", "") == "ready") << (ready ? ready->dump() : "no answer");
    std::this_thread::sleep_for(1500ms);  // the panel's slow poll has shown it
    shot("k3-ready");
    // Pressed once: while native work of the documents just opened still
    // runs (a job of the imported recording, its proxy or its analysis,
    // holds its input for the job's whole run: well over a minute on a
    // loaded machine) the panel itself tries again at each poll until the
    // preparation begins.
    press_updater_button(d_, window_, "k4");
    const bool started = wait_for([&] { return logged({"\"updater\"", "\"preparation-started\""}); }, 240s);
    const std::string refused = logged_lines({"\"preparation-rejected\""});
    std::cout << "refused while work ran: " << std::count(refused.begin(), refused.end(), '\n') << " times\n"
              << refused.substr(0, refused.find('\n')) << "\n";
    ASSERT_TRUE(started) << "the button began no preparation\n" << logged_lines({"\"updater\""});
    shot("k5-preparing");
  }

  Display* d_ = nullptr;
  std::optional<WindowManager> wm_;
  std::unique_ptr<keyed::KeyedReleaseServer> server_;
  const fs::path install_ = tmp() / "install";
  std::string carried_;
  std::unique_ptr<Program> program_;
  std::string window_;
  fs::path picture_, recording_, presentation_, presentation_video_;
  long revision_before_ = -1;
  Digests before_;
};

TEST_F(KeyedKeeping, EveryOpenDocumentIsKeptThroughTheUpdate) {
  ASSERT_NO_FATAL_FAILURE(open_the_work());
  const std::string picture_seen = keyed::read_file(picture_);
  ASSERT_NO_FATAL_FAILURE(download_and_install());
  // Once the preparation is saved the user draws once more on the picture:
  // the image editor holds it as saved, so the stroke is taken back and
  // the install goes on.
  ASSERT_TRUE(wait_for([] { return logged({"\"preparation-status\"", "\"saved\"", "\"installationAvailable\":true"}); }, 60s))
      << logged_lines({"\"updater\""});
  run("xdotool windowactivate --sync " + window_ + " 2>/dev/null");
  keys(d_, {XK_Control_L, XK_9});  // back to the Image editor panel
  std::this_thread::sleep_for(1s);
  docs::draw_rectangle(window_, 430, 340, 580, 410);
  std::this_thread::sleep_for(1s);
  shot("k5-stroke-held");
  EXPECT_EQ(keyed::read_file(picture_), picture_seen) << "the held picture took the stroke";

  const std::optional<int> ended = program_->wait_exit(120s);
  if (!ended) show_updater(window_, "k5-refused");
  ASSERT_TRUE(ended.has_value()) << "the program did not end\n" << logged_lines({"install"})
                                 << run("grep -i -e install -e preflight -e refus " + quote((tmp() / "vexlo-a.log").string()) + " | tail -20");
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended << "\n" << logged_lines({"\"updater\""});
  // Every owner was asked and answered: the editor and the image editor's
  // document in the settings window.
  EXPECT_TRUE(logged({"\"command-result\"", "\"editor_ack\"", "\"caller\":\"nle_editor\"", "\"accepted\""}))
      << logged_lines({"\"updater\""});
  EXPECT_TRUE(logged({"\"preparation-status\"", "\"saved\"", "\"installationAvailable\":true"}))
      << logged_lines({"\"preparation-status\""});

  // Saved at the revision the user last saw: the montage with its import,
  // the picture with its rectangle; the recording untouched.
  const Digests saved = digests();
  std::cout << "before the update:\n" << table(before_) << "saved by the preparation:\n" << table(saved);
  EXPECT_EQ(docs::saved_revision(), revision_before_ + 1);
  const json montage = json::parse(keyed::read_file(docs::film() / "project.json"), nullptr, false);
  ASSERT_TRUE(montage.is_object());
  EXPECT_EQ(montage["assets"].size(), 1u) << montage.dump();
  EXPECT_EQ(keyed::read_file(picture_), picture_seen);
  EXPECT_EQ(saved.at("image-editor document"), before_.at("image-editor document"));
  for (const char* what : {"quick recording", "presentation project", "presentation video"})
    EXPECT_EQ(saved.at(what), before_.at(what)) << what;
  EXPECT_NE(saved.at("montage project.json"), before_.at("montage project.json"));

  const RestartedProgram end_b{install_ / "restarted.pid"};
  expect_next_build_settled(install_, carried_);
  if (HasFatalFailure()) return;

  // Build "b" runs with every file as the preparation saved it, and opens
  // each: the montage at its saved revision, the picture offered back.
  window_ = open_settings(d_, install_ / "vexlo");
  EXPECT_FALSE(window_.empty()) << "build b's settings window never showed";
  shot("k6-next-build");
  const Digests after = digests();
  std::cout << "in build b:\n" << table(after);
  EXPECT_EQ(after, saved);
  const json opened = json::parse(docs::devtool_call("nle_open_project", json{{"projectPath", docs::film().string()}}.dump()),
                                  nullptr, false);
  ASSERT_TRUE(opened.is_object()) << opened.dump();
  EXPECT_EQ(opened["document"]["revision"], revision_before_ + 1) << opened.dump();
  const std::string loaded =
      run(build_dir() + "/vexlo-presentation load " + quote(presentation_.string()) + " 2>&1; echo rc=$?");
  EXPECT_NE(loaded.find("rc=0"), std::string::npos) << loaded;
  const json offered = json::parse(docs::devtool_call("recover_latest_editor_v2_project", "{}"), nullptr, false);
  ASSERT_TRUE(offered.is_object()) << offered.dump();
  EXPECT_EQ(offered.value("contents", ""), picture_seen);
  XCloseDisplay(d_);
  d_ = nullptr;
}

}  // namespace
}  // namespace vexlo::test
