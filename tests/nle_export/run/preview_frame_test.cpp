// The preview's frame command through the dispatcher, asked as the editor
// page asks it: the request as bytes, with the caption pictures the page
// painted at the preview's size.
#include <gtest/gtest.h>

#include <array>

#include "../../nle_jobs/command_bench.h"
#include "../render/compositor_fixture.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/nle/export/render/preview_renderer.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/nle/jobs/proxy_job.h"

namespace vexlo::nle {

using vexlo::nle::export_run::kPreviewFrameHeadBytes;
using vexlo::nle::export_run::kPreviewFrameNearest;
using vexlo::nle::export_run::new_preview_renderers;
using vexlo::nle::export_run::register_nle_preview_commands;

namespace {

struct PreviewFrames : testing::CommandBench {
  PreviewFrames() {
    register_nle_preview_commands(table, states, states);
    states.preview_renderers = new_preview_renderers();
    states.media_registry = registry;
  }
  // Given to the window as the person gives a file; one that is not there
  // is given and then goes, as a source the window had and lost.
  void give(const std::string& path, media::MediaKind kind) {
    const bool there = std::filesystem::exists(path);
    if (!there) testing::spit(path, "{}");
    auto owner = registry->begin_media_owner_epoch("nle-editor", "given-" + path);
    ASSERT_TRUE(owner.ok());
    ASSERT_TRUE(registry->admit_media_file(*owner, path, kind).ok()) << path;
    if (!there) std::filesystem::remove(path);
  }
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
};

// A black recording under a caption track, asked at 64×36 at half a second
// as the page asks (the request as bytes). With the caption pictures the
// frame carries them where the request placed them, shown only in their
// own time.
TEST_F(PreviewFrames, PreviewFrameDrawsTheCaptionPicturesItsRequestCarries) {
  const std::string media = testing::solid_recording("preview-black-64x36.mp4", "black", 64, 36, 1);
  testing::ExportDoc d;
  d.sequence({"v1", "t1"}, 1000000);
  d.asset("a1", "video", media, {{"codec", "h264"}});
  d.asset("k1", "caption", (testing::scratch() / "captions.json").string());
  give(media, media::MediaKind::Video);
  give((testing::scratch() / "captions.json").string(), media::MediaKind::Text);
  d.track("v1", "video", {testing::clip("c1", "a1", 0, 1000000)});
  d.track("t1", "caption", {testing::clip("cap", "k1", 0, 1000000)});
  const auto ask = [&](std::uint64_t time_us, const json::Value* rasters) {
    json::Value request{{"document", d.doc}, {"sequenceId", "s1"}, {"timeUs", time_us}, {"width", 64}, {"height", 36}};
    if (rasters) request["captionRasters"] = *rasters;
    return commands::testing::call_raw_and_wait(dispatcher, "nle_render_preview_frame", json::to_compact(request), {},
                                                "nle-editor");
  };
  // Without them the compositor refuses the caption track, and the frame
  // is the Compatible export's graph's (whose captions come from the
  // document's cue file, which this one lacks).
  EXPECT_EQ(ask(500000, nullptr).size(), kPreviewFrameHeadBytes + 64 * 36 * 4);
  const json::Value none;
  EXPECT_EQ(ask(500000, &none).size(), kPreviewFrameHeadBytes + 64 * 36 * 4);

  const json::Value rasters{testing::caption_raster(0, 600000, "none", {8, 20, 16, 8}, {255, 255, 255})};
  // The reply's head and then RGBA rows.
  const auto rgba_at = [](const std::string& reply, int x, int y) {
    const std::size_t at = kPreviewFrameHeadBytes + (std::size_t(y) * 64 + std::size_t(x)) * 4;
    return reply.size() >= at + 4 ? std::array<int, 3>{static_cast<unsigned char>(reply[at]),
                                                       static_cast<unsigned char>(reply[at + 1]),
                                                       static_cast<unsigned char>(reply[at + 2])}
                                  : std::array<int, 3>{-1, -1, -1};
  };
  const std::string shown = ask(500000, &rasters);
  ASSERT_EQ(shown.size(), kPreviewFrameHeadBytes + 64 * 36 * 4) << shown.substr(0, 200);
  EXPECT_EQ(rgba_at(shown, 15, 23), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(rgba_at(shown, 40, 10), (std::array<int, 3>{0, 0, 0}));
  const std::string after = ask(700000, &rasters);
  ASSERT_EQ(after.size(), kPreviewFrameHeadBytes + 64 * 36 * 4) << after.substr(0, 200);
  EXPECT_EQ(rgba_at(after, 15, 23), (std::array<int, 3>{0, 0, 0}));
}

// The page says whether it plays; the flag is a flag or the ask is refused,
// and a playing ask draws the same frame as a paused one.
TEST_F(PreviewFrames, PreviewFramePlayingIsAFlag) {
  const std::string media = testing::solid_recording("preview-black-64x36.mp4", "black", 64, 36, 1);
  testing::ExportDoc d;
  d.sequence({"v1"}, 1000000);
  d.asset("a1", "video", media, {{"codec", "h264"}});
  give(media, media::MediaKind::Video);
  d.track("v1", "video", {testing::clip("c1", "a1", 0, 1000000)});
  const auto ask = [&](std::uint64_t time_us, const json::Value& playing) {
    json::Value request{{"document", d.doc}, {"sequenceId", "s1"}, {"timeUs", time_us}, {"width", 64}, {"height", 36}};
    if (!playing.is_null()) request["playing"] = playing;
    return commands::testing::call_raw_and_wait(dispatcher, "nle_render_preview_frame", json::to_compact(request), {},
                                                "nle-editor");
  };
  EXPECT_EQ(ask(500000, json::Value("yes")),
            "ERR preview frame request's light, playing and projectPath are two flags and a path");
  const std::string played = ask(500000, json::Value(true));
  ASSERT_EQ(played.size(), kPreviewFrameHeadBytes + 64 * 36 * 4) << played.substr(0, 200);
  const std::string paused = ask(533333, json::Value());
  ASSERT_EQ(paused.size(), kPreviewFrameHeadBytes + 64 * 36 * 4) << paused.substr(0, 200);
  EXPECT_EQ(played.substr(kPreviewFrameHeadBytes), paused.substr(kPreviewFrameHeadBytes));
  // Drawn from the document itself: the head's flags say nothing more.
  EXPECT_EQ(played.substr(16, 4), std::string(4, '\0'));
}

// A played light frame of a document the compositor refuses (a clip at
// twice its speed) is drawn from the nearest document it draws, and the
// head's flags say so; so is a paused light frame of it, the stand-in the
// page shows marked while it asks the exact one.
TEST_F(PreviewFrames, PlayedLightFrameOfARefusedDocumentIsTheNearestDocuments) {
  const std::string media = testing::solid_recording("preview-black-64x36.mp4", "black", 64, 36, 1);
  testing::ExportDoc d;
  d.sequence({"v1"}, 500000);
  d.asset("a1", "video", media, {{"codec", "h264"}});
  give(media, media::MediaKind::Video);
  d.track("v1", "video", {testing::clip("c1", "a1", 0, 500000, {{"speed", 2.0}, {"sourceDurationUs", 1000000}})});
  const auto ask = [&](std::uint64_t time_us, bool playing) {
    const json::Value request{{"document", d.doc}, {"sequenceId", "s1"}, {"timeUs", time_us}, {"width", 64},
                              {"height", 36},      {"light", true},      {"playing", playing}};
    return commands::testing::call_raw_and_wait(dispatcher, "nle_render_preview_frame", json::to_compact(request), {},
                                                "nle-editor");
  };
  const std::string played = ask(100000, true);
  ASSERT_EQ(played.size(), kPreviewFrameHeadBytes + 64 * 36 * 4) << played.substr(0, 200);
  EXPECT_EQ(static_cast<unsigned char>(played[16]), kPreviewFrameNearest);
  const std::string paused = ask(133333, false);
  ASSERT_EQ(paused.size(), kPreviewFrameHeadBytes + 64 * 36 * 4) << paused.substr(0, 200);
  EXPECT_EQ(static_cast<unsigned char>(paused[16]), kPreviewFrameNearest);
}

// The light frame draws from the proxies of the package the window has open
// only: a page naming another package's folder gets none of its proxies
// (a light copy is missing, and the page asks for the exact frame).
TEST_F(PreviewFrames, LightFramesDrawNoProxyOfAPackageTheWindowWasNotGiven) {
  const std::string media = testing::solid_recording("preview-black-64x36.mp4", "black", 64, 36, 1);
  const std::string fingerprint(64, 'a');
  const stdfs::path foreign = testing::scratch() / "foreign-proxies.vexlo";
  auto proxy = vexlo::nle::media_jobs::proxy_cache_path(foreign.string(), "a1", fingerprint, "performance");
  ASSERT_TRUE(proxy.ok()) << proxy.error().message;
  stdfs::create_directories(stdfs::path(proxy->path).parent_path());
  stdfs::copy_file(testing::solid_recording("preview-white-64x36.mp4", "white", 64, 36, 1), proxy->path,
                   stdfs::copy_options::overwrite_existing);
  testing::ExportDoc d;
  d.sequence({"v1"}, 1000000);
  d.asset("a1", "video", media, {{"codec", "h264"}, {"fingerprint", {{"partialSha256", fingerprint}}}});
  give(media, media::MediaKind::Video);
  d.track("v1", "video", {testing::clip("c1", "a1", 0, 1000000)});
  const json::Value request{{"document", d.doc}, {"sequenceId", "s1"}, {"timeUs", 500000}, {"width", 64},
                            {"height", 36},      {"light", true},      {"projectPath", foreign.string()}};
  const std::string reply = commands::testing::call_raw_and_wait(dispatcher, "nle_render_preview_frame",
                                                                 json::to_compact(request), {}, "nle-editor");
  EXPECT_EQ(reply, std::string("ERR ") + vexlo::nle::export_render::kPreviewNoLightCopy) << reply.substr(0, 40);
}

}  // namespace
}  // namespace vexlo::nle
