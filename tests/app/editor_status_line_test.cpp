// The editor bar's status in the real program, in each interface language,
// as a person meets it: a project with a long name and a recording placed,
// played with no sound server (the test's session has none), so the bar
// says that the preview plays without sound. The sentence stays on the
// bar's one line, cut off where the room runs out: the bar keeps its
// height, and the preview's picture its place and size, from before the
// status to after the pause. The sentence's end, cut off in the bar, is in
// the status's tip under the pointer. The preview's report saved then puts
// its note and its Details button in the same place, and the bar and the
// picture keep their size still.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>
#include <map>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "editor_window.h"

#include "paused_preview.h"

namespace vexlo::test {
namespace status_line {
namespace {

namespace pp = paused_preview;

// The transport's play button in the 1440×900 window.
constexpr int kStatusPlayX = 546, kStatusPlayY = 535;
// The transport's Report button beside the readout.
constexpr int kStatusReportX = 842, kStatusReportY = 535;

struct StatusLanguage {
  const char* code;
  // The project's name, as a person of that language would call it.
  const char* project;
  // The head of the no-sound sentence, shown in the bar, and its end,
  // cut off there and read in the tip.
  const char* head;
  const char* tail;
  // A word of the report's note, and that of the Details button beside it.
  const char* report;
  const char* details;
};

// A window's pixels as a grab; empty when it cannot be read.
std::optional<Grab> pixels(Display* d, ::Window w, int x, int y, int width, int height) {
  return grab_window(d, w, x, y, width, height);
}

int distance(const Grab& g, int x, int y, const unsigned char* to) {
  const unsigned char* p = &g.rgb[(std::size_t(y) * g.width + x) * 3];
  return std::abs(p[0] - to[0]) + std::abs(p[1] - to[1]) + std::abs(p[2] - to[2]);
}

// The bar's height: down the window's left edge, inside the bar's padding,
// the rows of the bar's own colour until the line under it.
int bar_height(Display* d, ::Window w) {
  const std::optional<Grab> g = pixels(d, w, 0, 0, 8, 160);
  if (!g) return -1;
  const unsigned char bar[3] = {g->rgb[(2 * 8 + 4) * 3], g->rgb[(2 * 8 + 4) * 3 + 1], g->rgb[(2 * 8 + 4) * 3 + 2]};
  for (int y = 2; y < g->height; ++y)
    if (distance(*g, 4, y, bar) > 12) return y;
  return g->height;
}

// Where the bar's red words stand (a refusal's colour): the first and last
// column holding a red pixel, nothing when there is none.
std::optional<std::pair<int, int>> red_words(Display* d, ::Window w, int bar) {
  const std::optional<Grab> g = pixels(d, w, 0, 0, 1440, bar);
  if (!g) return std::nullopt;
  int first = g->width, last = -1;
  for (int y = 0; y < g->height; ++y)
    for (int x = 0; x < g->width; ++x) {
      const unsigned char* p = &g->rgb[(std::size_t(y) * g->width + x) * 3];
      if (p[0] > p[1] + 70 && p[0] > p[2] + 70) first = std::min(first, x), last = std::max(last, x);
    }
  if (last < 0) return std::nullopt;
  return std::make_pair(first, last);
}

// Whether the engine's words hold `phrase`, spaces aside: it reads small
// words run together now and then.
bool holds(std::string text, std::string phrase) {
  std::erase(text, ' ');
  std::erase(phrase, ' ');
  return text.find(phrase) != std::string::npos;
}

json video_clips(Bridge& agent) {
  json clips = json::array();
  const json timeline = agent.ask("editor.readTimeline", {{"limit", 200}});
  for (const json& c : timeline["result"]["clips"])
    if (c.value("track", "") == "video-track-1") clips.push_back(c);
  return clips;
}

std::string box_text(const pp::Box& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

class StatusLine : public PausedPreviewTest, public ::testing::WithParamInterface<StatusLanguage> {
 protected:
  StatusLine() : PausedPreviewTest(std::string("editor-status-line-") + GetParam().code) {}

  // The program started on a new 640×360 package of the language's name,
  // with the agent's bridge on, and the recording imported into it.
  void open_named(const fs::path& recording, std::optional<Program>& program, Bridge& agent) {
    json settings = json::parse(devtool("get_settings", "{}"));
    settings["interfaceLanguage"] = GetParam().code;
    ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());
    json document = json::parse(empty_montage(640, 360, 30));
    document["name"] = GetParam().project;
    const fs::path p = tmp() / (std::string("Trip-") + GetParam().code + ".vexlo");
    ASSERT_NE(devtool("nle_create_project", json{{"projectPath", p.string()}, {"document", document}}.dump()).find("\"projectPath\""),
              std::string::npos);
    setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
    setenv("VEXLO_AGENT_BRIDGE", "1", 1);
    program.emplace(program_log("status-line.log"));
    unsetenv("VEXLO_AGENT_BRIDGE");
    unsetenv("VEXLO_NLE_PROJECT");
    ASSERT_TRUE(program->ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
    ASSERT_TRUE(wait_for([&] { return pp::editor_state(agent)["ready"] == true; }, 60s)) << "the editor never got ready";
    json imported;
    ASSERT_TRUE(wait_for([&] { return (imported = agent.ask("media.import", {{"paths", {recording.string()}}})).value("ok", false); }, 60s))
        << imported.dump();
    ASSERT_TRUE(wait_for([&] { return video_clips(agent).size() == 1; }, 30s)) << "the recording was never placed";
  }

  // The words in a rectangle of the window as shown now, lines joined by
  // spaces, its picture kept as `name`. The bar's and the tip's words are
  // small: tesseract reads them at three times their size, with its
  // Russian model for a Cyrillic interface (Ukrainian through the letters
  // both languages share).
  std::string words_in(int x, int y, int w, int h, const std::string& name) {
    const std::optional<Grab> grab = grab_window(d_, editor_, x, y, w, h);
    if (!grab) return "";
    constexpr int k = 3;
    Grab big{grab->width * k, grab->height * k, {}};
    big.rgb.resize(std::size_t(big.width) * big.height * 3);
    for (int row = 0; row < big.height; ++row)
      for (int col = 0; col < big.width; ++col)
        for (int c = 0; c < 3; ++c)
          big.rgb[(std::size_t(row) * big.width + col) * 3 + c] = grab->rgb[(std::size_t(row / k) * grab->width + col / k) * 3 + c];
    const fs::path picture = kept(name + ".png");
    write_image(big, picture);
    const char* model = std::string(GetParam().code) == "en" ? "eng" : "rus";
    // One thread: the engine's threads spin for processors a loaded
    // machine does not give them, and a read then takes many seconds.
    std::string text = run("OMP_THREAD_LIMIT=1 tesseract '" + picture.string() + "' - -l " + model + " 2>/dev/null");
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }
};

TEST_P(StatusLine, TheNoSoundSentenceKeepsTheBarOnOneLineAndThePreviewItsSize) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path recording = tmp() / (std::string("counter-") + GetParam().code + ".mp4");
  make_counter_recording(recording, {10, 360, 30});
  std::optional<Program> program;
  Bridge agent;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_named(recording, program, agent));

  // Paused on the recording, before any status: the bar's one line and the
  // picture's place.
  agent.ask("playback.seek", {{"timeUs", 2'000'000}});
  std::optional<pp::Box> before;
  ASSERT_TRUE(wait_for([&] { return pp::exact_unmarked(agent) && (before = pp::find_box(d_, editor_, 16.0 / 9.0)); }, 60s))
      << "the preview never showed an exact picture: " << pp::preview_state(agent).dump() << (keep_png("no-picture"), "");
  const int bar_before = bar_height(d_, editor_);
  keep_png("1-paused");
  note("before the status: the bar " + std::to_string(bar_before) + " high, the picture at " + box_text(*before));
  ASSERT_FALSE(red_words(d_, editor_, bar_before)) << "the bar shows a refusal before playing";

  // Played: with no sound server the bar says the preview plays without
  // sound.
  click(kStatusPlayX, kStatusPlayY);
  ASSERT_TRUE(wait_for([&] { return pp::preview_state(agent).value("playing", false); }, 10s)) << "the play button did not play";
  std::optional<std::pair<int, int>> words;
  ASSERT_TRUE(wait_for([&] { return (words = red_words(d_, editor_, bar_height(d_, editor_))).has_value(); }, 20s))
      << "the bar never said the preview plays without sound" << (keep_png("2-no-status"), "");
  const int bar_playing = bar_height(d_, editor_);
  keep_png("2-playing");
  note("with the status, playing: the bar " + std::to_string(bar_playing) + " high");
  EXPECT_EQ(bar_playing, bar_before) << "the bar grew while the status showed";
  // The play button has the keyboard now: Space presses it again.
  key("space");
  ASSERT_TRUE(wait_for([&] { return !pp::preview_state(agent).value("playing", true); }, 10s)) << "Space did not pause";
  ASSERT_TRUE(wait_for([&] { return pp::exact_unmarked(agent); }, 60s))
      << "the paused preview never showed an exact picture: " << pp::preview_state(agent).dump();
  const int bar_after = bar_height(d_, editor_);
  words = red_words(d_, editor_, bar_after);
  EXPECT_EQ(bar_after, bar_before) << "the bar grew while the status showed";
  ASSERT_TRUE(words) << "the status went with the pause";
  // The picture is looked for where it stood: under a bar grown by a line
  // it is smaller and lower, and no longer found there.
  std::optional<pp::Box> after;
  const bool found = wait_for([&] { return (after = pp::find_box(d_, editor_, 16.0 / 9.0)).has_value(); }, 10s);
  keep_png("3-paused-with-status");
  ASSERT_TRUE(found) << "the preview's picture is no longer where it stood before the status (the bar now "
                     << bar_after << " high, " << bar_before << " before)";
  note("with the status, paused: the bar " + std::to_string(bar_after) + " high, the picture at " + box_text(*after));
  EXPECT_EQ(box_text(*after), box_text(*before)) << "the preview's picture moved or changed its size with the status";

  // The sentence's head stands in the bar, its end is cut off there...
  const std::string flat = words_in(std::max(0, words->first - 6), 0, words->second - words->first + 12, bar_after, "4-status-words");
  note("the status says: " + flat);
  EXPECT_TRUE(holds(flat, GetParam().head)) << flat;
  EXPECT_FALSE(holds(flat, GetParam().tail)) << "the sentence stands whole in the bar: " << flat;

  // ...and is in the tip the status shows under the pointer.
  // The tip stands 4 pixels under the status's words, over the bar's foot
  // and the picture's top: the rectangle of its two lines is read. A tip
  // goes when anything in the page scrolls (the bin's list as its proxy
  // comes), and comes again as a person moves the pointer off and back.
  const int middle = (words->first + words->second) / 2;
  const int left = std::max(0, middle - 170), top = bar_after - 12;
  bool tipped = false;
  for (int hover = 0; hover < 6 && !tipped; ++hover) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(middle) + " 300");
    std::this_thread::sleep_for(200ms);
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(middle) + " " + std::to_string(bar_after / 2));
    tipped = screen_text().until([&] { return holds(seen = words_in(left, top, 340, 44, "5-tip-words"), GetParam().tail); }, 8s);
  }
  note("the tip says: " + seen);
  keep_png("5-tip");
  EXPECT_TRUE(tipped) << "the status's tip never said the sentence's end: " << seen;
  EXPECT_EQ(bar_height(d_, editor_), bar_before);

  // The preview's report saved: its note, Show in folder and Details take
  // the status's place, the buttons whole beside the note, and the bar and
  // the picture keep their size still.
  click(kStatusReportX, kStatusReportY);
  ASSERT_TRUE(wait_for([&] { return !red_words(d_, editor_, bar_height(d_, editor_)); }, 30s))
      << "the report's note never replaced the no-sound sentence" << (keep_png("6-no-report"), "");
  std::string bar_words;
  const bool detailed = wait_for([&] {
    bar_words = words_in(90, 0, 800, bar_before, "6-bar-words");
    return holds(bar_words, GetParam().report) && holds(bar_words, GetParam().details);
  }, 30s);
  keep_png("6-report");
  note("the bar says: " + bar_words);
  EXPECT_TRUE(detailed) << "the bar shows not both the note and its Details button: " << bar_words;
  EXPECT_EQ(bar_height(d_, editor_), bar_before) << "the bar grew with the report's note";
  const std::optional<pp::Box> reported = pp::find_box(d_, editor_, 16.0 / 9.0);
  ASSERT_TRUE(reported) << "the preview's picture is no longer where it stood with the report's note";
  EXPECT_EQ(box_text(*reported), box_text(*before)) << "the preview's picture moved or changed its size with the report's note";
}

INSTANTIATE_TEST_SUITE_P(
    Interface, StatusLine,
    ::testing::Values(StatusLanguage{"en", "Summer trip to the mountains", "plays without sound", "keeps the sound", "Preview report", "Details"},
                      StatusLanguage{"ru", "Летняя поездка в горы с друзьями", "без звука", "звук будет", "Отч", "Подроб"},
                      StatusLanguage{"uk", "Літня поїздка в гори з друзями", "без звуку", "звук буде", "перегляд", "Подроб"}),
    [](const auto& info) { return std::string(info.param.code); });

}  // namespace
}  // namespace status_line
}  // namespace vexlo::test
