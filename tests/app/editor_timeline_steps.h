#pragma once
// The timeline edits tests' window: the points of the 1440×900 editor
// window as the page lays it out, and every edit those tests make as a
// person would, with xdotool on a ten-second counter recording: the
// import, a gradient background card with padding, radius, shadow and a
// border, a zoom keyed from 1.0 at 2 s to 1.6 at 4 s, a cut at 5 s with a
// cross-dissolve, the second clip at 2×, the sound track muted, a text
// overlay typed, sized and placed, and a title-card motion template with its
// title. The includer brings the X headers, program_fixture.h,
// x11_fixture.h, empty_montage.h and editor_window.h first.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo::test {

inline std::string presses(const std::string& k, int n) {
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
// The row of another effect below the middle of the Effects heading.
constexpr int kEffectRowBelowHeading = 36;
constexpr Point kKeyScale{1412, 411}, kScale{1346, 411};
constexpr Point kTextArea{1298, 240}, kFontSize{1369, 388}, kPreview{699, 140};
// With the side panel scrolled to its start.
constexpr Point kNextTransition{1379, 549}, kDissolve{1379, 607}, kSpeed{1369, 355};
constexpr Point kTracksTab{1325, 68}, kInspectorTab{1212, 68}, kMuteAudio{1225, 217}, kTextButton{456, 581};
constexpr Point kExportBar{1394, 23}, kChoose{849, 520}, kExportGo{895, 594};
// The export dialog's quality list, as the dialog first opens.
constexpr Point kExportQuality{850, 381};
// The transport's clock under the preview, and its size.
constexpr Point kClock{560, 520};
constexpr int kClockWidth = 300, kClockHeight = 34;
// The track list's motion templates below three tracks, the title card's
// clip at 9 s on the top lane, and its title with the side panel at its end.
constexpr Point kTemplates{1254, 420}, kPlaceTemplate{1384, 420}, kMotionClip{720, 655}, kMotionTitle{1345, 358};

class TimelineEditsWindow : public EditorWindowTest {
 protected:
  // `counter`: the counter recording the edits are made on (a test that
  // only shows its first frame needs one second of it; a test of the
  // document alone takes fewer lines and frames, cheaper to decode, proxy
  // and preview, and makes its edits at its frame rate).
  explicit TimelineEditsWindow(std::string shots, CounterRecording counter = {})
      : EditorWindowTest(std::move(shots)), counter_(counter) {}
  void SetUp() override {
    EditorWindowTest::SetUp();
    recording_ = tmp() / "rec.mp4";
    make_counter_recording(recording_, counter_);
    ASSERT_TRUE(fs::exists(recording_));
  }

  void click(Point p) { EditorWindowTest::click(p.x, p.y); }
  // The side panel scrolled to its end (5) or start (4) with the wheel,
  // by `clicks` of it.
  void scroll(int button, int clicks = 30) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(kSide.x) + " " +
        std::to_string(kSide.y));
    for (int i = 0; i < clicks; ++i) xdo("click " + std::to_string(button));
  }
  void to_end() { scroll(5); }
  void to_start() { scroll(4); }

  // One action of a person and the journal line it writes.
  // A template's render is a job of the program and may take a while.
  ::testing::AssertionResult step(const std::string& what, const std::function<void()>& act) {
    const int want = journal_lines(p_) + 1;
    note("step: " + what);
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
    screen_text().until([&] { return settled_clock_text().find(shown + " /") != std::string::npos; }, 60s);
    note("the clock reads " + shown);
  }

  // Where a number's key button stands (the zoom's scale has one), the
  // row of `field` shows nothing but the panel: no export animates it.
  void no_key_beside(Point field) {
    const std::optional<Grab> place = grab_window(d_, editor_, kKeyScale.x - 8, field.y - 8, 16, 16);
    ASSERT_TRUE(place.has_value());
    bool plain = true;
    for (std::size_t i = 3; i < place->rgb.size(); ++i) plain = plain && place->rgb[i] == place->rgb[i % 3];
    if (!plain) keep_png("key-beside-padding");
    EXPECT_TRUE(plain) << "a key button stands beside the field at " << field.x << "," << field.y;
  }

  // A speed the rules refuse, typed on the first clip: slower, it would
  // cover the second. It writes nothing, and the field shows the clip's
  // own speed again, as it did before the value was typed.
  void refused_speed() {
    click(kClipA), std::this_thread::sleep_for(1s), to_start();
    const auto field = [&] { return grab_window(d_, editor_, kSpeed.x - 30, kSpeed.y - 8, 60, 16); };
    const std::optional<Grab> before = field();
    const int lines = journal_lines(p_);
    type_into(kSpeed, "0.5", "Tab");
    // The pointer off the field, as it was for the first look.
    to_start();
    EXPECT_TRUE(before && wait_for([&] { return field() == before; }, 10s)) << "the refused speed stayed in its field";
    keep_png("speed-refused");
    EXPECT_EQ(journal_lines(p_), lines) << "a refused speed was written";
  }

  // The clock under the preview as the OCR engine reads it.
  std::string clock_text() { return region_text(kClock.x, kClock.y, kClockWidth, kClockHeight, "clock"); }
  // The same once the clock stands still, nothing while it changes from
  // one grab to the next: the page works through a run of frame steps one
  // by one, and an engine run on every time the clock passes on the way
  // (a read each fifth of a second for the seconds a run takes) gave
  // texts no wait looks for.
  std::string settled_clock_text() {
    const auto grab = [&] { return grab_window(d_, editor_, kClock.x, kClock.y, kClockWidth, kClockHeight); };
    const std::optional<Grab> before = grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (!before || grab() != before) return "";
    return clock_text();
  }

  // Named edits of a person, one journal line each, made in turn; `after`
  // (when given) is called once each edit has been drawn, with its name.
  using Steps = std::vector<std::pair<std::string, std::function<void()>>>;
  ::testing::AssertionResult edit_in_turn(const Steps& steps, const std::function<void(const std::string&)>& after = {});
  // What differs between the documents the edits start from: the frame
  // rate, where the background card's and the zoom's fields show, the track
  // muted, the keys from 1 s to 7.5 s and the track list's templates.
  struct EditsLayout {
    int fps;
    std::function<void()> to_background;
    Point gradient_start, padding, radius, shadow, border;
    std::function<void()> to_zoom;
    Point key_scale, scale;
    std::string mute_what;
    Point mute;
    std::string to_title_time;
    Point templates, place_template;
  };
  // The background card's gradient start, padding, radius, shadow and border.
  Steps card_steps(const EditsLayout& layout);
  // The zoom keyed at 2 s and 4 s, the cut at 5 s with a dissolve, the
  // second clip at 2×, a track muted, the text overlay and the title card.
  Steps keyed_and_placed_steps(const EditsLayout& layout);
  // Every edit of the timeline edits tests on the counter recording, from
  // its import into an empty montage.
  Steps counter_steps();
  ::testing::AssertionResult edit_everything(const std::function<void(const std::string&)>& after = {}) {
    return edit_in_turn(counter_steps(), after);
  }

  fs::path recording_;
  fs::path p_;

 private:
  CounterRecording counter_;
};

inline TimelineEditsWindow::Steps TimelineEditsWindow::counter_steps() {
  const EditsLayout layout{counter_.fps,
                           [this] { to_end(); },
                           kGradientStart,
                           kPadding,
                           kRadius,
                           kShadow,
                           kBorder,
                           [this] { to_end(); },
                           kKeyScale,
                           kScale,
                           "mute the sound track",
                           kMuteAudio,
                           "End",
                           kTemplates,
                           kPlaceTemplate};
  Steps steps = {
      {"import", [&] { answer_chooser([&] { click(kImport); }, recording_); }},
      {"background effect", [&] { click(kClipA), std::this_thread::sleep_for(1s), to_end(), click(kAddEffect); }},
      {"gradient backdrop", [&] { to_end(), choose(kBackdrop, kGradient); }},
  };
  for (auto& s : card_steps(layout)) steps.push_back(std::move(s));
  // At the panel's end the row of another effect stands under the panel's
  // tabs, which stay on top: two turns of the wheel back bring it out, a
  // line under the Effects heading.
  steps.push_back({"zoom effect", [&] {
    to_end(), scroll(4, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::optional<LabelPoint> heading = label_point(editor_, "Effects", tmp() / "effects-heading.png");
    const int y = heading ? heading->y + kEffectRowBelowHeading : kAddAnother.y;
    choose({kKindChoice.x, y}, {kZoomKind.x, y + kZoomKind.y - kKindChoice.y}), click({kAddAnother.x, y});
  }});
  for (auto& s : keyed_and_placed_steps(layout)) steps.push_back(std::move(s));
  return steps;
}

inline TimelineEditsWindow::Steps TimelineEditsWindow::card_steps(const EditsLayout& l) {
  return {
      {"gradient start", [this, l] {
         // A document opened at the start is the page's once the clock shows its length.
         screen_text().until([&] { const std::string c = clock_text(); return c.find(" / ") != std::string::npos && c.find("/ 00:00:00.000") == std::string::npos; }, 90s);
         click(kClipA), std::this_thread::sleep_for(1s), l.to_background(), type_into(l.gradient_start, "#ff3366");
       }},
      {"padding", [this, l] { type_into(l.padding, "0.1"), no_key_beside(l.padding); }},
      {"radius", [this, l] { type_into(l.radius, "40"); }},
      {"shadow", [this, l] { type_into(l.shadow, "80"); }},
      {"border", [this, l] { click(l.border); }},
  };
}

inline TimelineEditsWindow::Steps TimelineEditsWindow::keyed_and_placed_steps(const EditsLayout& l) {
  const int fps = l.fps;
  return {
      {"zoom key at 2 s", [this, l, fps] { playhead_to(2 * fps, true, "00:00:02.000"), l.to_zoom(), click(l.key_scale); }},
      {"zoom 1.6 at 4 s", [this, l, fps] { playhead_to(2 * fps, false, "00:00:04.000"), type_into(l.scale, "1.6"); }},
      {"cut at 5 s", [this, fps] { playhead_to(fps, false, "00:00:05.000"), key("s"); }},
      {"cross-dissolve", [this] { click(kClipA), std::this_thread::sleep_for(1s), to_start(), choose(kNextTransition, kDissolve); }},
      {"speed 2×", [this] { refused_speed(), click(kClipB), std::this_thread::sleep_for(1s), to_start(), type_into(kSpeed, "2"); }},
      {l.mute_what, [this, l] { to_start(), click(kTracksTab), std::this_thread::sleep_for(1s), click(l.mute); }},
      {"text overlay", [this, fps] { click(kInspectorTab), playhead_to(fps, true, "00:00:01.000"), click(kTextButton); }},
      {"its text", [this] { click(kTextClip), std::this_thread::sleep_for(1s), to_end(), type_into(kTextArea, "Hello Vexlo", "Tab"); }},
      {"its size", [this] { type_into(kFontSize, "120"); }},
      {"its place", [this] { click(kPreview); }},
      {"title card at 7.5 s", [this, l, fps] {
         // The clock shows the start of the frame on screen in milliseconds.
         const long long half_ms = static_cast<long long>(fps / 2) * 1000000 / fps / 1000;
         const std::string half = (half_ms < 100 ? std::string(half_ms < 10 ? "00" : "0") : std::string()) + std::to_string(half_ms);
         click(kBin), key(l.to_title_time);
         screen_text().until([&] { return settled_clock_text().find("00:00:07." + half + " /") != std::string::npos; }, 60s);
         note("the clock reads 7.5 s");
         to_start(), click(kTracksTab), std::this_thread::sleep_for(1s);
         click(l.templates), std::this_thread::sleep_for(1s), key("End"), key("Return"), std::this_thread::sleep_for(500ms);
         keep_png("template-chosen");
         click(l.place_template);
         note("the template placed; its render runs");
       }},
      {"its title", [this] {
         click(kInspectorTab), std::this_thread::sleep_for(500ms), click(kMotionClip), std::this_thread::sleep_for(1s), to_end();
         keep_png("motion-inspector");
         // On a loaded machine the inspector may be drawn again, back at its
         // start, while the template's proxy is made; a title typed where
         // the field no longer stood is typed again, as a person would.
         const int before = journal_lines(p_);
         for (int attempt = 0; attempt < 3 && journal_lines(p_) == before; ++attempt) {
           if (attempt > 0) to_end();
           type_into(kMotionTitle, "Second Chapter");
           wait_for([&] { return journal_lines(p_) > before; }, 15s);
         }
       }},
  };
}

inline ::testing::AssertionResult TimelineEditsWindow::edit_in_turn(const Steps& steps,
                                                                    const std::function<void(const std::string&)>& after) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ::testing::AssertionResult done = step(steps[i].first, steps[i].second);
    if (!done) return done;
    // The page draws the inspector again after each edit.
    std::this_thread::sleep_for(700ms);
    if (after) after(steps[i].first);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vexlo::test
