// The Captions panel's speech models and captions from speech in the keyed
// caption test build, under a window manager and driven with xdotool as a
// user would. In a saved montage with spoken English (espeak-ng) imported
// through the toolkit's chooser: the tiny model's Download shows its
// progress while the test's loopback HTTPS server holds the second half
// back; Cancel there keeps nothing, and downloaded again the model is there
// once the server lets it go; "Captions from
// speech" then makes captions with it (the test model's decoder says
// "hello" whatever it hears), adopts them and plays them on a caption track.
// Nothing is waited for by the clock: the test reads the server's marks,
// the model folder, the package's journal and the window's text.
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
#include "../app/editor_window.h"
#include "../core/announcing_child.h"

namespace vexlo::test {
namespace {

using nlohmann::json;


class CaptionModelsPage : public EditorWindowTest {
 protected:
  CaptionModelsPage() : EditorWindowTest("caption-models", fs::path(VEXLO_CAPTION_KEYED_PROGRAM).filename().string()) {}

  // Whether the side panel right of the player, where the Captions tab
  // shows its models and their downloads, comes to show `phrase` within a
  // minute; `seen` is the last text read, its lines joined by spaces. A
  // fifth of the window's pixels, which the OCR engine reads in less than
  // half the time of the whole window's.
  bool panel_says(const std::string& phrase, std::string& seen) {
    return comes_to_say([&] { return region_text(1160, 44, 1440 - 1160, 900 - 44, "panel"); }, phrase, seen);
  }
};

TEST_F(CaptionModelsPage, DownloadWithProgressThenCaptionsFromSpeech) {
  // The Captions tab, the tiny model's Download and "Captions from speech"
  // in the 1440×900 window.
  constexpr int tab_x = 1268, tab_y = 66;
  constexpr int download_x = 1386, download_y = 215;
  constexpr int generate_x = 1299, generate_y = 434;
  constexpr int cancel_x = 1387, cancel_y = 246;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";

  const fs::path work = tmp() / "server";
  fs::create_directories(work);
  vexlo::testing::AnnouncingChild server({"python3",
                                          std::string(std::getenv("VEXLO_SOURCE_DIR")) +
                                              "/tests/nle_captions/caption_keyed_server.py",
                                          std::to_string(VEXLO_CAPTION_KEYED_PORT), VEXLO_CAPTION_KEYED_MODEL,
                                          VEXLO_CAPTION_KEYED_TLS, work.string()});
  ASSERT_EQ(server.line(), "listening");

  const fs::path p = tmp() / "Talk.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path raw = tmp() / "raw.wav", spoken = tmp() / "spoken.wav";
  run("espeak-ng -w '" + raw.string() + "' 'Hello world. This is a test of captions.'");
  run("ffmpeg -nostdin -v error -y -i '" + raw.string() + "' -af apad -t 6 -ar 16000 -ac 1 -c:a pcm_s16le '" +
      spoken.string() + "'");
  ASSERT_TRUE(fs::exists(spoken));

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log", VEXLO_CAPTION_KEYED_PROGRAM);
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, spoken)) << "the media chooser never took the speech: " << shot("no-chooser") << "\n"
      << read_text(tmp() / "program.log").substr(0, 6000);
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  // Download: the bar stands at half while the server holds the rest back.
  // Cancelled there, the model is not kept; downloaded again, it is.
  const fs::path model = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "models" / "whisper" / "ggml-tiny.bin";
  const auto download_to_half = [&](const std::string& name) {
    fs::remove(work / "half-sent");
    for (int attempt = 0; attempt < 3 && !fs::exists(work / "half-sent"); ++attempt) {
      click(tab_x, tab_y);
      std::this_thread::sleep_for(500ms);
      keep_png(name + "-tab");
      click(download_x, download_y);
      wait_for([&] { return fs::exists(work / "half-sent"); }, 20s);
    }
    return fs::exists(work / "half-sent");
  };
  ASSERT_TRUE(download_to_half("first")) << "the download never asked the server";
  std::string seen;
  EXPECT_TRUE(panel_says("Downloading 50%", seen)) << seen;
  // Held past the panel's once-a-second look at the job, which must not
  // take the button away from under the press.
  held_click(cancel_x, cancel_y, 1.5);
  EXPECT_TRUE(panel_says("The download was cancelled", seen)) << seen;
  EXPECT_FALSE(fs::exists(model));

  ASSERT_TRUE(download_to_half("second")) << "the second download never asked the server";
  EXPECT_TRUE(panel_says("Downloading 50%", seen)) << seen;
  EXPECT_FALSE(fs::exists(model));
  std::ofstream(work / "release").put('\n');
  ASSERT_TRUE(wait_for([&] { return fs::exists(model); }, 60s)) << "the model was not kept";
  EXPECT_EQ(read_text(model), read_text(VEXLO_CAPTION_KEYED_MODEL));
  EXPECT_TRUE(panel_says("downloaded", seen)) << seen;

  // Captions from speech: one edit, a caption track playing the adopted file.
  for (int attempt = 0; attempt < 3 && journal_lines(p) == 1; ++attempt) {
    click(generate_x, generate_y);
    wait_for([&] { return journal_lines(p) == 2; }, 180s);
  }
  ASSERT_EQ(journal_lines(p), 2) << "no captions were adopted: " << shot("not-generated");
  // The panel lists the adopted cues; the timeline's caption clip is labelled so.
  EXPECT_TRUE(window_says("hello", "generated", seen)) << seen;
  const json opened = json::parse(devtool("nle_open_project", json{{"projectPath", p.string()}}.dump()), nullptr, false);
  ASSERT_TRUE(opened.is_object()) << opened.dump();
  std::vector<std::string> captions;
  for (const auto& [id, asset] : opened["document"]["assets"].items())
    if (asset["kind"] == "caption") captions.push_back(asset["location"]["path"].get<std::string>());
  ASSERT_EQ(captions.size(), 1u) << opened.dump();
  EXPECT_EQ(fs::canonical(fs::path(captions[0]).parent_path()), fs::canonical(p / "media" / "owned"));
  const json cues = json::parse(read_text(captions[0]), nullptr, false);
  ASSERT_TRUE(cues.is_object() && cues["cues"].is_array() && !cues["cues"].empty()) << read_text(captions[0]);
  EXPECT_NE(read_text(captions[0]).find("hello"), std::string::npos) << read_text(captions[0]);
  bool on_track = false;
  for (const auto& [id, track] : opened["document"]["tracks"].items())
    if (track["kind"] == "caption" && !track["clips"].empty()) on_track = true;
  EXPECT_TRUE(on_track) << opened.dump();
}

}  // namespace
}  // namespace vexlo::test
