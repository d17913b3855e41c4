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
#include "../core/announcing_child.h"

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

class CaptionModelsPage : public ::testing::Test {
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

  // The toolkit names the chooser after the program's file.
  ::Window chooser() {
    return viewable_window_named(d_, DefaultRootWindow(d_), fs::path(VEXLO_CAPTION_KEYED_PROGRAM).filename().string(), 200);
  }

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
    const fs::path folder = build_dir() / "test-shots" / "caption-models";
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

TEST_F(CaptionModelsPage, DownloadWithProgressThenCaptionsFromSpeech) {
  // The Captions tab, the tiny model's Download and "Captions from speech"
  // in the 1440×900 window.
  constexpr int tab_x = 1298, tab_y = 66;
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
  ASSERT_NE(devtool("nle_create_project", std::string(R"({"projectPath":")") + p.string() +
                                              R"(","document":)" + kEmptyMontage + "}")
                .find("\"projectPath\""),
            std::string::npos);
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
      shot(name + "-tab");
      click(download_x, download_y);
      wait_for([&] { return fs::exists(work / "half-sent"); }, 20s);
    }
    return fs::exists(work / "half-sent");
  };
  ASSERT_TRUE(download_to_half("first")) << "the download never asked the server";
  std::string seen;
  EXPECT_TRUE(window_says("Downloading 50%", "downloading", seen)) << seen;
  click(cancel_x, cancel_y);
  EXPECT_TRUE(window_says("The download was cancelled", "cancelled", seen)) << seen;
  EXPECT_FALSE(fs::exists(model));

  ASSERT_TRUE(download_to_half("second")) << "the second download never asked the server";
  EXPECT_TRUE(window_says("Downloading 50%", "downloading-again", seen)) << seen;
  EXPECT_FALSE(fs::exists(model));
  std::ofstream(work / "release").put('\n');
  ASSERT_TRUE(wait_for([&] { return fs::exists(model); }, 60s)) << "the model was not kept";
  EXPECT_EQ(read_text(model), read_text(VEXLO_CAPTION_KEYED_MODEL));
  EXPECT_TRUE(window_says("downloaded", "downloaded", seen)) << seen;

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
