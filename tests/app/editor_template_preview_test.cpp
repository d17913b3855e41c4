// A motion template's paused frames in the real program under a window
// manager: over a recording with its frame number burnt in, the "Title
// card" template is chosen in the track list and placed at the playhead
// (1 s) with its button, as a person places it. Right after, the paused
// preview read from the window at three times inside the card shows the
// card (its pixels plainly apart from the recording's own frame there) and
// holds the export's frame to 40 dB of luma.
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
namespace {

using nlohmann::json;
namespace pp = paused_preview;

constexpr int kCardFps = 30;
constexpr long long kCardAtUs = 1'000'000;
// The sequence times compared, in milliseconds: the card's title just in,
// held, and as it begins to go (its last second fades it out).
constexpr int kCardTimesMs[] = {2000, 3000, 4000};
// Points of the 1440×900 editor window, as the page lays it out: the side
// panel's Tracks tab, the template list in it and its button "Place at the
// playhead".
constexpr int kTracksTabX = 1325, kTracksTabY = 67, kTemplateListX = 1254, kTemplateListY = 346, kPlaceX = 1384,
              kPlaceY = 347;

class TemplatePreview : public PausedPreviewTest {
 protected:
  TemplatePreview() : PausedPreviewTest("editor-template-preview") {}
  bool choose_last_template(Bridge& agent);
};

// The clip the template was placed as: on a track of its own, of a motion
// asset; null while there is none.
json placed_card(Bridge& agent) {
  const json timeline = agent.ask("editor.readTimeline", {{"limit", 200}})["result"];
  for (const json& c : timeline["clips"])
    if (c.value("track", "") != "video-track-1" && c.value("track", "") != "audio-track-1") return c;
  return json();
}

// The share of the picture whose luma stands more than 40 apart from the
// plane's: where something is drawn over the recording.
double share_drawn_over(const std::string& rgb, const std::string& luma) {
  if (luma.empty() || rgb.size() != luma.size() * 3) return 0;
  std::size_t apart = 0;
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const auto c = [&](int k) { return double(static_cast<unsigned char>(rgb[i * 3 + k])); };
    const double y = 0.2126 * c(0) + 0.7152 * c(1) + 0.0722 * c(2);
    apart += std::fabs(y - double(static_cast<unsigned char>(luma[i]))) > 40;
  }
  return double(apart) / double(luma.size());
}

// The template list opened with a click and its last template taken with
// End, as a person does; on a busy machine the click can land before the
// panel took it, and End then moves the playhead instead: the choice is
// read back from the list's box and made again until it shows.
bool TemplatePreview::choose_last_template(Bridge& agent) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    click(kTemplateListX, kTemplateListY);
    std::this_thread::sleep_for(1s);
    key("Escape");
    key("End");
    std::this_thread::sleep_for(500ms);
    if (pp::preview_state(agent).value("playheadUs", 0LL) != kCardAtUs) {
      agent.ask("playback.seek", {{"timeUs", kCardAtUs}});
      continue;
    }
    const std::string seen = region_text(kTemplateListX - 130, kTemplateListY - 30, 170, 60, "template-list");
    if (seen.find("Title card") != std::string::npos) return true;
  }
  return false;
}

TEST_F(TemplatePreview, PlacedTitleCardIsInThePausedFramesAsExported) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path recording = tmp() / "counter-8s.mp4";
  make_counter_recording(recording, {8, 360, kCardFps});
  ASSERT_TRUE(fs::exists(recording));
  std::optional<Program> program;
  Bridge agent;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_on_recording(recording, kCardFps, "template.log", program, agent, seen));
  ASSERT_TRUE(wait_for([&] { return agent.ask("editor.readTimeline", {{"limit", 200}})["result"].value("total", 0) > 0; }, 30s))
      << "the recording was never placed";

  agent.ask("playback.seek", {{"timeUs", kCardAtUs}});
  std::optional<pp::Box> box;
  ASSERT_TRUE(wait_for([&] { return pp::exact_unmarked(agent) && (box = pp::find_box(d_, editor_, 16.0 / 9.0)); }, 60s))
      << "the preview never showed an exact picture: " << pp::preview_state(agent).dump() << (keep_png("no-picture"), "");
  std::fprintf(stderr, "the picture at %d,%d %dx%d\n", box->x, box->y, box->w, box->h);
  std::string before = pp::picture_of(d_, editor_, *box);

  // The Tracks tab, the template list opened and its last template (Title
  // card; the list is in the templates' order by id) taken, and the button
  // beside it pressed.
  click(kTracksTabX, kTracksTabY);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(choose_last_template(agent)) << "the list never showed Title card chosen"
                                           << (keep_png("template-not-chosen"), "");
  keep_png("template-chosen");
  click(kPlaceX, kPlaceY);
  const auto pressed = std::chrono::steady_clock::now();
  json card;
  ASSERT_TRUE(wait_for([&] { return !(card = placed_card(agent)).is_null(); }, 150s))
      << "the template was never placed" << (keep_png("not-placed"), "");
  std::fprintf(stderr, "the card placed %.1f s after the press: %s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count(), card.dump().c_str());
  EXPECT_EQ(card.value("timelineStartUs", 0LL), kCardAtUs);
  const json assets = agent.ask("editor.listAssets", json::object())["result"];
  EXPECT_NE(assets.dump().find("Title card"), std::string::npos) << assets.dump();

  // The paused frames as they come right after the placing, measured once
  // the export is made.
  std::vector<std::string> shown;
  for (int ms : kCardTimesMs) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const auto asked = std::chrono::steady_clock::now();
    agent.ask("playback.seek", {{"timeUs", ms * 1000LL}});
    shown.push_back(pp::exact_picture(agent, d_, editor_, *box, before, 60s));
    keep_png("paused-" + std::to_string(ms) + "ms");
    ASSERT_FALSE(shown.back().empty()) << "the exact frame never came: " << pp::preview_state(agent).dump();
    std::fprintf(stderr, "%d ms: exact in %.2f s\n", ms,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    pp::keep_rgb(shown.back(), box->w, box->h, kept("preview-" + std::to_string(ms) + "ms.png"));
    before = shown.back();
  }

  const fs::path film = tmp() / "card.mp4";
  std::string failure;
  const std::string route = pp::export_as_dialog(agent, film, *box, failure);
  ASSERT_FALSE(route.empty()) << failure;
  note("exported through " + route);
  std::vector<int> numbers;
  for (int ms : kCardTimesMs) numbers.push_back(pp::frame_at(ms * 1000LL, kCardFps));
  const std::map<int, std::string> exported = pp::luma_frames(film, numbers);
  // The recording alone at the picture's size, frame for frame the same
  // times (it starts the sequence at its own speed).
  const fs::path bare = tmp() / "bare.mp4";
  run("ffmpeg -nostdin -v error -y -i '" + recording.string() + "' -vf scale=" + std::to_string(box->w) + ":" +
      std::to_string(box->h) + " -c:v libx264 -qp 0 -preset ultrafast '" + bare.string() + "'");
  const std::map<int, std::string> recorded = pp::luma_frames(bare, numbers);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SCOPED_TRACE(std::to_string(kCardTimesMs[i]) + " ms");
    const int n = numbers[i];
    const double db = pp::luma_db(shown[i], exported.count(n) ? exported.at(n) : std::string());
    const double drawn = share_drawn_over(shown[i], recorded.count(n) ? recorded.at(n) : std::string());
    std::fprintf(stderr, "%d ms (frame %d): luma PSNR %.1f dB against the export; %.1f %% of it apart from the recording\n",
                 kCardTimesMs[i], n, db, drawn * 100);
    EXPECT_GE(db, 40.0);
    // The title and its line change a hundredth of the picture; a frame
    // without them, a twentieth of that (the encoder's own loss).
    EXPECT_GE(drawn, 0.005) << "the card is not in the paused frame";
  }
}

}  // namespace
}  // namespace vexlo::test
