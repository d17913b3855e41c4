// The timeline editor in the real program, driven with xdotool as a user
// would. In a saved montage: a ten-second 1080p recording with a tone and a
// large frame counter imported through the toolkit's chooser, the range from
// 2 s to 4 s marked with I and O and taken out with Delete, a caption typed
// as "Hello Vexlo" and timed from 1 s to 3 s (the paused preview shows it
// where the export puts it), the montage exported through
// the dialog's defaults through the program's own compositor: an 8 s 1080p
// H.264 and AAC file whose frame at two seconds carries the caption where
// the page painted it and whose frame at three seconds shows the
// recording's five (the counter reads 150).
//
// In a blank montage the same cut, exported from its private package before
// the program is killed. The next start on the same project finds the
// recording offline (the private package approves no media), relinks it
// through the bin's button and the toolkit's chooser, previews it again,
// splits at one second (thirty presses of → from the start) and undoes and
// redoes that split. The project, read back from its package by the
// program's own open command, holds every edit. The preview shows the
// recording's own pictures: at one second the frame counter burnt into the
// recording reads 30 in the window, as the OCR engine sees it. The transport
// keys are read off that counter too: Home, Space and L play, K stops, J runs
// backwards. The program is killed again; nothing was ever saved by hand.
//
// In a saved montage, beside the caption editing: Ctrl+S writes the project
// file; an edit made after it survives closing the window and the agent
// moving the window to another project and back.
//
// The page is never waited for by the clock: every edit is one line of the
// package's recovery journal, and the test counts the lines.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path recovery_root() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "nle-recovery"; }

// The one private recovery package a blank montage made.
std::optional<fs::path> package() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(recovery_root(), ec))
    if (entry.path().extension() == ".vexlo") return entry.path();
  return std::nullopt;
}

// The revision the package's saved project file holds (-1 without one).
long saved_revision(const fs::path& package) {
  std::ifstream in(package / "project.json");
  const json doc = json::parse(in, nullptr, false);
  return doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : -1;
}

// Presses of → moving the playhead `n` frames on.
std::string frames(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "Right ";
  return keys;
}

// The text on the frame of a video file at `seconds`, or on the band of
// its rows from `top` to `bottom` alone.
std::string frame_text(const fs::path& video, int seconds, int top = 0, int bottom = 0) {
  const std::string band = bottom > top ? "-band" + std::to_string(top) : "";
  const fs::path frame = tmp() / (video.stem().string() + "-" + std::to_string(seconds) + "s" + band + ".png");
  const std::string crop =
      bottom > top ? " -vf crop=iw:" + std::to_string(bottom - top) + ":0:" + std::to_string(top) : "";
  run("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i '" + video.string() + "'" + crop +
      " -frames:v 1 '" + frame.string() + "'");
  return image_text(frame);
}

// The montage cut from 2 s to 4 s, as exported: H.264 1920x1080 and AAC,
// 8 s to within a frame, and three seconds in is five into the recording.
void expect_cut_export(const fs::path& out) {
  const std::string probe =
      run("ffprobe -v error -show_entries stream=codec_name,width,height:format=duration -of compact '" +
          out.string() + "'");
  EXPECT_NE(probe.find("codec_name=h264|width=1920|height=1080"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  const std::size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_NEAR(std::stod(probe.substr(at + 9)), 8.0, 1.0 / 30) << probe;
  const std::string seen = frame_text(out, 3);
  EXPECT_NE(("\n" + seen).find("\n150\n"), std::string::npos) << seen;
}

class EditorPage : public EditorWindowTest {
 protected:
  EditorPage() : EditorWindowTest("editor-page") {}
  void SetUp() override {
    EditorWindowTest::SetUp();
    recording_ = tmp() / "rec.mp4";
    make_counter_recording(recording_);
    ASSERT_TRUE(fs::exists(recording_));
  }

  ::Window window_labelled(const std::string& label) {
    return static_cast<::Window>(
        std::strtoul(run("xdotool search --onlyvisible --classname '^" + label + "$' | head -1").c_str(), nullptr, 10));
  }

  // No window manager here hands a window the keyboard; click into the media
  // bin's empty space, which hands the web view the keys and edits nothing.
  void focus_editor() {
    xdo("windowfocus " + std::to_string(editor_));
    click(100, 600);
  }

  // The text the OCR engine reads in the editor window as shown now.
  std::string window_text(const std::string& name) { return region_text(0, 0, 0, 0, name); }

  // Whether the OCR engine reads `word` as a whole line of the window.
  bool window_shows(const std::string& word, const std::string& name) {
    return screen_text().until(
        [&] {
          std::istringstream lines(window_text(name));
          for (std::string line; std::getline(lines, line);)
            if (line == word) return true;
          return false;
        },
        30s);
  }

  // The text the OCR engine reads in the preview's canvas alone, or in the
  // band of it from `top` to `bottom` (fractions of its height).
  std::string preview_text(const std::string& name, double top = 0, double bottom = 1) {
    // The canvas of a 1440×900 window: 1920×1080 fitted into its stage.
    constexpr int x0 = 305, y0 = 57, w = 790, h = 444;
    const int from = static_cast<int>(top * h), to = static_cast<int>(bottom * h);
    return region_text(x0, y0 + from, w, to - from, name);
  }

  // The frame counter the preview shows now, as the OCR engine reads the
  // preview's canvas alone; -1 when it reads no number there.
  int preview_number(const std::string& name) {
    std::istringstream lines(preview_text(name));
    for (std::string line; std::getline(lines, line);) {
      line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
      // A lone zero in the counter's bold face may come back as the letter.
      if (line == "O" || line == "o") line = "0";
      if (!line.empty() && line.size() < 6 && std::all_of(line.begin(), line.end(), ::isdigit)) return std::stoi(line);
    }
    return -1;
  }

  // The counter once the preview holds still: two readings in a row agree,
  // the OCR engine's time apart (which playback would move on by; a reading
  // of unchanged pixels takes none).
  int settled_number(const std::string& name) {
    int last = preview_number(name);
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(screen_text().engine_time());
      const int now = preview_number(name);
      if (now >= 0 && now == last) return now;
      last = now;
    }
    return -1;
  }

  // Asks the editor window to close as a window manager would.
  void close_window() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = editor_;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, editor_, False, NoEventMask, &e);
    XFlush(d_);
  }

  unsigned long pixel(int x, int y) {
    XImage* image = XGetImage(d_, editor_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }

  // The timeline shows the montage's clips: a point inside the first video
  // clip differs from the empty lane beyond the montage's end.
  bool clips_shown() {
    return wait_for([&] { return pixel(300, 650) != pixel(1100, 650); }, 60s);
  }

  // Presses `keys` until the journal has `lines` lines. Keys pressed before
  // the page has opened its project do nothing, so they are pressed again,
  // but only once the page has had ample time: on a loaded machine it may
  // take half a minute to work through a run of frame steps, and keys
  // pressed again while it still works would make the edit twice.
  bool keys_until(const fs::path& p, const std::string& keys, int lines) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      focus_editor();
      key(keys);
      if (wait_for([&] { return journal_lines(p) >= lines; }, 120s)) return journal_lines(p) == lines;
      std::fprintf(stderr, "no journal line %d from the keys yet; pressing them again\n", lines);
    }
    return false;
  }

  // The recording imported through the bin's button and the toolkit's
  // chooser: the montage's first edit.
  ::testing::AssertionResult import_recording(const fs::path& p) {
    if (!answer_chooser([&] { click(189, 67); }, recording_))
      return ::testing::AssertionFailure() << "the media chooser never took the file";
    if (!wait_for([&] { return journal_lines(p) == 1; }, 30s))
      return ::testing::AssertionFailure() << "the import was not journalled";
    return ::testing::AssertionSuccess();
  }

  // I at 2 s, O at 4 s (sixty frames each from the start), Delete: one
  // edit, the journal's line `lines`.
  ::testing::AssertionResult cut_two_to_four(const fs::path& p, int lines) {
    if (!keys_until(p, "Home " + frames(60) + "i " + frames(60) + "o Delete", lines))
      return ::testing::AssertionFailure() << "the range was not taken out";
    return ::testing::AssertionSuccess();
  }

  // From the start, the captions tab and "Add caption": a two-second cue
  // whose text is selected for typing. Leaving a field saves it, and the
  // keyboard stays in the list: Shift+Tab walks back to the end and start.
  // Typed as "Hello Vexlo" from 1 s to 3 s, it is four edits.
  ::testing::AssertionResult add_caption(const fs::path& p) {
    const int before = journal_lines(p);
    focus_editor();
    key("Home");
    // The button is clicked again only once a click has had ample time, as
    // a second click would add a second cue.
    for (int attempt = 0; attempt < 3 && journal_lines(p) == before; ++attempt) {
      click(1268, 66);
      click(1352, 107);
      wait_for([&] { return journal_lines(p) > before; }, 60s);
    }
    int lines = before + 1;
    if (journal_lines(p) != lines) return ::testing::AssertionFailure() << "the new caption was not journalled";
    const std::pair<std::string, std::string> typed_fields[] = {
        {"Hello Vexlo", "shift+Tab"}, {"3", "shift+Tab"}, {"1", "Tab"}};
    for (const auto& [typed, leave] : typed_fields) {
      if (lines > before + 1) key("ctrl+a");
      xdo("type --delay 30 '" + typed + "'");
      key(leave);
      ++lines;
      if (!wait_for([&] { return journal_lines(p) == lines; }, 30s))
        return ::testing::AssertionFailure() << "not journalled: " << typed;
    }
    return ::testing::AssertionSuccess();
  }

  // Ctrl+S until the package's project file holds `revision` and its
  // journal is empty (the save writes the file first, empties it after).
  ::testing::AssertionResult save_with_ctrl_s(const fs::path& p, long revision) {
    auto saved = [&] { return saved_revision(p) == revision && journal_lines(p) == 0; };
    for (int attempt = 0; attempt < 5 && !saved(); ++attempt) {
      focus_editor();
      key("ctrl+s");
      wait_for(saved, 10s);
    }
    if (saved()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Ctrl+S did not save: the project file holds revision "
                                         << saved_revision(p) << ", the journal " << journal_lines(p) << " lines";
  }

  // The export dialog with its default choices: its destination through the
  // toolkit's save chooser, then Export; the file appears only once it is
  // whole.
  ::testing::AssertionResult export_to(const fs::path& out) {
    if (!answer_chooser(
            [&] {
              click(1394, 22);
              std::this_thread::sleep_for(500ms);
              click(849, 519);
            },
            out))
      return ::testing::AssertionFailure() << "the export chooser never took the file";
    click(896, 592);
    // The program encodes the file itself, several times slower in a
    // sanitizer build.
    if (!wait_for([&] { return fs::exists(out); }, 240s))
      return ::testing::AssertionFailure() << "the export never finished";
    return ::testing::AssertionSuccess();
  }

  // Whether the OCR engine reads `phrase` in the window, its lines joined
  // (the dialog wraps its long lines where it likes). The engine may read
  // a space after a colon as none, so spaces are left out of the match.
  bool window_says(const std::string& phrase, const std::string& name, std::string& seen) {
    const auto squeezed = [](std::string text) {
      std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
      return text;
    };
    return screen_text().until(
        [&] {
          seen = window_text(name);
          std::replace(seen.begin(), seen.end(), '\n', ' ');
          return squeezed(seen).find(squeezed(phrase)) != std::string::npos;
        },
        30s);
  }

  // The dialog after an export: closed and opened again it shows its
  // choices, not the last run's end; Export to the same file asks first,
  // and keeping the file starts nothing.
  void reopen_clean_and_ask_before_replacing(const fs::path& out) {
    key("Escape");
    std::this_thread::sleep_for(1s);
    click(1394, 22);
    std::this_thread::sleep_for(2s);
    const std::string reopened = shot("export-reopened");
    for (const char* ended : {"100 %", "100%", "Done:"}) EXPECT_EQ(reopened.find(ended), std::string::npos) << reopened;
    const auto written = fs::last_write_time(out);
    click(896, 592);
    std::string seen;
    EXPECT_TRUE(window_says("already exists. Replace it?", "export-replace", seen)) << seen;
    keep_png("export-replace");
    key("Escape");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(fs::last_write_time(out), written) << "the file was replaced without a yes";
    EXPECT_EQ(shot("export-kept").find("Running:"), std::string::npos) << "an export started without a yes";
    key("Escape");
  }

  // After a restart the export chooser opens in the folder of the last
  // export: a bare file name typed into it lands there.
  void chooser_starts_where_the_export_went(const fs::path& folder) {
    ASSERT_TRUE(answer_chooser(
        [&] {
          click(1394, 22);
          std::this_thread::sleep_for(500ms);
          click(849, 519);
        },
        "again.mp4"))
        << "the export chooser never took the file";
    const fs::path memory = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "export-chooser.json";
    const json chosen = json::parse(read_text(memory), nullptr, false);
    ASSERT_TRUE(chosen.is_object()) << read_text(memory);
    EXPECT_EQ(fs::path(chosen.value("lastDestination", "")), folder / "again.mp4");
    std::string seen;
    EXPECT_TRUE(window_says((folder / "again.mp4").filename().string(), "export-again", seen)) << seen;
    key("Escape");
  }

  fs::path recording_;
};

// The backend the last export job reported as it ended, from the export
// diagnostics logs of the program's data folder (other editor jobs keep
// theirs there too); empty when there is none.
std::string last_export_backend() {
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "logs" / "exports";
  std::error_code ec;
  std::string latest, backend;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const json record = json::parse(line, nullptr, false);
      if (record.is_discarded() || record.value("event", "") != "job-state") continue;
      const json& job = record["data"]["job"];
      const std::string at = record.value("timeUtc", "");
      if (job.value("kind", "") == "export" && job.value("phase", "") == "completed" && at >= latest) {
        latest = at;
        backend = job.value("backend", "");
      }
    }
  }
  return backend;
}

// (timelineStartUs, durationUs, sourceStartUs) of a track's clips.
std::vector<std::array<std::int64_t, 3>> spans(const json& doc, const std::string& kind) {
  std::vector<std::array<std::int64_t, 3>> out;
  const json& seq = doc["sequences"][doc["activeSequenceId"].get<std::string>()];
  for (const auto& id : seq["trackIds"]) {
    const json& track = doc["tracks"][id.get<std::string>()];
    if (track["kind"] != kind) continue;
    for (const auto& c : track["clips"])
      out.push_back({c["timelineStartUs"].get<std::int64_t>(), c["durationUs"].get<std::int64_t>(),
                     c["sourceStartUs"].get<std::int64_t>()});
  }
  return out;
}

TEST_F(EditorPage, ImportCutKillRecoverSplitUndoRedo) {
  fs::path p;
  const fs::path out_folder = tmp();
  {
    Program program(tmp() / "first.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    // The start screen's first button: a blank montage, mounted at once in
    // a private recovery package.
    for (int attempt = 0; attempt < 5 && !package(); ++attempt) {
      click(498, 131);
      wait_for([] { return package().has_value(); }, 10s);
    }
    ASSERT_TRUE(package()) << "the blank montage made no recovery package";
    p = *package();
    ASSERT_TRUE(import_recording(p));
    // Thirty frames on from the start the preview shows the recording's
    // frame 30 (moving the playhead is no edit: nothing is journalled).
    focus_editor();
    key("Home " + frames(30));
    EXPECT_TRUE(window_shows("30", "preview")) << "the preview does not show frame 30: " << window_text("preview");
    ASSERT_TRUE(cut_two_to_four(p, 2));

    // A montage never saved exports from its private package as well, with
    // the dialog's defaults through the program's own compositor.
    const fs::path out = tmp() / "out.mp4";
    ASSERT_TRUE(export_to(out));
    expect_cut_export(out);
    EXPECT_TRUE(wait_for([] { return last_export_backend() == "d3d11-surfaces"; }, 30s)) << last_export_backend();
    // The route by its name; the job's own label stays in its record.
    std::string seen;
    EXPECT_TRUE(window_says("Exported with Vaderaziz, the fast route", "compositor-route", seen)) << seen;
    keep_png("export-done");
    EXPECT_EQ(seen.find("d3d11"), std::string::npos) << seen;
    ASSERT_NO_FATAL_FAILURE(reopen_clean_and_ask_before_replacing(out));
    program.kill_hard();
  }
  ASSERT_EQ(journal_lines(p), 2);
  // The offline recording's Relink button in the media bin (on the row's
  // second line, under the name).
  constexpr int relink_x = 40, relink_y = 128;

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  {
    Program program(tmp() / "second.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window did not come back";
    ASSERT_TRUE(clips_shown()) << "the recovered montage is not on the timeline";
    ASSERT_NO_FATAL_FAILURE(chooser_starts_where_the_export_went(out_folder));
    // The private package holds no media approval, so the recording comes
    // back offline; the bin's Relink button points it at the file again.
    ASSERT_TRUE(answer_chooser([&] { click(relink_x, relink_y); }, recording_)) << "the relink chooser never took the file";
    ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 3; }, 30s)) << "the relink was not journalled";
    focus_editor();
    key("Home " + frames(30));
    EXPECT_TRUE(window_shows("30", "relinked")) << "the relinked recording is not previewed: " << window_text("relinked");
    ASSERT_TRUE(keys_until(p, "Home " + frames(30) + "s", 4)) << "the split was not journalled";
    ASSERT_TRUE(keys_until(p, "ctrl+z", 5)) << "the undo was not journalled";
    ASSERT_TRUE(keys_until(p, "ctrl+y", 6)) << "the redo was not journalled";

    // End and one frame back: the recording's last frame, whose start lies
    // a fraction of a microsecond past its time in whole microseconds.
    focus_editor();
    key("End Left");
    EXPECT_TRUE(screen_text().until([&] { return preview_number("last") == 299; }, 30s)) << preview_number("last");
    // Home: the recording's first frame.
    key("Home");
    EXPECT_TRUE(screen_text().until([&] { return preview_number("home") == 0; }, 30s)) << preview_number("home");
    // Space plays from the start, L plays on, J runs back, each held for a
    // second and stopped with K: the counter moves that way, then holds.
    auto hold = [&](const std::string& start) {
      key(start);
      std::this_thread::sleep_for(1s);
      key("k");
    };
    hold("space");
    const int stopped = settled_number("stopped");
    EXPECT_GT(stopped, 0) << "Space did not play";
    EXPECT_LT(stopped, 239) << "K did not stop the playback";
    hold("l");
    const int ahead = settled_number("ahead");
    EXPECT_GT(ahead, stopped) << "L did not play";
    EXPECT_LT(ahead, 299) << "K did not stop the playback";
    hold("j");
    const int back = settled_number("back");
    EXPECT_GE(back, 0);
    EXPECT_LT(back, ahead) << "J did not run backwards";
    // A crash again: the split, its undo and its redo were never saved.
    program.kill_hard();
  }
  unsetenv("VEXLO_NLE_PROJECT");

  const std::string reply = run(std::string(std::getenv("VEXLO_BUILD_DIR")) +
                                "/vexlo-devtool call nle_open_project '{\"projectPath\":\"" + p.string() + "\"}'");
  const json opened = json::parse(reply, nullptr, false);
  ASSERT_TRUE(opened.is_object() && opened["document"].is_object()) << reply;
  const json& doc = opened["document"];
  EXPECT_EQ(doc["revision"], 6);
  // The one recording, back online: relinked, not imported a second time.
  ASSERT_EQ(doc["assets"].size(), 1u) << doc["assets"].dump();
  for (const auto& [id, asset] : doc["assets"].items()) EXPECT_EQ(asset["offline"], false) << id;
  const std::vector<std::array<std::int64_t, 3>> want{
      {0, 1'000'000, 0}, {1'000'000, 1'000'000, 1'000'000}, {2'000'000, 6'000'000, 4'000'000}};
  EXPECT_EQ(spans(doc, "video"), want);
  EXPECT_EQ(spans(doc, "audio"), want);
  EXPECT_EQ(doc["sequences"][doc["activeSequenceId"].get<std::string>()]["durationUs"], 8'000'000);
}

// The caption documents the montage's caption assets point at.
std::vector<fs::path> caption_documents(const fs::path& package) {
  const json opened = json::parse(devtool("nle_open_project", json{{"projectPath", package.string()}}.dump()), nullptr, false);
  std::vector<fs::path> out;
  if (!opened.is_object() || !opened["document"].is_object()) return out;
  for (const auto& [id, asset] : opened["document"]["assets"].items())
    if (asset["kind"] == "caption") out.push_back(asset["location"]["path"].get<std::string>());
  return out;
}

// An empty montage saved as a package of its own at `p`.
::testing::AssertionResult create_saved_montage(const fs::path& p) {
  const std::string reply = devtool("nle_create_project", std::string(R"({"projectPath":")") + p.string() +
                                                              R"(","document":)" + kEmptyMontage + "}");
  if (reply.find("\"projectPath\"") != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the montage was not created: " << reply;
}

// In a saved montage, driven as a user would from the import to the
// export: the recording cut from 2 s to 4 s and captioned from 1 s to 3 s.
// The paused preview at two seconds shows the caption as the export draws
// it; the exported file is the cut montage, and its frame at two seconds
// (the recording's four) carries the caption burnt in.
TEST_F(EditorPage, SavedMontageImportCutCaptionExport) {
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_saved_montage(p));
  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "cut-caption.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(import_recording(p));
  ASSERT_TRUE(cut_two_to_four(p, 2));
  ASSERT_TRUE(add_caption(p));
  ASSERT_EQ(journal_lines(p), 6);

  // Paused at two seconds, inside the caption, the preview is the export's
  // own picture: the caption's words in the same band of the picture as in
  // the file (above the bottom 8 %), nowhere above it, and no mark of a
  // simplified preview.
  focus_editor();
  key("Home " + frames(60));
  std::string caption;
  EXPECT_TRUE(screen_text().until(
      [&] {
        caption = preview_text("preview-caption-band", 0.8, 0.95);
        std::replace(caption.begin(), caption.end(), '\n', ' ');
        return caption.find("Hello Vexlo") != std::string::npos;
      },
      60s))
      << caption;
  keep_png("caption-preview");
  const std::string above = preview_text("preview-above-caption", 0, 0.8);
  EXPECT_EQ(above.find("Hello"), std::string::npos) << above;
  const std::string shown = window_text("caption-preview-window");
  EXPECT_EQ(shown.find("Simplified"), std::string::npos) << shown;

  // The page paints the caption for the program's own compositor, which the
  // dialog's default route takes: the words lie where the page put them, in
  // the band above the bottom 8 % of the frame (a 48 px line on its card),
  // and nowhere above it.
  const fs::path out = tmp() / "cut-captioned.mp4";
  ASSERT_TRUE(export_to(out));
  expect_cut_export(out);
  // The engine may read the two words of the one line as lines of their own.
  std::string band = frame_text(out, 2, 900, 1000);
  std::replace(band.begin(), band.end(), '\n', ' ');
  EXPECT_NE(band.find("Hello Vexlo"), std::string::npos) << band;
  const std::string above_in_file = frame_text(out, 2, 0, 900);
  EXPECT_EQ(above_in_file.find("Hello"), std::string::npos) << above_in_file;
  EXPECT_TRUE(wait_for([] { return last_export_backend() == "d3d11-surfaces"; }, 30s)) << last_export_backend();
  std::string said;
  EXPECT_TRUE(window_says("Exported with Vaderaziz, the fast route", "caption-route", said)) << said;
  keep_png("caption-route");
  EXPECT_EQ(said.find("processor route"), std::string::npos) << said;
}

// A saved montage: the recording's sound drawn as a waveform in its audio
// clip once the program has analysed it; a caption added from the captions
// panel, typed as "Hello Vexlo" and timed from 1 s to 3 s with the keyboard
// is written as a new caption document at each change, and an undo points
// the montage back at the document before the last change, left as it was.
// Ctrl+S writes the project file and empties the journal; the redo after it,
// never saved by hand, is saved when the window is closed and the agent
// moves it to another project, and is there when it moves back.
TEST_F(EditorPage, SavedMontageWaveformCaptionEditingSaveAndNavigation) {
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_saved_montage(p));
  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program program(tmp() / "saved.log");
  unsetenv("VEXLO_AGENT_BRIDGE");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(import_recording(p));
  unsetenv("VEXLO_NLE_PROJECT");

  // The audio clip's middle rows differ from its plain background above
  // them once the waveform is drawn (the tone is a steady band there).
  EXPECT_TRUE(wait_for(
      [&] {
        const unsigned long plain = pixel(600, 692);
        for (int y = 698; y <= 706; ++y)
          if (pixel(600, y) != plain) return true;
        return false;
      },
      60s))
      << "no waveform in the audio clip";

  ASSERT_TRUE(add_caption(p));
  ASSERT_EQ(journal_lines(p), 5);

  const std::vector<fs::path> documents = caption_documents(p);
  ASSERT_EQ(documents.size(), 1u);
  const json typed = json::parse(read_text(documents[0]), nullptr, false);
  ASSERT_TRUE(typed.is_object()) << documents[0];
  ASSERT_EQ(typed["cues"].size(), 1u) << typed.dump();
  EXPECT_EQ(typed["cues"][0]["text"], "Hello Vexlo");
  EXPECT_EQ(typed["cues"][0]["startUs"], 1'000'000);
  EXPECT_EQ(typed["cues"][0]["endUs"], 3'000'000);

  // Undo: the caption asset points at the document of the untyped cue,
  // which the save of the typed text left as it was.
  ASSERT_TRUE(keys_until(p, "ctrl+z", 6)) << "the undo was not journalled";
  const std::vector<fs::path> undone = caption_documents(p);
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_NE(undone[0], documents[0]);
  const json before = json::parse(read_text(undone[0]), nullptr, false);
  EXPECT_EQ(before["cues"][0]["text"], "Hello Vexlo");
  EXPECT_EQ(before["cues"][0]["startUs"], 0);
  EXPECT_EQ(before["cues"][0]["endUs"], 3'000'000);

  // Ctrl+S: the project file holds the revision shown, the journal nothing.
  // The save replaces the project file first and empties the journal after
  // it, so the test waits for both.
  ASSERT_TRUE(save_with_ctrl_s(p, 6));
  ASSERT_TRUE(keys_until(p, "ctrl+y", 1)) << "the redo was not journalled";
  EXPECT_EQ(saved_revision(p), 6);

  // Closing the window only hides it; nothing is asked, nothing is lost.
  close_window();
  ASSERT_TRUE(wait_for([&] { return window_labelled("nle-editor") == 0; }, 15s)) << "the editor window did not close";
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
  ASSERT_TRUE(wait_for([&] { return agent.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true; }, 60s));

  // The agent moves the window to another project: the montage is saved
  // with its last edit before the page leaves it.
  const fs::path other = tmp() / "Other.vexlo";
  std::string other_doc = kEmptyMontage;
  other_doc.replace(other_doc.find("montage-saved"), 13, "montage-other");
  ASSERT_NE(devtool("nle_create_project", json{{"projectPath", other.string()}, {"document", json::parse(other_doc)}}.dump())
                .find("\"projectPath\""),
            std::string::npos);
  const json moved = agent.ask("workspace.open", json{{"projectPath", other.string()}});
  ASSERT_EQ(moved["ok"], true) << moved.dump();
  EXPECT_EQ(moved["result"]["documentId"], "montage-other") << moved.dump();
  EXPECT_EQ(saved_revision(p), 7);
  EXPECT_TRUE(editor_shown()) << "the editor window was not shown again";

  // And back: the montage opens at the revision it had, with the typed cue.
  const json back = agent.ask("workspace.open", json{{"projectPath", p.string()}});
  ASSERT_EQ(back["ok"], true) << back.dump();
  EXPECT_EQ(back["result"]["documentId"], "montage-saved") << back.dump();
  const json state = agent.ask("editor.state", json::object());
  EXPECT_EQ(state["result"]["revision"], 7) << state.dump();
  const std::vector<fs::path> redone = caption_documents(p);
  ASSERT_EQ(redone.size(), 1u);
  EXPECT_EQ(redone[0], documents[0]);
}

// A saved montage under a window manager, driven as a user would: a file
// of random bytes named .mp4 is refused with a plain message and adds
// nothing; the recording imported and cut; its file copied into the
// package with the bin's button; Ctrl+S writes the project file with the
// journal folded into it; the Close button, whose tooltip says so, closes
// the window. Started again on the project, the editor shows the saved
// revision, and the transport's Report button saves a report on the preview.
TEST_F(EditorPage, SavedMontageConsolidateSaveCloseReopen) {
  // The bin's "Copy all media into the project" under its one recording
  // (whose row holds its own "Copy into the project", "Proxy" and, below
  // them, "+"), and the bar's Close beside the start screen's button.
  constexpr int consolidate_x = 120, consolidate_y = 211, close_x = 72, close_y = 22;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_saved_montage(p));
  const fs::path noise = tmp() / "noise.mp4";
  run("head -c 300000 /dev/urandom > '" + noise.string() + "'");
  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  {
    Program program(tmp() / "save-close.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    keep_png("opened");
    // Resting on the Close button shows what it does in a tooltip the page
    // draws: its words are read in the window itself.
    // A page still loading sees no pointer that has stopped, so it moves by
    // a pixel until the page has drawn the tip.
    int nudge = 0;
    EXPECT_TRUE(wait_for(
        [&] {
          xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(close_x + nudge++ % 2) + " " +
              std::to_string(close_y));
          std::this_thread::sleep_for(1500ms);
          // The recogniser has read the page's tip as "the edlitor".
          return window_text("tooltip").find("and close the ed") != std::string::npos;
        },
        60s))
        << window_text("tooltip");
    keep_png("tooltip");
    xdo("mousemove --window " + std::to_string(editor_) + " 700 850");
    // The random bytes: the page tells the user, and the montage stays empty.
    ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, noise)) << "the media chooser never took the noise";
    // The recogniser reads the name's curly quotes into the letters around
    // them ("The fl noise.m cannot"): the name's stem and the sentence's
    // words are what it keeps.
    EXPECT_TRUE(screen_text().until(
        [&] {
          std::string said = window_text("refused");
          std::erase_if(said, [](unsigned char c) { return std::isspace(c) != 0; });
          return said.find("noise") != std::string::npos && said.find("cannotbe") != std::string::npos;
        },
        30s))
        << window_text("refused");
    keep_png("refused");
    EXPECT_EQ(journal_lines(p), 0) << "the noise was added";
    ASSERT_TRUE(import_recording(p));
    ASSERT_TRUE(cut_two_to_four(p, 2));

    // The bin's button copies the recording into the package: one edit.
    for (int attempt = 0; attempt < 3 && journal_lines(p) == 2; ++attempt) {
      click(consolidate_x, consolidate_y);
      wait_for([&] { return journal_lines(p) == 3; }, 60s);
    }
    keep_png("consolidated");
    ASSERT_EQ(journal_lines(p), 3) << "the copy into the package was not journalled";

    // Ctrl+S: the project file holds the revision shown, the journal is
    // folded into it (a checkpoint of that revision, the journal emptied).
    ASSERT_TRUE(save_with_ctrl_s(p, 3));
    EXPECT_TRUE(fs::exists(p / "recovery" / "checkpoints" / "00000000000000000003.json"));
    keep_png("saved");

    // The bar's Close button: the window is gone, the program runs on.
    click(close_x, close_y);
    EXPECT_TRUE(wait_for([&] { return window_labelled("nle-editor") == 0; }, 30s)) << "Close did not close the window";
    EXPECT_FALSE(program.wait_exit(0ms).has_value()) << "closing the editor ended the program";
  }

  const json written = json::parse(read_text(p / "project.json"), nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written["revision"], 3);
  const std::vector<std::array<std::int64_t, 3>> cut{{0, 2'000'000, 0}, {2'000'000, 6'000'000, 4'000'000}};
  EXPECT_EQ(spans(written, "video"), cut);
  ASSERT_EQ(written["assets"].size(), 1u);
  for (const auto& [id, asset] : written["assets"].items()) {
    EXPECT_EQ(asset["location"]["ownership"], "owned") << id;
    const fs::path copy = asset["location"]["path"].get<std::string>();
    EXPECT_EQ(fs::canonical(copy.parent_path()), fs::canonical(p / "media" / "owned"));
    EXPECT_EQ(fs::file_size(copy), fs::file_size(recording_));
  }

  // Started again on the project: the saved revision, its cut montage shown
  // from the copy inside the package.
  fs::remove(fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "agent-bridge" / "session.json");
  Program program(tmp() / "reopen.log");
  unsetenv("VEXLO_NLE_PROJECT");
  unsetenv("VEXLO_AGENT_BRIDGE");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window did not come back";
  ASSERT_TRUE(clips_shown()) << "the saved montage is not on the timeline";
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
  json state;
  EXPECT_TRUE(wait_for(
      [&] {
        state = agent.ask("editor.state", json::object());
        return state["result"]["revision"] == 3;
      },
      60s))
      << state.dump();
  focus_editor();
  key("Home " + frames(30));
  EXPECT_TRUE(window_shows("30", "reopened")) << "the copy is not previewed: " << window_text("reopened");
  keep_png("reopened");

  // The transport's Report button leaves a report on the preview among the
  // program's logs, naming the revision shown.
  const auto report = [] {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(std::getenv("XDG_DATA_HOME"), ec))
      if (e.path().parent_path().filename() == "preview" && e.path().filename().string().starts_with("vexlo-preview-"))
        return std::optional<fs::path>(e.path());
    return std::optional<fs::path>();
  };
  // The transport's Report button, after the clock under the preview,
  // found by its text: the clock's width moves it.
  for (int attempt = 0; attempt < 3 && !report(); ++attempt) {
    click_text("Report", "report button");
    wait_for([&] { return report().has_value(); }, 20s);
  }
  keep_png("report");
  ASSERT_TRUE(report()) << "no preview report was saved";
  const json written_report = json::parse(read_text(*report()), nullptr, false);
  EXPECT_EQ(written_report["version"], 1) << written_report.dump();
  EXPECT_EQ(written_report["revision"], 3) << written_report.dump();
  EXPECT_EQ(written_report["documentId"], "montage-saved") << written_report.dump();
}

}  // namespace
}  // namespace vexlo::test
