// The Tracking tab's model trackers in the keyed tracking test build,
// under a window manager and driven with xdotool as a user would. In a
// saved montage of a generated clip where a person-like figure (a skin
// toned head over a blue body, on green) moves right: the selfie
// segmenter's Download shows its progress while the test's loopback HTTPS
// server holds the second half back, then the model is ready; tracking "A
// person" with "Make a person matte" stores a series whose box follows the
// figure in every frame and uploads the matte, which the program admits as
// owned media: an MP4 whose video ffprobe reads at the clip's size and
// frame count, white on the head and black on the ground. The agent's
// tracking.track of a person then runs the same model.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "../app/editor_window.h"
#include "../core/announcing_child.h"
#include "stored_series.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The clip: 640×360 at 30 frames a second for three seconds. The figure's
// head is an ellipse of radii 40×52 whose centre starts at (kHeadX0,
// kHeadY) and moves kDx px right each frame.
constexpr int kW = 640, kH = 360, kFrames = 90, kHeadX0 = 200, kHeadY = 110, kDx = 2;

void make_figure_clip(const fs::path& out) {
  // The figure, 160×250 with its head's centre at (80, 60), drawn once with
  // geq (a source of one frame: the expressions cost a power per pixel) and
  // repeated for each of the clip's frames, moved over the ground with overlay.
  const std::string head = "lte(pow((X-80)/40,2)+pow((Y-60)/52,2),1)";
  const std::string body = "gte(Y,116)*lt(abs(X-80),36+(Y-116)*0.3)";
  const std::string figure = "nullsrc=s=160x250:r=30:d=0.02,format=rgba,geq=r='if(" + head + ",224,40)':g='if(" + head +
                             ",172,60)':b='if(" + head + ",140,140)':a='255*max(" + head + "," + body +
                             ")',loop=loop=" + std::to_string(kFrames - 1) + ":size=1:start=0";
  run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x78a078:s=" + std::to_string(kW) + "x" + std::to_string(kH) +
      ":r=30:d=3 -f lavfi -i \"" + figure + "\" -filter_complex \"[0][1]overlay=x='" + std::to_string(kHeadX0 - 80) +
      "+" + std::to_string(kDx) + "*n':y=" + std::to_string(kHeadY - 60) +
      ":format=auto,format=yuv420p\" -c:v libx264 -preset ultrafast -g 30 '" + out.string() + "'");
}

// A route of the release server: the model's path under the catalogue's
// host, its first half sent and the rest held until the test lets it go.
void write_routes(const fs::path& work) {
  fs::copy_file(VEXLO_TRACKING_KEYED_MODEL, work / "selfie_segmenter.tflite", fs::copy_options::overwrite_existing);
  const json routes = {{"/mediapipe-models/image_segmenter/selfie_segmenter/float16/1/selfie_segmenter.tflite",
                        {{"file", "selfie_segmenter.tflite"}, {"mode", "half-held"}}}};
  std::ofstream(work / "routes.json") << routes.dump();
}

// The person's box in every frame: its centre moved from the first frame's
// as the figure moved within 4 px across, the first on the figure's within
// 6 (the mask is a 256-cell grid over 640 px, and the foot's thin corners
// fall either side), its top on the head's top within 4 px and its width
// the foot's (the widest row, 2 × 75.9 px) within 8.
constexpr double kTop = kHeadY - 52, kFoot = 2 * (36 + (249 - 116) * 0.3);

void expect_follows_figure(const StoredSeries& s) {
  EXPECT_EQ(s.header["tracker"], "person");
  EXPECT_EQ(s.header["modelId"], "selfie_segmenter");
  EXPECT_EQ(s.header["width"], kW);
  EXPECT_EQ(s.header["height"], kH);
  ASSERT_EQ(s.rows.size(), static_cast<std::size_t>(kFrames));
  ASSERT_EQ(s.rows[0].points.size(), 3u);
  const double first = s.rows[0].points[0].x;
  EXPECT_NEAR(first, kHeadX0, 6);
  double worst = 0;
  for (std::size_t k = 0; k < s.rows.size(); ++k) {
    const SeriesRow& r = s.rows[k];
    ASSERT_EQ(r.points.size(), 3u);
    const double off = std::abs(r.points[0].x - first - kDx * static_cast<double>(k));
    worst = std::max(worst, off);
    EXPECT_NEAR(r.time_us, static_cast<double>(k) * 1e6 / 30, 1) << "frame " << k;
    EXPECT_GT(r.score, 0.05) << "frame " << k;
    EXPECT_LE(off, 4.0) << "frame " << k << " centre at " << r.points[0].x << ", " << r.points[0].y;
    EXPECT_NEAR(r.points[1].y, kTop, 4) << "frame " << k;
    EXPECT_NEAR(r.points[2].x - r.points[1].x, kFoot, 8) << "frame " << k;
  }
  std::fprintf(stderr, "person box over %zu frames, its centre's motion at most %.2f px from the figure's; frame 0 box "
               "(%.0f, %.0f)-(%.0f, %.0f)\n", s.rows.size(), worst, s.rows[0].points[1].x, s.rows[0].points[1].y,
               s.rows[0].points[2].x, s.rows[0].points[2].y);
}

// The one person matte the program admitted into the package's owned media.
std::optional<fs::path> admitted_matte(const fs::path& package) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(package / "media" / "owned", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("person-matte-") && name.ends_with(".mp4")) return entry.path();
  }
  return std::nullopt;
}

// The matte's first frame as gray pixels, decoded by ffmpeg.
std::string first_gray_frame(const fs::path& movie) {
  return run("ffmpeg -nostdin -v error -i '" + movie.string() + "' -frames:v 1 -f rawvideo -pix_fmt gray -");
}

// The matte the program admitted: its video as ffprobe reads it, and its
// first frame white on the head and black on the ground.
void expect_matte_of_figure(const fs::path& package) {
  const std::optional<fs::path> matte = admitted_matte(package);
  ASSERT_TRUE(matte.has_value()) << "no matte was admitted";
  const json probe = json::parse(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height,nb_read_frames -of json '" + matte->string() + "'"),
                                 nullptr, false);
  ASSERT_TRUE(probe.is_object() && probe["streams"].size() == 1u) << probe.dump();
  const json& video = probe["streams"][0];
  EXPECT_EQ(video["codec_name"], "mjpeg") << video.dump();
  EXPECT_EQ(video["width"], kW) << video.dump();
  EXPECT_EQ(video["height"], kH) << video.dump();
  EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames)) << video.dump();
  std::fprintf(stderr, "matte %s: %s\n", matte->filename().c_str(), video.dump().c_str());
  const std::string gray = first_gray_frame(*matte);
  ASSERT_EQ(gray.size(), static_cast<std::size_t>(kW * kH));
  const auto at = [&](int x, int y) { return static_cast<int>(static_cast<unsigned char>(gray[y * kW + x])); };
  EXPECT_GT(at(kHeadX0, kHeadY), 200) << "the head is not in the matte";
  EXPECT_LT(at(20, 20), 50) << "the ground is in the matte";
  EXPECT_LT(at(600, 300), 50) << "the ground is in the matte";
}

class TrackingModelsPage : public EditorWindowTest {
 protected:
  TrackingModelsPage()
      : EditorWindowTest("tracking-models", fs::path(VEXLO_TRACKING_KEYED_PROGRAM).filename().string()) {}

  // The side panel right of the player, where the Tracking tab shows its
  // choices, the model's download and the tracking's outcome, as the OCR
  // engine reads it now: a fifth of the window's pixels, which the engine
  // reads in less than half the time of the whole window's.
  std::string panel() { return region_text(1160, 44, 1440 - 1160, 900 - 44, "panel"); }

  // Whether the panel comes to show `phrase` within a minute; `seen` is the
  // last text read, its lines joined by spaces.
  bool panel_says(const std::string& phrase, std::string& seen) {
    return comes_to_say([&] { return panel(); }, phrase, seen);
  }
};

TEST_F(TrackingModelsPage, SegmenterDownloadsThenAPersonIsTrackedAndMatted) {
  // In the 1440×900 window: the Tracking tab, the model's Download and Track.
  constexpr int tab_x = 1380, tab_y = 66;
  // Track stands lower while the model row is shown.
  constexpr int download_x = 1290, download_y = 181, track_x = 1300, track_y = 225;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";

  const fs::path work = tmp() / "server";
  fs::create_directories(work);
  write_routes(work);
  const std::string tls = VEXLO_TRACKING_KEYED_TLS;
  vexlo::testing::AnnouncingChild server({"python3",
                                          std::string(std::getenv("VEXLO_SOURCE_DIR")) +
                                              "/tests/update_download/release_server.py",
                                          work.string(), std::to_string(VEXLO_TRACKING_KEYED_PORT),
                                          tls + "/server.pem", tls + "/server.key", tls + "/ca.pem"});
  ASSERT_NE(server.line().find("\"port\""), std::string::npos) << "the model server did not start";

  const fs::path p = tmp() / "Walk.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path clip = tmp() / "figure.mp4";
  make_figure_clip(clip);
  ASSERT_TRUE(fs::exists(clip));

  std::optional<Program> program;
  ASSERT_NO_FATAL_FAILURE(
      open_bridged_editor_on(p, program, tmp() / "program.log", nullptr, VEXLO_TRACKING_KEYED_PROGRAM));
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, clip)) << "the media chooser never took the clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  // "A person — Selfie Segmenter": the seventh of the list (a point, then
  // the catalogue's rows).
  std::string seen;
  click(tab_x, tab_y);
  ASSERT_TRUE(panel_says("What to track", seen)) << seen;
  // From the tab, Tab reaches the clip's list and then this one without
  // opening it; the arrow keys step through its choices.
  key("Tab");
  key("Tab");
  for (int i = 0; i < 6; ++i) key("Down");
  // Its size beside its Download (the multiclass segmenter above it is 16 MB).
  ASSERT_TRUE(panel_says("0.3 MB", seen)) << seen;
  ASSERT_NE(seen.find("Download the model"), std::string::npos) << seen;

  // Download: the bar stands at half while the server holds the rest back.
  const fs::path model = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "models" / "mediapipe" / "selfie_segmenter.tflite";
  for (int attempt = 0; attempt < 3 && !fs::exists(work / "half-sent"); ++attempt) {
    click(download_x, download_y);
    wait_for([&] { return fs::exists(work / "half-sent"); }, 20s);
  }
  ASSERT_TRUE(fs::exists(work / "half-sent")) << "the download never asked the server: " << shot("no-download");
  // The bar's text, which the OCR engine may read as two lines.
  EXPECT_TRUE(panel_says("50%", seen)) << seen;
  EXPECT_NE(seen.find("Downloading"), std::string::npos) << seen;
  EXPECT_FALSE(fs::exists(model));
  std::ofstream(work / "release").put('\n');
  ASSERT_TRUE(wait_for([&] { return fs::exists(model); }, 60s)) << "the model was not kept";
  EXPECT_EQ(read_text(model), read_text(VEXLO_TRACKING_KEYED_MODEL));
  // Ready: the model row gone, the matte's box still there.
  ASSERT_TRUE(screen_text().until([&] { return panel().find("Download the model") == std::string::npos; }, 60s));
  EXPECT_TRUE(panel_says("Make a person", seen)) << seen;

  // Track, with the matte box left checked. On a loaded machine the
  // player may miss a frame even with new players ("The clip's frame at
  // 0.017 s could not be read"): like a user, the test presses Track again
  // then.
  bool matted = false;
  for (int attempt = 0; attempt < 3 && !matted; ++attempt) {
    click(track_x, track_y);
    // The outcome shows once the matte is admitted, or as a failure, which
    // leaves no file: until the matte is there the panel is read every few
    // seconds, for a failure, not on each of the job's progress steps.
    auto last_read = std::chrono::steady_clock::now() - 1h;
    screen_text().until([&] {
      if (!admitted_matte(p) && std::chrono::steady_clock::now() - last_read < 4s) return false;
      last_read = std::chrono::steady_clock::now();
      seen = panel();
      std::replace(seen.begin(), seen.end(), '\n', ' ');
      return seen.find("Person matte added") != std::string::npos || seen.find("Tracking failed") != std::string::npos;
    }, 300s);
    // The text recognition may drop the space after the comma, depending
    // on the picture behind the panel (the matted clip, now).
    std::string words = seen;
    std::erase(words, ' ');
    matted = words.find("Personmatteadded,frames:90") != std::string::npos;
    if (!matted) std::fprintf(stderr, "track attempt %d: %s\n", attempt + 1, seen.c_str());
  }
  ASSERT_TRUE(matted) << seen << read_text(tmp() / "program.log").substr(0, 6000);
  const std::optional<StoredSeries> series = stored_series(p, "person");
  ASSERT_TRUE(series.has_value()) << "no person series was stored";
  expect_follows_figure(*series);

  expect_matte_of_figure(p);

  // The matte is in the bin, beside the clip.
  const json opened = json::parse(devtool("nle_open_project", json{{"projectPath", p.string()}}.dump()), nullptr, false);
  ASSERT_TRUE(opened.is_object()) << opened.dump();
  EXPECT_EQ(opened["document"]["assets"].size(), 2u) << opened.dump();
  // And laid on the clip it was made of: its effects hold the matte, naming
  // the new mask.
  std::string mask_id;
  for (const auto& [id, asset] : opened["document"]["assets"].items())
    if (asset.value("kind", "") == "video" && asset.dump().find("matte") != std::string::npos) mask_id = id;
  bool laid = false;
  for (const auto& [id, track] : opened["document"]["tracks"].items())
    for (const auto& clip : track.value("clips", json::array()))
      for (const auto& effect : clip.value("effects", json::array()))
        laid = laid || (effect.value("kind", "") == "custom" && effect["parameters"].value("role", "") == "matte" &&
                        effect["parameters"].value("maskAssetId", "") == mask_id && !mask_id.empty());
  EXPECT_TRUE(laid) << opened.dump();
  keep_png("finished");

  // The agent's tracking.track of a person takes the downloaded one of the
  // two person models, runs it and stores the same.
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
  const json timeline = agent.ask("editor.readTimeline", json::object());
  ASSERT_EQ(timeline["result"]["clips"].size(), 1u) << timeline.dump();
  const json tracked = agent.ask("tracking.track", {{"clipId", timeline["result"]["clips"][0]["id"]}, {"tracker", "person"}}, 300000);
  ASSERT_TRUE(tracked.value("ok", false)) << tracked.dump();
  EXPECT_EQ(tracked["result"]["frameCount"], kFrames) << tracked.dump();
  EXPECT_EQ(tracked["result"]["kind"], "person") << tracked.dump();
  EXPECT_EQ(tracked["result"]["modelId"], "selfie_segmenter") << tracked.dump();
  expect_follows_figure(*stored_series(p, "person"));
}

}  // namespace
}  // namespace vexlo::test
