#pragma once
// The timeline edits tests' run in the real program, whatever document the
// edits start from: the edits made by a person in a first start, which is
// killed hard; a second start (with the agent bridge) that recovers them
// from the journal and saves them with Ctrl+S; the fields the edits leave
// in the saved project file; and its export, made through the export
// dialog and read back as text and pixels. The includer brings the X
// headers, program_fixture.h, x11_fixture.h, empty_montage.h,
// export_frames.h, program_agent.h, agent_timeline_edits.h,
// editor_window.h and editor_timeline_steps.h first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::test {

class EditsRun : public TimelineEditsWindow {
 protected:
  using json = nlohmann::json;
  explicit EditsRun(std::string shots, CounterRecording counter = {})
      : TimelineEditsWindow(std::move(shots), counter) {}

  // `steps` made on the package `p_`, one journal line each, through a
  // hard kill; the document the next start saves, in `doc`.
  void edit_kill_and_save(const Steps& steps, json& doc);
  // The fields the edits leave on the document's tracks `video` (the cut
  // recording) and `muted`; the second clip, at 2×, lasts `second_us`
  // (to `within_us`).
  // `scale_keys`: the zoom's scale keyframes as the edits leave them.
  void check_fields(const json& doc, const std::string& video, const std::string& muted, const json& scale_keys,
                    long second_us, long within_us = 0);
  // The export through its dialog to `out`, a film of `fps` frames a second,
  // and what its frames show; `counted`: the recording is the counter
  // recording, whose frame numbers tell the second clip's speed, at the
  // 1080p size that keeps the text on one line (and legible: at 720 lines
  // the engine reads "Vexlo" as "Vexio").
  void export_and_read(const fs::path& out, int fps, bool counted);

 private:
  void check_pixels(const fs::path& film, int fps);
  // The second start's standard error, which the export's failures quote.
  static fs::path again_log() { return tmp() / "again.log"; }
  std::optional<Program> again_;
};

inline void EditsRun::edit_kill_and_save(const Steps& steps, json& doc) {
  setenv("VEXLO_NLE_PROJECT", p_.c_str(), 1);
  {
    Program program(tmp() / "edits.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    ASSERT_TRUE(edit_in_turn(steps));
    keep_png("edited");
    note("edited; killing the program");
    program.kill_hard();
  }
  // The second start takes the agent too, for the same edits made by it;
  // it is ended with the test.
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  again_.emplace(again_log());
  unsetenv("VEXLO_NLE_PROJECT");
  unsetenv("VEXLO_AGENT_BRIDGE");
  ASSERT_TRUE(editor_shown()) << "the editor window never showed again";
  note("the editor showed again");
  const long revision = journal_lines(p_);
  ASSERT_EQ(revision, static_cast<long>(steps.size()));
  ASSERT_TRUE(wait_for(
      [&] {
        click(kBin);
        key("ctrl+s");
        std::ifstream in(p_ / "project.json");
        doc = json::parse(in, nullptr, false);
        return doc.is_object() && doc["revision"] == revision;
      },
      60s))
      << "Ctrl+S did not save the recovered edits";
  note("the recovered edits saved");
}

inline void EditsRun::check_fields(const json& doc, const std::string& video_track, const std::string& muted,
                                   const json& keys, long second_us, long within_us) {
  const json& video = doc["tracks"][video_track]["clips"];
  ASSERT_EQ(video.size(), 2u);
  const json& background = video[0]["effects"][0];
  EXPECT_EQ(background["kind"], "background");
  EXPECT_EQ(background["parameters"]["backgroundType"], "gradient");
  EXPECT_EQ(background["parameters"]["gradientStart"], "#ff3366");
  EXPECT_EQ(background["parameters"]["padding"], 0.1);
  EXPECT_EQ(background["parameters"]["radius"], 40);
  EXPECT_EQ(background["parameters"]["shadow"], 80);
  EXPECT_EQ(background["parameters"]["borderEnabled"], true);
  const json& zoom = video[0]["effects"][1];
  EXPECT_EQ(zoom["kind"], "zoom");
  EXPECT_EQ(zoom["keyframes"][0]["property"], "scale");
  EXPECT_EQ(zoom["keyframes"][0]["keyframes"], keys);
  EXPECT_EQ(video[0]["transitionOut"]["kind"], "cross-dissolve");
  EXPECT_EQ(video[1]["transitionIn"]["kind"], "cross-dissolve");
  EXPECT_EQ(video[0]["transitionOut"]["durationUs"], 500000);
  // The second clip's speed leaves the transition's length as it was.
  EXPECT_EQ(video[1]["transitionIn"]["durationUs"], 500000);
  EXPECT_EQ(video[1]["speed"], 2);
  EXPECT_NEAR(video[1]["durationUs"].get<double>(), second_us, within_us);
  EXPECT_EQ(doc["tracks"][muted]["muted"], true);
  const json& text = doc["tracks"]["overlay-track-1"]["clips"][0]["effects"][0]["parameters"];
  EXPECT_EQ(text["role"], "textOverlay");
  EXPECT_EQ(text["text"], "Hello Vexlo");
  EXPECT_EQ(text["fontSize"], 120);
  EXPECT_LT(text["y"].get<double>(), 0.3);
  const json& sequence = doc["sequences"][doc["activeSequenceId"].get<std::string>()];
  const json& motion_clip = doc["tracks"][sequence["trackIds"][0].get<std::string>()]["clips"][0];
  EXPECT_EQ(motion_clip["timelineStartUs"], 7500000);
  const json& motion = doc["assets"][motion_clip["assetId"].get<std::string>()]["motion"];
  EXPECT_EQ(motion["templateId"], "title-card");
  EXPECT_EQ(motion["params"], json({{"title", "Second Chapter"}}));
}

// The export draws the text and plays the second clip twice as fast: six
// seconds in is one second into it, two of the recording's, seven seconds
// of the recording (frame 210 at 30 frames a second).
inline void EditsRun::export_and_read(const fs::path& out, int fps, bool counted) {
  // The fast quality, the first in its list: what is read back is the
  // edits, big text and flat colours that any of the qualities keeps, and
  // the slower encoder settings only cost the encode more.
  ASSERT_TRUE(answer_chooser(
      [&] {
        click(kExportBar);
        std::this_thread::sleep_for(500ms);
        click(kExportQuality);
        std::this_thread::sleep_for(1s);
        key("Home"), key("Return");
        std::this_thread::sleep_for(500ms);
        keep_png("export-quality");
        click(kChoose);
      },
      out));
  // The page takes the chosen file when the chooser's answer comes back, a
  // moment after the chooser has gone (seconds on a loaded machine), and
  // until then Start is greyed and a click on it is lost. The export has
  // begun once its scratch folder stands beside the destination (or the
  // film itself does); a press that began nothing is made again, as a
  // person would, a minute later: far longer than the page's start takes,
  // so a press never lands while an earlier one is still starting.
  const auto begun = [&] {
    std::error_code ec;
    if (fs::exists(out, ec)) return true;
    for (fs::directory_iterator it(out.parent_path(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with(".vexlo-export-")) return true;
    return false;
  };
  // Each export job keeps a diagnostics file of its own: Start pressed twice
  // at once, as an impatient person does, must start one export, not two
  // of the same file.
  const fs::path job_logs = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "logs" / "exports";
  const auto export_jobs = [&] {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(job_logs, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  };
  const int jobs_before = export_jobs();
  int presses = 0;
  ASSERT_TRUE(wait_for(
      [&] {
        double_click(kExportGo.x, kExportGo.y);
        ++presses;
        return wait_for(begun, 60s);
      },
      180s))
      << "the export never began\n" << export_report(again_log());
  note("export started at press " + std::to_string(presses));
  // Beside a whole suite's windows and exports on a small machine the
  // export's eleven seconds of 1080p take minutes; the test's own limit is
  // 1500 s.
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 900s)) << "the export never finished\n" << export_report(again_log());
  note("export finished");
  EXPECT_EQ(export_jobs() - jobs_before, 1) << "a double press of Start started another export";
  const auto frame_text = [&](const std::string& at) {
    const fs::path frame = tmp() / ("frame-" + at + ".png");
    run("ffmpeg -v error -y -ss " + at + " -i '" + out.string() + "' -frames:v 1 '" + frame.string() + "'");
    return image_text(frame);
  };
  // On the counter recording the text stands on one line; on a smaller
  // sequence its size may break it in two.
  const std::string early = frame_text("1.5");
  for (const char* words : counted ? std::vector<const char*>{"Hello Vexlo"} : std::vector<const char*>{"Hello", "Vexlo"})
    EXPECT_NE(early.find(words), std::string::npos) << early;
  if (counted) {
    const std::string late = frame_text("6");
    EXPECT_NE(("\n" + late).find("\n" + std::to_string(7 * fps) + "\n"), std::string::npos) << late;
  }
  const std::string title = frame_text("9");
  EXPECT_NE(title.find("Second Chapter"), std::string::npos) << title;
  note("export read as text");
  check_pixels(out, fps);
  note("export read as pixels");
}

// The zoom keyed from 1.0 at 2 s to 1.6 at 4 s scales the counter's box by
// 1.6; the cut at 5 s carries a cross-dissolve that mixes the two clips.
inline void EditsRun::check_pixels(const fs::path& film, int fps) {
  constexpr int w = 960, h = 540;
  // The frame at `seconds`.
  const auto at = [&](double seconds) { return static_cast<int>(seconds * fps + 0.5); };
  const int a_mid = at(4.7333), b_mid = at(5.1333);
  const std::map<int, std::vector<std::uint8_t>> frames =
      rgb_frames(film, {at(2), at(4), at(4.4), a_mid, at(5), b_mid, at(5.6)}, w, h);
  const auto frame = [&](int n) {
    const auto it = frames.find(n);
    return it == frames.end() ? std::vector<std::uint8_t>{} : it->second;
  };
  const int at_two = counter_box_rows(frame(at(2)), w, h);
  const int at_four = counter_box_rows(frame(at(4)), w, h);
  ASSERT_GT(at_two, 0) << "no counter box at 2 s";
  EXPECT_NEAR(static_cast<double>(at_four) / at_two, 1.6, 0.06) << at_two << " rows at 2 s, " << at_four << " at 4 s";
  // The cut at 5 s carries a cross-dissolve: the second clip (which took
  // the first's effects at the cut, played twice as fast) fades in over the
  // first, whose picture plays on beneath it. No frame around the cut shows
  // the backdrop the background card draws without a picture.
  std::printf("counter box: %d rows at 2 s, %d at 4 s\n", at_two, at_four);
  for (const int n : {at(4.4), a_mid, at(5), b_mid, at(5.6)})
    EXPECT_GT(green_pixels(frame(n)), 1000) << "frame " << n << " shows the card without its picture";
}

}  // namespace vexlo::test
