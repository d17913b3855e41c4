// Played frames of documents the compositor refuses (a cross-dissolve,
// clips at 0.5 and 1.5 times, those under a text overlay, a fade through a
// colour, a motion template's title over cards), asked of the proxies' renderer as the page asks them while
// playing: each is drawn at once by the compositor from the nearest
// document it draws and says so (the page marks it as the light frame),
// every clip's source time through its speed and a cross-dissolve's sides
// faded, held against the Compatible export read back with the real FFmpeg.
// A paused frame of such a document is answered there the same way, as the
// stand-in the page shows marked as drawing while it asks the exact one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "preview_against_export.h"
#include "run_fixture.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;
using vexlo::nle::export_render::PreviewSource;
using vexlo::nle::export_render::export_frame_times;
using vexlo::nle::export_render::kPreviewSourceMissing;

namespace {

constexpr std::uint32_t kNearWidth = 320, kNearHeight = 180, kNearFps = 30;
constexpr std::uint64_t kNearDuration = 2'000'000;

// The recording in two clips, the first at half speed and the second at
// one and a half, each asset with the frame rate the importer's probe
// records.
json::Value near_retimed(ExportRun& run) {
  const std::string media = run.media("retimed-320", "320x180", 4);
  ExportDoc d;
  d.sequence({"v1"}, kNearDuration, kNearWidth, kNearHeight);
  d.asset("a", "video", media,
          {{"width", kNearWidth}, {"height", kNearHeight}, {"durationUs", 4'000'000},
           {"frameRate", {{"numerator", 30}, {"denominator", 1}}}});
  d.track("v1", "video",
          {clip("slow", "a", 0, 1'000'000, {{"speed", 0.5}, {"sourceDurationUs", 500'000}}),
           clip("fast", "a", 1'000'000, 1'000'000, {{"speed", 1.5}, {"sourceStartUs", 500'000}, {"sourceDurationUs", 1'500'000}})});
  return d.doc;
}

// The retimed clips under white text, which the export draws from its
// subtitle file and the preview burns with the same filter.
json::Value near_retimed_text(ExportRun& run) {
  ExportDoc d;
  d.doc = near_retimed(run);
  d.doc["sequences"]["s1"]["trackIds"] = json::Value::array({"overlay-track-1", "v1"});
  d.doc["assets"]["text-1"] = json::Value{{"id", "text-1"}, {"kind", "text"}, {"width", kNearWidth}, {"height", kNearHeight},
                                          {"fingerprint", json::Value::object()}, {"location", nullptr}};
  const json::Value parameters{{"role", "textOverlay"}, {"text", "Hello preview"}, {"fontFamily", "Inter Tight"},
                               {"fontWeight", 700},     {"fontSize", 40},          {"color", "#ffffff"},
                               {"x", 0.5},              {"y", 0.5},                {"backgroundOpacity", 0}};
  d.track("overlay-track-1", "overlay",
          {clip("text-clip", "text-1", 300'000, 1'400'000, {{"effects", json::Value::array({effect("custom", parameters)})}})});
  return d.doc;
}

// Two recordings meeting in a cross-dissolve on a two-colour gradient, the
// second zoomed by keys, as the fixture lays them out.
json::Value near_dissolve(ExportRun& run) {
  json::Value doc = run.two_clip_document(kNearDuration, kNearWidth, kNearHeight);
  doc["sequences"]["s1"]["presentationComposition"]["backgroundParameters"]["backgroundValue"] = "gradient:45:#112233,#778899";
  for (auto& [id, asset] : doc["assets"].items())
    if (asset.value("kind", "") == "video") asset["frameRate"] = json::Value{{"numerator", 30}, {"denominator", 1}};
  return doc;
}

// The retimed clips meeting in a fade through black, which the nearest
// document draws as a fade of each clip's opacity over the sequence's
// colour.
json::Value near_fade(ExportRun& run) {
  json::Value doc = near_retimed(run);
  json::Value& clips = doc["tracks"]["v1"]["clips"];
  clips[0]["transitionOut"] = json::Value{{"kind", "fade-color"}, {"durationUs", 300'000}, {"color", "#000000"}};
  clips[1]["transitionIn"] = json::Value{{"kind", "fade-color"}, {"durationUs", 300'000}, {"color", "#000000"}};
  return doc;
}

// A title over the recording's card on its gradient, as a motion template
// is placed: a ProRes 4444 film with its alpha on a video track of its
// own above the card.
json::Value near_title(ExportRun& run) {
  const stdfs::path title = scratch() / "nearest-title-320.mov";
  if (!stdfs::exists(title))
    run_command("ffmpeg -v error -y -f lavfi -i 'color=c=black@0.0:s=320x180:r=30:d=3,format=rgba,"
                "drawbox=x=100:y=60:w=120:h=60:color=red@1:t=fill' -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le '" +
                title.string() + "'");
  ExportDoc d;
  d.doc = near_retimed(run);
  d.doc["sequences"]["s1"]["trackIds"] = json::Value::array({"t2", "v1"});
  d.asset("title", "video", title.string(),
          {{"codec", "prores"}, {"width", kNearWidth}, {"height", kNearHeight}, {"durationUs", 3'000'000},
           {"frameRate", {{"numerator", 30}, {"denominator", 1}}}, {"variableFrameRate", false}});
  const json::Value card{{"backgroundType", "gradient"}, {"backgroundValue", "gradient:0:#00ff00,#0000ff"},
                         {"gradientAngle", 0},           {"padding", 0.08},
                         {"radius", 12},                 {"shadow", 40}};
  for (auto& clip : d.doc["tracks"]["v1"]["clips"]) {
    clip["speed"] = 1;
    clip["effects"] = json::Value::array({effect("background", card)});
  }
  json::Value& clips = d.doc["tracks"]["v1"]["clips"];
  clips[0]["sourceDurationUs"] = 1'000'000;
  clips[1]["sourceStartUs"] = 1'000'000;
  clips[1]["sourceDurationUs"] = 1'000'000;
  d.track("t2", "video", {clip("title-clip", "title", 0, 2'000'000)});
  return d.doc;
}

// One recording cut in two at 1 s on a card with a shadow, the halves
// joined by a cross-dissolve of 0.5 s as the timeline sets it (each side's
// transition over its own edge): the first half plays on beneath the
// second's fade.
json::Value near_cut_dissolve(ExportRun& run) {
  const std::string media = run.media("retimed-320", "320x180", 4);
  ExportDoc d;
  d.sequence({"v1"}, kNearDuration, kNearWidth, kNearHeight);
  d.asset("a", "video", media,
          {{"width", kNearWidth}, {"height", kNearHeight}, {"durationUs", 4'000'000},
           {"frameRate", {{"numerator", 30}, {"denominator", 1}}}});
  const json::Value card{{"backgroundType", "color"}, {"color", "#e8ecf0"}, {"padding", 0.08},
                         {"radius", 12},              {"shadow", 40}};
  const json::Value effects = json::Value::array({effect("background", card)});
  const json::Value dissolve{{"kind", "cross-dissolve"}, {"durationUs", 500'000}, {"color", nullptr}};
  d.track("v1", "video",
          {clip("first", "a", 0, 1'000'000, {{"effects", effects}, {"transitionOut", dissolve}}),
           clip("second", "a", 1'000'000, 1'000'000,
                {{"effects", effects}, {"sourceStartUs", 1'000'000}, {"transitionIn", dissolve}})});
  return d.doc;
}

struct Near {
  const char* name;
  json::Value (*document)(ExportRun&);
  // The least luma PSNR against the export: where the nearest document
  // draws what the export draws, its exact-route bound; a transition's
  // frames are drawn apart from the export's graph (a cut, or a fade of
  // each side over the card's backdrop), and are held to the rest.
  double least_y;
  // The frames of a transition, held to `transition_y` only.
  std::uint64_t transition_from = 0, transition_to = 0;
  double transition_y = 0;
};

// The luma PSNR of the shown planes against the export's frame n or a
// neighbour, the best of them: the export's graph times a keyed zoom on a
// grid of its own, which may put a frame's zoom a frame away from the
// scene's.
double luma_against_export(const std::string& shown, const std::vector<std::string>& film, std::uint64_t n) {
  double best = 0;
  for (std::uint64_t k = n == 0 ? 0 : n - 1; k <= n + 1 && k < film.size(); ++k)
    best = std::max(best, test_yuv::yuv420_psnr(shown, film[k], kNearWidth, kNearHeight).y);
  return best;
}

TEST_F(ExportRun, PlayedFramesOfDocumentsTheCompositorRefusesComeFromTheNearestDocument) {
  const Near cases[] = {
      {"retimed", near_retimed, 38.0},
      {"retimed-text", near_retimed_text, 36.0},
      // The clips overlap from 0.75 s to 1.25 s. The second's keyed zoom is
      // drawn by the compositor, which places its crop at fractions of a
      // pixel where the graph rounds it to whole ones: a few frames of it
      // measured 25.6 dB, the others 36 dB or more; the dissolve's frames,
      // each side faded over the card's gradient, 34 dB or more.
      {"cross-dissolve", near_dissolve, 24.0, 22, 38, 30.0},
      // The fade through black runs from 0.7 s to 1.3 s; drawn as a fade of
      // each clip over the sequence's colour it measured 19 dB or more
      // there (as a cut, 6 dB).
      {"fade-color", near_fade, 38.0, 21, 39, 16.0},
      // Two clips with cards under the title: a document the compositor
      // refuses for the title's clip, which has no card of its own.
      {"title", near_title, 30.0},
      // The second half's fade over the first from 1 s to 1.5 s. The card on
      // a light colour measured 31.6 dB throughout (the two routes' card
      // edges and shadows part at this size), 27.4 dB or more in the fade.
      {"cut with a cross-dissolve", near_cut_dissolve, 30.0, 30, 46, 25.0},
  };
  for (const Near& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value doc = c.document(*this);
    const std::string out = (dir / (std::string(c.name) + "-nearest.mp4")).string();
    auto started = start(request(doc, out, kNearWidth, kNearHeight, kNearFps, "compatible", "quality"));
    ASSERT_TRUE(started.ok()) << started.error().message;
    const JobProgress done = wait_end(started->job_id);
    ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
    const std::vector<std::string> film = export_planes(out, kNearWidth, kNearHeight);
    ASSERT_GE(film.size(), 60u);
    // The proxies' renderer of a package with none made yet: the nearest
    // document is read from the sources.
    PreviewFrameRenderer light(PreviewSource::Proxy);
    // Two jumps while paused, the second while the nearest document's first
    // frame after the first is still being drawn: each is answered at once
    // by the nearest document's frame, the stand-in the page marks as
    // drawing until the exact renderer's frame comes, and the frames from
    // the last one are drawn ahead.
    std::vector<BgraFrame> stand_ins;
    const std::uint64_t jumps[] = {40, 0};
    for (std::uint64_t n : jumps) {
      bool nearest = false;
      auto paused = light.render(doc, "s1", export_frame_times(n, kNearFps, kNearDuration).sceneTimeUs, kNearWidth,
                                 kNearHeight, {}, PreviewPace::Paused, &nearest);
      ASSERT_TRUE(paused.ok()) << "paused frame " << n << ": " << paused.error().message;
      EXPECT_TRUE(nearest) << "paused frame " << n;
      ASSERT_EQ(paused->pixels.size(), std::size_t(kNearWidth) * kNearHeight * 4);
      stand_ins.push_back(std::move(*paused));
    }
    const std::vector<std::string> paused_shown = preview_planes(dir, stand_ins, kNearWidth, kNearHeight);
    ASSERT_EQ(paused_shown.size(), stand_ins.size());
    for (std::size_t k = 0; k < paused_shown.size(); ++k) {
      const bool in_transition = jumps[k] >= c.transition_from && jumps[k] < c.transition_to;
      EXPECT_GE(luma_against_export(paused_shown[k], film, jumps[k]), in_transition ? c.transition_y : c.least_y)
          << "paused frame " << jumps[k];
    }
    bool nearest = true;
    // Asked at the playing rate, as the page asks them; measured once all
    // are drawn.
    std::vector<BgraFrame> played;
    for (std::uint64_t n = 0; n < 60; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kNearFps));
      const std::uint64_t at = export_frame_times(n, kNearFps, kNearDuration).sceneTimeUs;
      nearest = false;
      auto frame = light.render(doc, "s1", at, kNearWidth, kNearHeight, {}, PreviewPace::Playing, &nearest);
      ASSERT_TRUE(frame.ok()) << "played frame " << n << ": " << frame.error().message;
      EXPECT_TRUE(nearest) << "played frame " << n;
      ASSERT_EQ(frame->pixels.size(), std::size_t(kNearWidth) * kNearHeight * 4);
      played.push_back(std::move(*frame));
    }
    const std::vector<std::string> shown = preview_planes(dir, played, kNearWidth, kNearHeight);
    ASSERT_EQ(shown.size(), played.size());
    double least = 99, least_transition = 99;
    for (std::uint64_t n = 0; n < shown.size(); ++n) {
      const double y = luma_against_export(shown[n], film, n);
      const bool in_transition = n >= c.transition_from && n < c.transition_to;
      (in_transition ? least_transition : least) = std::min(in_transition ? least_transition : least, y);
      EXPECT_GE(y, in_transition ? c.transition_y : c.least_y) << "played frame " << n;
    }
    std::printf("%s: played frames 0-59 from the nearest document, least luma PSNR %.1f dB, %.1f dB in the transition, "
                "%llu taken from the frames drawn ahead\n",
                c.name, least, least_transition, static_cast<unsigned long long>(light.frames_taken_ahead()));
    // Played from the paused frame, in order, the frames come from those
    // drawn ahead (the first is the pause's own): the playing road's
    // own rate, and no frame of the first jump's time in its place (the
    // pictures above are each of their own time). A light copy of the
    // title's film made meanwhile opens the document again once, and that
    // frame is drawn when asked.
    EXPECT_GE(light.frames_taken_ahead(), 58u);
  }
}

// A paused jump back once the drawing ahead of a paused frame near the end
// has reached the sequence's end and stopped, the frames after that one
// still queued: the jump is answered with its own frame. The drawing
// started again from the jump queued its frames behind the ones left, and
// the ask, waiting for its frame at the front, waited until a newer ask
// came (in the editor, never: the next paint waited on this one).
TEST_F(ExportRun, PausedNearestJumpBackAfterTheDrawingReachedTheEndIsAnswered) {
  const json::Value doc = near_retimed(*this);
  PreviewFrameRenderer light(PreviewSource::Proxy);
  const auto at = [](std::uint64_t n) { return export_frame_times(n, kNearFps, kNearDuration).sceneTimeUs; };
  // Frame 57 of 60: the two after it are drawn ahead, and then the drawing ends.
  ASSERT_TRUE(light.render(doc, "s1", at(57), kNearWidth, kNearHeight, {}, PreviewPace::Paused).ok());
  // Two small frames take milliseconds; the pause before the jump is a person's.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto jump = std::async(std::launch::async, [&] {
    return light.render(doc, "s1", at(10), kNearWidth, kNearHeight, {}, PreviewPace::Paused);
  });
  const bool answered = jump.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the jump back to frame 10 was never answered";
  // A newer ask lets a waiting one go, so that the test ends either way.
  if (!answered) (void)light.render(doc, "s1", at(20), kNearWidth, kNearHeight, {}, PreviewPace::Paused);
  auto frame = jump.get();
  if (!answered) return;
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  // The jump's own picture: the same as a renderer that never drew ahead draws.
  PreviewFrameRenderer fresh(PreviewSource::Proxy);
  auto expected = fresh.render(doc, "s1", at(10), kNearWidth, kNearHeight, {}, PreviewPace::Paused);
  ASSERT_TRUE(expected.ok()) << expected.error().message;
  EXPECT_TRUE(frame->pixels == expected->pixels) << "the jump back was answered with another frame";
}

// The retimed clips with a gap between them, and texts placed one after
// the other with the timeline's Text button: the paused stand-in of each
// at its time (the second in the gap) carries the text just placed, as
// the export's frame does, where the stand-in of the document before it
// showed none. The second text's stand-in was drawn without it: the text
// filter kept for the first text's lines was handed out again.
json::Value with_text(json::Value doc, const char* id, std::uint64_t at) {
  if (!doc["tracks"].contains("overlay-track-1")) {
    doc["sequences"]["s1"]["trackIds"] = json::Value::array({"overlay-track-1", "v1"});
    doc["tracks"]["overlay-track-1"] = json::Value{
        {"id", "overlay-track-1"}, {"kind", "overlay"}, {"visible", true}, {"muted", false}, {"clips", json::Value::array()}};
  }
  doc["assets"][id] = json::Value{{"id", id}, {"kind", "text"}, {"width", kNearWidth}, {"height", kNearHeight},
                                  {"fingerprint", json::Value::object()}, {"location", nullptr}};
  const json::Value parameters{{"role", "textOverlay"}, {"text", "Placed"}, {"fontFamily", "Inter Tight"},
                               {"fontWeight", 700},     {"fontSize", 48},   {"color", "#ffffff"},
                               {"x", 0.5},              {"y", 0.5},         {"backgroundOpacity", 0.7}};
  doc["tracks"]["overlay-track-1"]["clips"].push_back(
      clip(std::string(id) + "-clip", id, at, 500'000, {{"effects", json::Value::array({effect("custom", parameters)})}}));
  return doc;
}

TEST_F(ExportRun, PausedNearestStandInsCarryEachTextJustPlaced) {
  json::Value doc = near_retimed(*this);
  doc["tracks"]["v1"]["clips"][1]["timelineStartUs"] = 1'200'000;
  doc["tracks"]["v1"]["clips"][1]["durationUs"] = 800'000;
  doc["tracks"]["v1"]["clips"][1]["sourceDurationUs"] = 1'200'000;
  // The first text's first frame, the second's in the gap, the third's on
  // the second clip.
  const std::uint64_t frames[] = {6, 30, 45};
  PreviewFrameRenderer light(PreviewSource::Proxy);
  json::Value previous;
  for (std::size_t k = 0; k < std::size(frames); ++k) {
    SCOPED_TRACE(frames[k]);
    const std::uint64_t at = export_frame_times(frames[k], kNearFps, kNearDuration).sceneTimeUs;
    bool nearest = false;
    auto before = light.render(doc, "s1", at, kNearWidth, kNearHeight, {}, PreviewPace::Paused, &nearest);
    ASSERT_TRUE(before.ok()) << before.error().message;
    previous = doc;
    // Each edit counts the revision on, as the editor's session does.
    doc = with_text(doc, ("text-" + std::to_string(k)).c_str(), at);
    doc["revision"] = int(k) + 1;
    auto placed = light.render(doc, "s1", at, kNearWidth, kNearHeight, {}, PreviewPace::Paused, &nearest);
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    EXPECT_TRUE(nearest);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < placed->pixels.size(); ++i) changed += placed->pixels[i] != before->pixels[i];
    EXPECT_GT(changed, 1000u) << "the stand-in does not show the text just placed";
    // Drawn beneath the text by the document opened for the first frame,
    // its plan and decoders kept: the picture a renderer opening this
    // document anew draws.
    EXPECT_EQ(light.documents_opened(), 1u) << "the document was opened anew for a text placed";
    PreviewFrameRenderer fresh(PreviewSource::Proxy);
    auto anew = fresh.render(doc, "s1", at, kNearWidth, kNearHeight, {}, PreviewPace::Paused);
    ASSERT_TRUE(anew.ok()) << anew.error().message;
    EXPECT_TRUE(placed->pixels == anew->pixels) << "the kept drawing's stand-in differs from one opened anew";
  }
  // Undone: the picture before the last text, again from the same drawing.
  json::Value undone = previous;
  undone["revision"] = int(std::size(frames)) + 1;
  const std::uint64_t last = export_frame_times(frames[2], kNearFps, kNearDuration).sceneTimeUs;
  auto back = light.render(undone, "s1", last, kNearWidth, kNearHeight, {}, PreviewPace::Paused);
  ASSERT_TRUE(back.ok()) << back.error().message;
  PreviewFrameRenderer fresh(PreviewSource::Proxy);
  auto anew = fresh.render(undone, "s1", last, kNearWidth, kNearHeight, {}, PreviewPace::Paused);
  ASSERT_TRUE(anew.ok()) << anew.error().message;
  EXPECT_TRUE(back->pixels == anew->pixels) << "the undone text's stand-in differs from one opened anew";
  EXPECT_EQ(light.documents_opened(), 1u);
}

// A source gone while the nearest document plays: the next played frame is
// refused as gone (the page shows its offline picture), not drawn from the
// decoder still open on the file, nor taken from the frames drawn ahead.
TEST_F(ExportRun, PlayedNearestFrameOfASourceThatIsGoneIsRefusedAsGone) {
  const stdfs::path copy = dir / "gone-nearest.mp4";
  stdfs::copy_file(media("retimed-320", "320x180", 4), copy);
  json::Value doc = near_retimed(*this);
  doc["assets"]["a"]["location"]["path"] = copy.string();
  PreviewFrameRenderer light(PreviewSource::Proxy);
  for (std::uint64_t n = 0; n < 5; ++n)
    ASSERT_TRUE(light.render(doc, "s1", export_frame_times(n, kNearFps, kNearDuration).sceneTimeUs, kNearWidth,
                             kNearHeight, {}, PreviewPace::Playing)
                    .ok());
  stdfs::remove(copy);
  auto frame = light.render(doc, "s1", export_frame_times(5, kNearFps, kNearDuration).sceneTimeUs, kNearWidth,
                            kNearHeight, {}, PreviewPace::Playing);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code, kPreviewSourceMissing);
}

}  // namespace
}  // namespace vexlo::nle::testing
