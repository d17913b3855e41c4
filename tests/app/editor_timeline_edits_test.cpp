// The timeline editor's inspector, track list and tools in the real
// program, driven with xdotool as a person would, on a ten-second 1080p
// recording with a frame counter: a gradient background card with padding,
// corner radius, shadow and a border; a zoom keyed from 1.0 at 2 s to 1.6 at
// 4 s; a cut at 5 s with a cross-dissolve across it; the second clip at 2×;
// the sound track muted; a text overlay typed, sized and placed with a click
// on the preview. Every edit is one journal line; the program is killed
// hard, and the next start, saved with Ctrl+S, writes a project file that
// holds each of them. The export carries the text and plays the second clip
// twice as fast.
//
// A title-card motion template is placed from the track list and its title
// typed in the inspector; the export shows the new title. The export's
// frames are read back as pixels too: the frame counter's box is 1.6 times
// as tall at 4 s as at 2 s, and the dissolve's two fades each pass through
// a half mix of the picture and the sequence's black backdrop, which alone
// shows at the cut between them.
//
// The page is never waited for by the clock: the test counts the lines of
// the package's recovery journal after each edit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "agent_timeline_edits.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

std::string presses(const std::string& k, int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += k + " ";
  return keys;
}

// Points of the 1440×900 editor window, as the page lays it out.
struct Point {
  int x, y;
};
constexpr Point kImport{189, 67}, kClipA{287, 655}, kClipB{604, 655}, kTextClip{156, 655};
constexpr Point kBin{100, 400}, kSide{1290, 303};
// With the side panel scrolled to its end.
constexpr Point kAddEffect{1389, 487}, kBackdrop{1341, 380}, kGradient{1298, 437}, kGradientStart{1385, 303};
constexpr Point kPadding{1346, 417}, kRadius{1346, 456}, kShadow{1346, 495}, kBorder{1188, 524};
constexpr Point kKindChoice{1257, 52}, kZoomKind{1195, 110}, kAddAnother{1389, 57};
constexpr Point kKeyScale{1412, 411}, kScale{1346, 411};
constexpr Point kTextArea{1298, 240}, kFontSize{1369, 388}, kPreview{699, 140};
// With the side panel scrolled to its start.
constexpr Point kNextTransition{1379, 549}, kDissolve{1379, 607}, kSpeed{1369, 355};
constexpr Point kTracksTab{1373, 68}, kInspectorTab{1212, 68}, kMuteAudio{1225, 217}, kTextButton{456, 581};
constexpr Point kExportBar{1394, 23}, kChoose{849, 520}, kExportGo{895, 594};
// The track list's motion templates below three tracks, the title card's
// clip at 9 s on the top lane, and its title with the side panel at its end.
constexpr Point kTemplates{1254, 420}, kPlaceTemplate{1384, 420}, kMotionClip{720, 655}, kMotionTitle{1345, 358};

class EditorTimelineEdits : public EditorWindowTest {
 protected:
  EditorTimelineEdits() : EditorWindowTest("editor-timeline-edits") {}
  void SetUp() override {
    EditorWindowTest::SetUp();
    recording_ = tmp() / "rec.mp4";
    make_counter_recording(recording_);
    ASSERT_TRUE(fs::exists(recording_));
  }

  void click(Point p) { EditorWindowTest::click(p.x, p.y); }
  // The side panel scrolled to its end (5) or start (4) with the wheel.
  void scroll(int button) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(kSide.x) + " " +
        std::to_string(kSide.y));
    for (int i = 0; i < 30; ++i) xdo("click " + std::to_string(button));
  }
  void to_end() { scroll(5); }
  void to_start() { scroll(4); }

  // One action of a person and the journal line it writes.
  // A template's render is a job of the program and may take a while.
  ::testing::AssertionResult step(const std::string& what, const std::function<void()>& act) {
    const int want = journal_lines(p_) + 1;
    act();
    if (wait_for([&] { return journal_lines(p_) >= want; }, 180s) && journal_lines(p_) == want)
      return ::testing::AssertionSuccess();
    keep_png("failed");
    return ::testing::AssertionFailure() << what << ": the journal holds " << journal_lines(p_) << " lines, not " << want;
  }
  // A value typed into a field and committed.
  void type_into(Point p, const std::string& value, const std::string& leave = "Return") {
    click(p);
    std::this_thread::sleep_for(300ms);
    key("ctrl+a");
    xdo("type --delay 30 '" + value + "'");
    key(leave);
  }
  // A choice list opened and one of its entries picked.
  void choose(Point list, Point entry) {
    click(list);
    std::this_thread::sleep_for(1s);
    click(entry);
  }
  // Steps the playhead and waits until the transport's clock reads `shown`:
  // a loaded machine may take a while to work through a run of frame steps,
  // and an edit made before would land at an earlier time.
  void playhead_to(int frames, bool from_start, const std::string& shown) {
    click(kBin);
    if (from_start) key("Home");
    key(presses("Right", frames));
    wait_for([&] { return clock_text().find(shown + " /") != std::string::npos; }, 60s);
  }

  // The clock under the preview as the OCR engine reads it.
  std::string clock_text() {
    const fs::path file = window_image(560, 520, 300, 34, "clock").value_or(fs::path());
    return run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-ocr '" + file.string() + "' 2>/dev/null");
  }

  ::testing::AssertionResult edit_everything();
  void check_pixels(const fs::path& film);
  ::testing::AssertionResult edit_by_agent(AgentEdits& agent, const json& ui);

  fs::path recording_;
  fs::path p_;
};

::testing::AssertionResult EditorTimelineEdits::edit_everything() {
  std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"import", [&] { answer_chooser([&] { click(kImport); }, recording_); }},
      {"background effect", [&] { click(kClipA), std::this_thread::sleep_for(1s), to_end(), click(kAddEffect); }},
      {"gradient backdrop", [&] { to_end(), choose(kBackdrop, kGradient); }},
      {"gradient start", [&] { to_end(), type_into(kGradientStart, "#ff3366"); }},
      {"padding", [&] { type_into(kPadding, "0.1"); }},
      {"radius", [&] { type_into(kRadius, "40"); }},
      {"shadow", [&] { type_into(kShadow, "80"); }},
      {"border", [&] { click(kBorder); }},
      {"zoom effect", [&] { to_end(), choose(kKindChoice, kZoomKind), click(kAddAnother); }},
      {"zoom key at 2 s", [&] { playhead_to(60, true, "0:02.00"), to_end(), click(kKeyScale); }},
      {"zoom 1.6 at 4 s", [&] { playhead_to(60, false, "0:04.00"), type_into(kScale, "1.6"); }},
      {"cut at 5 s", [&] { playhead_to(30, false, "0:05.00"), key("s"); }},
      {"cross-dissolve", [&] { click(kClipA), std::this_thread::sleep_for(1s), to_start(), choose(kNextTransition, kDissolve); }},
      {"speed 2×", [&] { click(kClipB), std::this_thread::sleep_for(1s), to_start(), type_into(kSpeed, "2"); }},
      {"mute the sound track", [&] { to_start(), click(kTracksTab), std::this_thread::sleep_for(1s), click(kMuteAudio); }},
      {"text overlay", [&] { click(kInspectorTab), playhead_to(30, true, "0:01.00"), click(kTextButton); }},
      {"its text", [&] { click(kTextClip), std::this_thread::sleep_for(1s), to_end(), type_into(kTextArea, "Hello Vexlo", "Tab"); }},
      {"its size", [&] { type_into(kFontSize, "120"); }},
      {"its place", [&] { click(kPreview); }},
      {"title card at the end", [&] {
         click(kBin), key("End");
         wait_for([&] { return clock_text().find("0:07.15 /") != std::string::npos; }, 60s);
         to_start(), click(kTracksTab), std::this_thread::sleep_for(1s);
         click(kTemplates), std::this_thread::sleep_for(1s), key("End"), key("Return"), std::this_thread::sleep_for(500ms);
         keep_png("template-chosen");
         click(kPlaceTemplate);
       }},
      {"its title", [&] {
         click(kInspectorTab), std::this_thread::sleep_for(500ms), click(kMotionClip), std::this_thread::sleep_for(1s), to_end();
         keep_png("motion-inspector");
         type_into(kMotionTitle, "Second Chapter");
       }},
  };
  for (const auto& [what, act] : steps) {
    ::testing::AssertionResult done = step(what, act);
    if (!done) return done;
    // The page draws the inspector again after each edit.
    std::this_thread::sleep_for(700ms);
  }
  return ::testing::AssertionSuccess();
}

const json& track_of(const json& doc, const std::string& id) { return doc["tracks"][id]; }

TEST_F(EditorTimelineEdits, EffectsKeyframesTransitionSpeedTracksTextSurviveKillAndExport) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  p_ = tmp() / "Film.vexlo";
  const std::string created = devtool("nle_create_project", std::string(R"({"projectPath":")") + p_.string() +
                                                                R"(","document":)" + kEmptyMontage + "}");
  ASSERT_NE(created.find("\"projectPath\""), std::string::npos) << created;
  setenv("VEXLO_NLE_PROJECT", p_.c_str(), 1);
  {
    Program program(tmp() / "edits.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    ASSERT_TRUE(edit_everything());
    keep_png("edited");
    program.kill_hard();
  }
  // The second start takes the agent too, for the same edits made by it.
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program again(tmp() / "again.log");
  unsetenv("VEXLO_NLE_PROJECT");
  unsetenv("VEXLO_AGENT_BRIDGE");
  ASSERT_TRUE(editor_shown()) << "the editor window never showed again";
  const long revision = journal_lines(p_);
  ASSERT_EQ(revision, 21);
  ASSERT_TRUE(wait_for(
      [&] {
        click(kBin);
        key("ctrl+s");
        std::ifstream in(p_ / "project.json");
        const json doc = json::parse(in, nullptr, false);
        return doc.is_object() && doc["revision"] == revision;
      },
      60s))
      << "Ctrl+S did not save the recovered edits";
  std::ifstream in(p_ / "project.json");
  const json doc = json::parse(in);
  const json& video = track_of(doc, "video-track-1")["clips"];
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
  const json keys = json::array({{{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 2000000}, {"value", 1}},
                                 {{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 4000000}, {"value", 1.6}}});
  EXPECT_EQ(zoom["keyframes"][0]["property"], "scale");
  EXPECT_EQ(zoom["keyframes"][0]["keyframes"], keys);
  EXPECT_EQ(video[0]["transitionOut"]["kind"], "cross-dissolve");
  EXPECT_EQ(video[1]["transitionIn"]["kind"], "cross-dissolve");
  EXPECT_EQ(video[0]["transitionOut"]["durationUs"], 500000);
  EXPECT_EQ(video[1]["transitionIn"]["durationUs"], 250000);
  EXPECT_EQ(video[1]["speed"], 2);
  EXPECT_EQ(video[1]["durationUs"], 2500000);
  EXPECT_EQ(track_of(doc, "audio-track-1")["muted"], true);
  const json& text = track_of(doc, "overlay-track-1")["clips"][0]["effects"][0]["parameters"];
  EXPECT_EQ(text["role"], "textOverlay");
  EXPECT_EQ(text["text"], "Hello Vexlo");
  EXPECT_EQ(text["fontSize"], 120);
  EXPECT_LT(text["y"].get<double>(), 0.3);
  const json& motion_clip = track_of(doc, doc["sequences"]["sequence-1"]["trackIds"][0])["clips"][0];
  EXPECT_EQ(motion_clip["timelineStartUs"], 7500000);
  const json& motion = doc["assets"][motion_clip["assetId"].get<std::string>()]["motion"];
  EXPECT_EQ(motion["templateId"], "title-card");
  EXPECT_EQ(motion["params"], json({{"title", "Second Chapter"}}));

  // The export draws the text and plays the second clip twice as fast: six
  // seconds in is one second into it, two of the recording's, frame 210.
  const fs::path out = tmp() / "edited.mp4";
  ASSERT_TRUE(answer_chooser(
      [&] {
        click(kExportBar);
        std::this_thread::sleep_for(500ms);
        click(kChoose);
      },
      out));
  click(kExportGo);
  // Beside a whole suite's windows and exports on a small machine the
  // export's eleven seconds of 1080p take minutes; the test's own limit is
  // 1500 s.
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 900s)) << "the export never finished";
  const auto frame_text = [&](const std::string& at) {
    const fs::path frame = tmp() / ("frame-" + at + ".png");
    run("ffmpeg -v error -y -ss " + at + " -i '" + out.string() + "' -frames:v 1 '" + frame.string() + "'");
    return run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-ocr '" + frame.string() + "' 2>/dev/null");
  };
  const std::string early = frame_text("1.5");
  EXPECT_NE(early.find("Hello Vexlo"), std::string::npos) << early;
  const std::string late = frame_text("6");
  EXPECT_NE(("\n" + late).find("\n210\n"), std::string::npos) << late;
  const std::string title = frame_text("9");
  EXPECT_NE(title.find("Second Chapter"), std::string::npos) << title;
  check_pixels(out);

  // The agent's edits on a second project; leaving it for the first saves it.
  // A document of its own: two open packages never share one.
  const fs::path second = tmp() / "Agent.vexlo";
  std::string agent_montage = kEmptyMontage;
  agent_montage.replace(agent_montage.find("montage-saved"), 13, "montage-agent");
  ASSERT_NE(devtool("nle_create_project", json{{"projectPath", second.string()}, {"document", json::parse(agent_montage)}}.dump())
                .find("\"projectPath\""),
            std::string::npos);
  Bridge bridge;
  ASSERT_TRUE(bridge.connect_from_session_file()) << "no agent bridge";
  AgentEdits agent(bridge);
  ASSERT_TRUE(agent.open(second.string()));
  ASSERT_TRUE(edit_by_agent(agent, doc));
  ASSERT_TRUE(agent.open(p_.string()));
  std::ifstream by_agent(second / "project.json");
  const json agent_doc = json::parse(by_agent, nullptr, false);
  // What differs, as the JSON patch from the UI's document to the agent's.
  EXPECT_EQ(json::diff(comparable(doc, p_.string()), comparable(agent_doc, second.string())), json::array());
}

// The same edits through the agent bridge, on a second project: what the UI
// chose by a click (the text's place) is taken from the UI's document.
::testing::AssertionResult EditorTimelineEdits::edit_by_agent(AgentEdits& agent, const json& ui) {
  json done;
  if (auto r = agent.ask("media.import", {{"paths", {recording_.string()}}}); !r) return r;
  const json first = agent.clips();
  std::string a, audio;
  for (const json& c : first) (c["track"] == "video-track-1" ? a : audio) = c["id"].get<std::string>();
  const auto effect_id = [&](const std::string& clip, int at) {
    json view;
    agent.ask("editor.readClip", {{"clipId", clip}}, &view);
    return view["effects"][at]["id"].get<std::string>();
  };
  const auto set = [&](const std::string& clip, const std::string& effect, json values) {
    return agent.commands({{{"type", "setEffect"}, {"clipId", clip}, {"effectId", effect}, {"parameters", values}}});
  };
  if (auto r = agent.commands({{{"type", "addEffect"}, {"clipId", a}, {"kind", "background"}}}); !r) return r;
  const std::string bg = effect_id(a, 0);
  for (const json& values : {json{{"backgroundType", "gradient"}}, json{{"gradientStart", "#ff3366"}}, json{{"padding", 0.1}},
                             json{{"radius", 40}}, json{{"shadow", 80}}, json{{"borderEnabled", true}}})
    if (auto r = set(a, bg, values); !r) return r;
  if (auto r = agent.commands({{{"type", "addEffect"}, {"clipId", a}, {"kind", "zoom"}}}); !r) return r;
  const std::string zoom = effect_id(a, 1);
  for (const auto& [at, v] : {std::pair{2000000, 1.0}, std::pair{4000000, 1.6}})
    if (auto r = agent.commands({{{"type", "setKeyframe"}, {"clipId", a}, {"effectId", zoom}, {"property", "scale"}, {"timeUs", at}, {"value", v}}});
        !r)
      return r;
  if (auto r = agent.edit("editor.splitAt", {{"atUs", 5000000}}); !r) return r;
  std::string b;
  for (const json& c : agent.clips())
    if (c["track"] == "video-track-1" && c["timelineStartUs"] == 5000000) b = c["id"].get<std::string>();
  if (auto r = agent.commands({{{"type", "setTransition"}, {"clipId", a}, {"kind", "cross-dissolve"}, {"durationUs", 500000}},
                               {{"type", "retime"}, {"clipId", b}, {"speed", 2}},
                               {{"type", "setTrack"}, {"trackId", "audio-track-1"}, {"flag", "muted"}, {"value", true}}});
      !r)
    return r;
  const json& ui_text = ui["tracks"]["overlay-track-1"]["clips"][0];
  if (auto r = agent.commands({{{"type", "addText"}, {"atUs", 1000000}, {"text", ui_text["name"]}}}); !r) return r;
  std::string text;
  for (const json& c : agent.clips())
    if (c["track"] == "overlay-track-1") text = c["id"].get<std::string>();
  const json& look = ui_text["effects"][0]["parameters"];
  for (const json& values : {json{{"text", "Hello Vexlo"}}, json{{"fontSize", 120}}, json{{"x", look["x"]}, {"y", look["y"]}}})
    if (auto r = set(text, effect_id(text, 0), values); !r) return r;
  json made;
  if (auto r = agent.edit("motion.create", {{"templateId", "title-card"}}, &made); !r) return r;
  if (auto r = agent.edit("motion.place", {{"assetId", made["assetId"]}, {"atUs", 7500000}}); !r) return r;
  return agent.edit("motion.updateParams", {{"assetId", made["assetId"]}, {"params", {{"title", "Second Chapter"}}}});
}

// The zoom keyed from 1.0 at 2 s to 1.6 at 4 s scales the counter's box by
// 1.6; the cut at 5 s carries a dissolve of 0.5 s on each side, each clip's
// own fade of its opacity.
void EditorTimelineEdits::check_pixels(const fs::path& film) {
  constexpr int w = 960, h = 540;
  const int at_two = counter_box_rows(rgb_frame(film, 60, w, h), w, h);
  const int at_four = counter_box_rows(rgb_frame(film, 120, w, h), w, h);
  ASSERT_GT(at_two, 0) << "no counter box at 2 s";
  EXPECT_NEAR(static_cast<double>(at_four) / at_two, 1.6, 0.06) << at_two << " rows at 2 s, " << at_four << " at 4 s";
  // Each clip fades over the backdrop the background card draws (the second
  // clip took the first's effects at the cut): the first over its last half
  // second, the second, played twice as fast, over its first quarter. The
  // first is half gone at 4.73 s, the second half there at 5.13 s, and the
  // cut at 5 s between the two fades shows the backdrop alone.
  const auto frame = [&](int n) { return rgb_frame(film, n, w, h); };
  const std::vector<std::uint8_t> backdrop = frame(150), a_full = frame(132), b_full = frame(168);
  EXPECT_EQ(green_pixels(backdrop), 0) << "the cut shows a picture";
  ASSERT_GT(green_pixels(a_full), 1000);
  ASSERT_GT(green_pixels(b_full), 1000);
  const double a_half = picture_share(a_full, frame(142), backdrop), b_half = picture_share(b_full, frame(154), backdrop);
  std::printf("counter box: %d rows at 2 s, %d at 4 s; shares: %.3f at frame 142, %.3f at frame 154\n", at_two, at_four,
              a_half, b_half);
  EXPECT_NEAR(a_half, (5.0 - 142 / 30.0) / 0.5, 0.12) << "the first clip's share at frame 142";
  EXPECT_NEAR(b_half, (154 / 30.0 - 5.0) / 0.25, 0.12) << "the second clip's share at frame 154";
}

}  // namespace
}  // namespace vexlo::test
