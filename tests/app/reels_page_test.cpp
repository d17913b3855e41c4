// The Reels workspace of the editor in the real program under a window
// manager, driven with xdotool as a person would: two generated clips of
// espeak-ng speech with a two-second pause between two sentences made into
// a Reels project (its folder and recordings picked in the toolkit's
// choosers, stacked and lined up by their sound), opened again with its
// transcript, the pause taken out, captions made from the transcript, a
// picture added from a file with its appearance sound, and a moment cut
// and exported into a chosen folder. The exported MP4 carries the captions
// in its picture at their times, as the program's own text recognition
// reads them, and the picture's sound in its window.
//
// The page is never waited for by the clock: each step waits for what it
// writes into the package's reels.json, and then for the page to say what
// the step came to (only then has it drawn the project the step left).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "file_chooser_answer.h"
#include "screen_text.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }
void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }

json read_json(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

// The words the second sentence starts with, on the recording's clock:
// the first sentence lasts until 1.8 s, then two seconds of silence.
struct Word {
  const char* text;
  int from_ms, to_ms;
};
constexpr Word kWords[] = {{"Hello", 80, 380},   {"and", 400, 560},  {"welcome", 580, 1000}, {"to", 1020, 1140},
                           {"the", 1160, 1300},  {"show.", 1320, 1800}, {"This", 3900, 4150}, {"is", 4170, 4350},
                           {"the", 4370, 4500},  {"second", 4520, 4950}, {"part.", 4970, 5350}};

// The two clips: one 8 s picture each with the same spoken sound.
void make_clips(const fs::path& dir) {
  const std::string d = dir.string();
  ASSERT_EQ(std::system(("espeak-ng -w '" + d + "/s1.wav' 'hello and welcome to the show' && espeak-ng -w '" + d +
                         "/s2.wav' 'this is the second part'").c_str()), 0);
  run("ffmpeg -v error -y -i '" + d + "/s1.wav' -f lavfi -t 2 -i anullsrc=r=22050:cl=mono -i '" + d +
      "/s2.wav' -filter_complex '[0][1][2]concat=n=3:v=0:a=1,apad=whole_dur=8[a]' -map '[a]' '" + d + "/speech.wav'");
  for (const char* name : {"one", "two"})
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=8 -i '" + d +
        "/speech.wav' -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" + d + "/" + name + ".mp4'");
  run("ffmpeg -v error -y -f lavfi -i 'color=c=red:s=200x200,drawbox=x=40:y=40:w=120:h=120:color=yellow:t=fill' "
      "-frames:v 1 '" + d + "/picture.png'");
  ASSERT_TRUE(fs::exists(dir / "one.mp4") && fs::exists(dir / "two.mp4") && fs::exists(dir / "picture.png"));
}

// The transcript the speech job would write for the first recording.
void write_transcript(const fs::path& reels) {
  json doc = read_json(reels);
  ASSERT_TRUE(doc.is_object());
  const std::string asset = doc["working"]["assets"].begin().key();
  json tokens = json::array();
  int n = 0;
  for (const Word& w : kWords)
    tokens.push_back({{"id", "w" + std::to_string(++n)}, {"precision", "word"}, {"text", w.text},
                      {"originalText", w.text}, {"language", "en"}, {"startUs", w.from_ms * 1000},
                      {"endUs", w.to_ms * 1000}});
  doc["transcripts"][asset] = {{"assetId", asset}, {"version", 1}, {"language", "en"}, {"revision", 0},
                               {"coverage", json::array({{{"startUs", 0}, {"endUs", 8'000'000}}})}, {"tokens", tokens}};
  std::ofstream(reels) << doc.dump();
}

// The OCR engine's lines for the exported frame at `seconds`.
std::string frame_text(const fs::path& video, double seconds) {
  const fs::path frame = tmp() / ("frame-" + std::to_string(static_cast<int>(seconds * 1000)) + ".png");
  run("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i '" + video.string() + "' -frames:v 1 '" +
      frame.string() + "'");
  return image_text(frame);
}

bool has_line(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);)
    if (l == line) return true;
  return false;
}

// The RMS level in dB of the file's sound over [from, from + length).
double rms_db(const fs::path& video, double from, double length) {
  const std::string out = run("ffmpeg -hide_banner -ss " + std::to_string(from) + " -t " + std::to_string(length) +
                              " -i '" + video.string() + "' -vn -af astats -f null - 2>&1");
  const std::size_t at = out.rfind("RMS level dB: ");
  if (at == std::string::npos) return 0;
  const std::string value = out.substr(at + 14, out.find('\n', at) - at - 14);
  return value == "-inf" ? -200 : std::stod(value);
}

class ReelsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XAutoRepeatOff(d_);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  bool editor_shown() {
    return wait_for([&] { return (editor_ = window("nle-editor")) != 0; }, 90s);
  }
  ::Window window(const std::string& label) {
    return static_cast<::Window>(
        std::strtoul(run("xdotool search --onlyvisible --classname '^" + label + "$' | head -1").c_str(), nullptr, 10));
  }
  ::Window chooser() { return viewable_window_named(d_, DefaultRootWindow(d_), "vexlo", 200); }

  // Window-relative clicks: the page lays the workspace out the same on every run.
  void click(int x, int y) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.1 click 1");
  }

  // Opens the chooser with a click at (x, y), leaves its recent files for
  // the home folder (where a typed path is taken), types `path` and takes it.
  bool answer_chooser(int x, int y, const fs::path& path) {
    return answer_file_chooser([&] { click(x, y); }, [&] { return chooser(); }, path);
  }

  // The reels.json of the package once `ready` holds for it.
  template <class F>
  bool project_until(const fs::path& reels, F ready, std::chrono::seconds limit = 60s) {
    return wait_for([&] {
      const json doc = read_json(reels);
      return doc.is_object() && ready(doc);
    }, limit);
  }

  // Whether the page's header line comes to say `words` within a minute.
  // The page writes there what an action came to once it has drawn the
  // project the action left, and only then do its controls act on that
  // project: the package's file is written a moment before (seconds before
  // on a loaded machine), and a click or typing meanwhile goes to the
  // controls of the project as it was, which are then redrawn away.
  bool header_says(const std::string& words) {
    const bool said = screen_text().until(
        [&] { return label_in_blocks(screen_text().read({editor_, 0, 5, 1100, 45}, tmp() / "header.png", true), words).has_value(); },
        60s);
    if (!said) ADD_FAILURE() << "the page never said \"" << words << "\": " << screen_text().read({editor_, 0, 5, 1100, 45}, tmp() / "header.png");
    return said;
  }

  void keep_png(const std::string& name) {
    const fs::path folder = fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "reels-page";
    fs::create_directories(folder);
    run("import -window root '" + (folder / (name + ".png")).string() + "'");
  }

  Display* d_ = nullptr;
  ::Window editor_ = 0;
};

// Places on the 1440×900 editor window (window-relative).
constexpr int kStartReels[] = {630, 131}, kAddClip[] = {462, 252};
constexpr int kSync[] = {408, 335}, kCreate[] = {432, 370}, kOpenReels[] = {546, 333};
constexpr int kFindPauses[] = {787, 105}, kRemovePauses[] = {904, 105}, kCaptions[] = {836, 205};
constexpr int kPictureAt[] = {786, 391}, kPictureFile[] = {1022, 391};
constexpr int kCut[] = {1177, 571}, kExport[] = {899, 644};
// The word "show." of the transcript, then (with the word picked) Bleep and the sound's clean-up.
constexpr int kShow[] = {261, 292}, kBleep[] = {913, 473}, kEnhance[] = {1075, 515};

// How many of the document's clips are the picture and its pop placed at
// 4 s, where the test typed the picture's time.
int placed_at_four(const json& doc) {
  int placed = 0;
  if (!doc.is_object() || !doc.contains("tracks") || !doc.contains("assets")) return 0;
  for (const auto& [id, track] : doc["tracks"].items())
    for (const auto& c : track.value("clips", json::array())) {
      const json a = doc["assets"].value(c.value("assetId", ""), json::object());
      placed += (a.value("kind", "") == "image" || a.value("name", "") == "reels-image-sound-pop-v1") &&
                c.value("timelineStartUs", 0) == 4'000'000;
    }
  return placed;
}

int64_t working_end(const json& doc) {
  int64_t end = 0;
  for (const auto& [id, track] : doc["working"]["tracks"].items())
    for (const auto& c : track["clips"]) end = std::max(end, c["timelineStartUs"].get<int64_t>() + c["durationUs"].get<int64_t>());
  return end;
}

TEST_F(ReelsPage, TwoClipsPauseCaptionsPictureSoundMomentExport) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path media = tmp() / "media", projects = tmp() / "projects", out = tmp() / "out";
  fs::create_directories(media);
  fs::create_directories(projects);
  fs::create_directories(out);
  make_clips(media);
  const fs::path reels = projects / "My Reels.vexlo" / "reels.json";
  const fs::path exported = out / "Moment 1.mp4";
  {
    Program program(program_log("create.log"));
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    std::this_thread::sleep_for(3s);
    click(kStartReels[0], kStartReels[1]);
    ASSERT_TRUE(answer_chooser(kAddClip[0], kAddClip[1], media / "one.mp4"));
    ASSERT_TRUE(answer_chooser(kAddClip[0], kAddClip[1], media / "two.mp4"));
    click(kSync[0], kSync[1]);
    // Create with no folder chosen yet asks for the folder, and goes on with it.
    ASSERT_TRUE(answer_chooser(kCreate[0], kCreate[1], projects)) << "Create never asked for the project's folder";
    // Made, then lined up by sound: one more revision.
    ASSERT_TRUE(project_until(reels, [](const json& d) { return d["revision"] == 1; }, 120s));
    keep_png("created");
    const json made = read_json(reels);
    EXPECT_EQ(made["working"]["assets"].size(), 2u);
    EXPECT_EQ(working_end(made), 8'000'000);
  }
  // What the speech job would have heard, written while no program holds
  // the package; then the project opened again from its folder.
  write_transcript(reels);
  Program program(program_log("open.log"));
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown());
  std::this_thread::sleep_for(3s);
  click(kStartReels[0], kStartReels[1]);
  ASSERT_TRUE(answer_chooser(kOpenReels[0], kOpenReels[1], projects / "My Reels.vexlo"));
  ASSERT_TRUE(header_says("Working timeline: 8.00 s")) << "the project never showed";
  keep_png("opened");

  click(kFindPauses[0], kFindPauses[1]);
  click(kRemovePauses[0], kRemovePauses[1]);
  // The 2.1 s between "show." and "This", less 0.1 s kept on either side.
  ASSERT_TRUE(project_until(reels, [](const json& d) { return working_end(d) == 6'100'000; }))
      << read_json(reels)["working"].dump();
  ASSERT_TRUE(header_says("Pauses removed"));
  click(kCaptions[0], kCaptions[1]);
  ASSERT_TRUE(project_until(reels, [](const json& d) { return d.contains("captions") && d["captions"]["cueCount"] == 4; }));
  ASSERT_TRUE(header_says("Captions: 4"));
  keep_png("captions");

  // The picture at 4 s, after the last word, with its "pop". The time is
  // the first thing typed into the editor since a chooser closed: the
  // window is given the keyboard first, and the field read back before the
  // picture is chosen (its "00:00:00.00" has no 4), typed again if the
  // typing went astray (on a loaded machine it once did, and the picture
  // and its pop landed at 0 s).
  int tries = 0;
  const auto time_typed = [&] {
    ++tries;
    xdo("windowfocus --sync " + std::to_string(editor_));
    click(kPictureAt[0], kPictureAt[1]);
    key("ctrl+a");
    xdo("type '0:04.00'");
    key("Tab");
    return screen_text().until(
        [&] { return screen_text().read({editor_, 735, 375, 110, 32}, tmp() / "picture-at.png").find('4') != std::string::npos; },
        10s);
  };
  ASSERT_TRUE(time_typed() || time_typed() || time_typed())
      << "the picture's time never took the typing: " << screen_text().read({editor_, 735, 375, 110, 32}, tmp() / "picture-at.png");
  std::printf("the picture's time taken at try %d\n", tries);
  ASSERT_TRUE(answer_chooser(kPictureFile[0], kPictureFile[1], media / "picture.png"));
  ASSERT_TRUE(project_until(reels, [](const json& d) { return placed_at_four(d["working"]) == 2; }))
      << read_json(reels)["working"]["tracks"].dump();
  ASSERT_TRUE(header_says("Picture added: 00:00:04.00"));
  click(kCut[0], kCut[1]);
  // The moment is cut from the working timeline as it stands, picture and sound included.
  ASSERT_TRUE(project_until(reels, [](const json& d) { return d["moments"].size() == 1; }));
  EXPECT_EQ(placed_at_four(read_json(reels)["moments"][0]["document"]), 2) << read_json(reels)["moments"].dump();
  std::this_thread::sleep_for(2s);
  // Export with no folder chosen yet asks for it, and exports there.
  ASSERT_TRUE(answer_chooser(kExport[0], kExport[1], out)) << "Export never asked for the export folder";
  // A sanitizer build beside the whole suite takes minutes for the moment.
  ASSERT_TRUE(wait_for([&] { return fs::exists(exported) && fs::file_size(exported) > 0; }, 480s)) << "no export";
  std::this_thread::sleep_for(2s);
  keep_png("exported");

  const std::string probe = run("ffprobe -v error -show_entries stream=codec_name,width,height:format=duration -of compact '" +
                                exported.string() + "'");
  EXPECT_NE(probe.find("codec_name=h264|width=1080|height=1920"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration=6.1"), std::string::npos) << probe;
  // Each caption of four words at most, read in the middle of its time.
  const struct {
    double at;
    const char* line;
  } captions[] = {{0.6, "Hello and welcome to"}, {1.5, "the show."}, {2.5, "This is the second"}, {3.25, "part."}};
  for (const auto& c : captions) {
    const std::string seen = frame_text(exported, c.at);
    EXPECT_TRUE(has_line(seen, c.line)) << c.at << " s: " << seen;
  }
  EXPECT_FALSE(has_line(frame_text(exported, 5.0), "part.")) << "a caption stayed after its words";
  // The pop of the picture at 4 s in silence: loud in its window, quiet after.
  const double pop = rms_db(exported, 4.0, 0.15), after = rms_db(exported, 4.6, 0.4);
  std::printf("picture sound RMS: %.1f dB in 4.00-4.15 s, %.1f dB in 4.6-5.0 s\n", pop, after);
  EXPECT_GT(pop, -30);
  EXPECT_LT(after, -50);

  // "show." picked in the transcript and bleeped: its time muted on both
  // recordings' sound, the tone laid over it; then the recordings' sound
  // cleaned up into files of the package.
  click(kShow[0], kShow[1]);
  std::this_thread::sleep_for(2s);
  click(kBleep[0], kBleep[1]);
  ASSERT_TRUE(project_until(reels, [](const json& d) {
    int muted = 0;
    for (const auto& [id, track] : d["working"]["tracks"].items())
      for (const auto& c : track["clips"])
        muted += c["audio"]["muted"] == true && c["timelineStartUs"] == 1'320'000 && c["durationUs"] == 480'000;
    return muted == 2;
  })) << read_json(reels)["working"]["tracks"].dump();
  ASSERT_TRUE(header_says("Bleeped"));
  keep_png("bleeped");
  click(kEnhance[0], kEnhance[1]);
  ASSERT_TRUE(project_until(reels, [](const json& d) {
    int cleaned = 0;
    for (const auto& [id, a] : d["working"]["assets"].items())
      cleaned += a["location"]["path"].get<std::string>().ends_with(".flac");
    return cleaned == 2;
  }, 180s));
  keep_png("enhanced");
}

}  // namespace
}  // namespace vexlo::test
