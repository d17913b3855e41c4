// The editor's preview frame drawn in process at the preview's size against
// the frame the real export worker wrote at the same time, read back with
// the real FFmpeg: the two must agree to within the encoder's loss, a luma
// PSNR of 40 dB or more at ten random frames.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../../app/empty_montage.h"
#include "presentation_document.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;
using vexlo::nle::export_render::PreviewSource;
using vexlo::nle::export_render::export_frame_times;
using vexlo::nle::export_render::kPreviewFrameLimit;
using vexlo::nle::export_render::kPreviewFramesAhead;
using vexlo::nle::export_render::export_frame_count;

namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180, kFps = 30;

// Luma PSNR (BT.709, full range): the export's H.264 keeps colour at half
// resolution, which alone takes a saturated colour edge's RGB far from the
// exact picture, so the pictures are compared by their brightness.
double luma_psnr(const BgraFrame& preview, const std::string& luma) {
  double squared = 0;
  const std::size_t pixels = std::size_t(preview.width) * preview.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &preview.pixels[i * 4];
    const double y = 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0];
    const double d = y - static_cast<unsigned char>(luma[i]);
    squared += d * d;
  }
  const double mse = squared / double(pixels);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A drawn frame's luma plane, as frame_luma reads an output's.
std::string luma_of(const BgraFrame& frame) {
  std::string luma(std::size_t(frame.width) * frame.height, '\0');
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const std::uint8_t* p = &frame.pixels[i * 4];
    luma[i] = static_cast<char>(std::lround(0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]));
  }
  return luma;
}

// Frame n of an output as its luma plane in full range.
std::string frame_luma(const std::string& file, std::uint64_t n) {
  return capture_output("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                        ")' -frames:v 1 -f rawvideo -pix_fmt gray -");
}

struct Case {
  const char* name;
  ExportDoc (*document)();
};

// The recording as the importer lays it out: one clip filling the sequence.
// No test changes the recording's file, so it is encoded once for them all.
ExportDoc plain_recording() {
  const std::string media = (scratch() / "preview-testsrc2.mp4").string();
  if (!stdfs::exists(media)) {
    EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=30:d=3 -c:v libx264 -preset ultrafast "
                          "-pix_fmt yuv420p '" + media + "'"),
              0);
  }
  return single_clip_doc(media, 3000000, 640, 360);
}

class PreviewParity : public ::testing::TestWithParam<Case> {};

// The page's time of frame k of the test's sequence.
std::uint64_t played_page_time(std::uint64_t k) { return k * 1'000'000 / kFps; }

// The frames `asked` played one after the other, as the page asks them.
std::vector<BgraFrame> play_asked_frames(PreviewFrameRenderer& playing, const ExportDoc& d,
                                         const std::vector<std::uint64_t>& asked) {
  std::vector<BgraFrame> played;
  for (std::uint64_t k : asked) {
    auto frame = playing.render(d.doc, "s1", played_page_time(k), kWidth, kHeight, {}, PreviewPace::Playing);
    if (!frame.ok()) {
      ADD_FAILURE() << "played frame " << k << ": " << frame.error().message;
      return played;
    }
    played.push_back(std::move(*frame));
  }
  return played;
}

// The played frames at `at` are the very frames a renderer asked for each
// time alone draws.
void expect_played_as_drawn_alone(const ExportDoc& d, const std::vector<std::uint64_t>& asked,
                                  const std::vector<BgraFrame>& played, const std::vector<std::size_t>& at) {
  ASSERT_EQ(played.size(), asked.size());
  for (std::size_t i : at) {
    PreviewFrameRenderer alone;
    auto frame = alone.render(d.doc, "s1", played_page_time(asked[i]), kWidth, kHeight);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    EXPECT_TRUE(frame->pixels == played[i].pixels) << "frame " << asked[i];
  }
}

TEST_P(PreviewParity, TenRandomPausedFramesMatchTheExport) {
  const ExportDoc d = GetParam().document();
  const std::string out = (scratch() / (std::string(GetParam().name) + ".mp4")).string();
  const WorkerRun run = run_worker({"--vexlo-d3d11-export-worker",
                                    write_request(std::string(GetParam().name) + ".json", d.doc, out, kWidth, kHeight,
                                                  kFps, "quality")});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  PreviewFrameRenderer renderer;
  // Random frames in random order: the preview seeks back as well as on.
  std::mt19937 random(83);
  const std::uint64_t duration = d.doc["sequences"]["s1"]["durationUs"].get<std::uint64_t>();
  std::uniform_int_distribution<std::uint64_t> pick(0, export_frame_count(duration, kFps) - 1);
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t n = pick(random);
    const std::uint64_t at = export_frame_times(n, kFps, duration).sceneTimeUs;
    auto frame = renderer.render(d.doc, "s1", at, kWidth, kHeight);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    const std::string luma = frame_luma(out, n);
    ASSERT_EQ(luma.size(), std::size_t(kWidth) * kHeight);
    const double db = luma_psnr(*frame, luma);
    std::printf("%s frame %llu: luma PSNR %.1f dB\n", GetParam().name, static_cast<unsigned long long>(n), db);
    EXPECT_GE(db, 40.0) << "frame " << n << " at " << at << " µs";
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, PreviewParity,
                         ::testing::Values(Case{"recording", &plain_recording}, Case{"presentation", &presentation_document}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewFrame, RefusesSizesOutsideTheLimitAndDocumentsTheExportRefuses) {
  PreviewFrameRenderer renderer;
  const ExportDoc d = plain_recording();
  EXPECT_FALSE(renderer.render(d.doc, "s1", 0, 0, 180).ok());
  EXPECT_FALSE(renderer.render(d.doc, "s1", 0, 320, kPreviewFrameLimit + 1).ok());
  const auto missing = renderer.render(d.doc, "no-such-sequence", 0, kWidth, kHeight);
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().message.empty());
  // After a refusal the same renderer still draws.
  EXPECT_TRUE(renderer.render(d.doc, "s1", 0, kWidth, kHeight).ok());
}

// Playing asks for one frame after the other, as the page does at 30 frames
// a second (frame k at floor(k × 10^6 / 30) µs); those frames are drawn
// ahead. Each must be the very frame a renderer asked for that time alone
// draws, and a jump back while frames are queued draws the frame jumped to.
TEST(PreviewFrame, FramesPlayedOnAreDrawnAheadAndEqualFramesDrawnAlone) {
  const ExportDoc d = plain_recording();
  PreviewFrameRenderer playing;
  std::vector<std::uint64_t> asked;
  for (std::uint64_t k = 10; k < 40; ++k) asked.push_back(k);
  asked.push_back(13);  // back while frames are queued
  asked.push_back(52);  // and on past the queue
  const std::vector<BgraFrame> played = play_asked_frames(playing, d, asked);
  EXPECT_GE(playing.frames_taken_ahead(), 20u);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < asked.size(); i += 7) at.push_back(i);
  for (std::size_t i : {asked.size() - 2, asked.size() - 1}) at.push_back(i);
  expect_played_as_drawn_alone(d, asked, played, at);
}

// A page that falls behind while playing asks for a frame several on from
// the last, further than the frames queued: the frames between are never
// drawn for it, the asked one is drawn next by the thread drawing ahead and
// is the frame a renderer draws for that time alone.
TEST(PreviewFrame, AFrameAskedPastTheQueueIsDrawnNextByTheThreadAhead) {
  const ExportDoc d = plain_recording();
  PreviewFrameRenderer playing;
  std::vector<std::uint64_t> asked;
  for (std::uint64_t k = 10; k <= 46; k += kPreviewFramesAhead + 2) asked.push_back(k);
  const std::vector<BgraFrame> played = play_asked_frames(playing, d, asked);
  EXPECT_EQ(playing.frames_taken_ahead(), asked.size() - 1);
  expect_played_as_drawn_alone(d, asked, played, {1, asked.size() - 1});
}

// A cut between two clips of the recording, the second from further on in
// it: a player that keeps up has time to spare before the cut, spent there
// on the second clip's decoder (opened and moved to its first picture), so
// that the cut costs no stall. The frames played across it, each asked a
// moment after the last as a page that keeps up asks them, are the very
// frames a renderer asked for each time alone draws.
TEST(PreviewFrame, FramesPlayedAcrossACutEqualFramesDrawnAlone) {
  const ExportDoc plain = plain_recording();
  ExportDoc d;
  d.sequence({"v1"}, 2'000'000, 640, 360);
  d.asset("a1", "video", plain.doc["assets"]["a1"]["location"]["path"].get<std::string>(),
          {{"width", 640}, {"height", 360}, {"codec", "h264"}});
  d.track("v1", "video",
          {clip("c1", "a1", 0, 1'000'000),
           clip("c2", "a1", 1'000'000, 1'000'000, {{"sourceStartUs", 1'800'000}})});
  PreviewFrameRenderer playing;
  std::vector<BgraFrame> played;
  for (std::uint64_t k = 10; k < 45; ++k) {
    auto frame = playing.render(d.doc, "s1", played_page_time(k), kWidth, kHeight, {}, PreviewPace::Playing);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    played.push_back(std::move(*frame));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  EXPECT_GE(playing.frames_taken_ahead(), 20u);
  for (std::uint64_t k : {10u, 20u, 28u, 29u, 30u, 31u, 32u, 40u, 44u}) {
    PreviewFrameRenderer alone;
    auto frame = alone.render(d.doc, "s1", played_page_time(k), kWidth, kHeight);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    EXPECT_TRUE(frame->pixels == played[k - 10].pixels) << "frame " << k;
  }
}

// Paused, the page asks for a frame where the playhead jumps to or rests,
// most often followed by another jump: nothing is drawn ahead of it, so the
// next ask never waits for a frame under way. Asks for one frame after the
// other are each drawn then, and are the frames a playing renderer gives;
// playing on from the last of them draws ahead again.
TEST(PreviewFrame, PausedAsksDrawNothingAhead) {
  const ExportDoc d = plain_recording();
  const auto page_time = [](std::uint64_t k) { return k * 1'000'000 / kFps; };
  PreviewFrameRenderer paused, playing;
  for (std::uint64_t k : {40ull, 41ull, 42ull, 12ull, 13ull, 14ull}) {
    auto still = paused.render(d.doc, "s1", page_time(k), kWidth, kHeight);
    ASSERT_TRUE(still.ok()) << still.error().message;
    auto played = playing.render(d.doc, "s1", page_time(k), kWidth, kHeight, {}, PreviewPace::Playing);
    ASSERT_TRUE(played.ok()) << played.error().message;
    EXPECT_TRUE(still->pixels == played->pixels) << "frame " << k;
  }
  EXPECT_EQ(paused.frames_taken_ahead(), 0u);
  EXPECT_GE(playing.frames_taken_ahead(), 4u);
  for (std::uint64_t k : {15ull, 16ull, 17ull})
    ASSERT_TRUE(paused.render(d.doc, "s1", page_time(k), kWidth, kHeight, {}, PreviewPace::Playing).ok());
  EXPECT_EQ(paused.frames_taken_ahead(), 2u);
}

// The page asks one renderer for two frames at once (a paint's exact frame
// beside the refinement of an earlier scrubbing frame), each of another
// document after an undo, each at a frame's start and asked as playing so
// that each starts the drawing ahead. Every ask is answered: one ask starting the drawing ahead
// while another waits for it to stop must not leave that other waiting.
TEST(PreviewFrame, AsksAtOnceForOtherDocumentsAreAllAnswered) {
  const ExportDoc d = plain_recording();
  PreviewFrameRenderer renderer;
  constexpr int kAskers = 3, kAsks = 12;
  std::mutex mutex;
  std::condition_variable done;
  int finished = 0, failed = 0;
  std::vector<std::thread> askers;
  for (int a = 0; a < kAskers; ++a)
    askers.emplace_back([&, a] {
      for (int i = 0; i < kAsks; ++i) {
        json::Value doc = d.doc;
        doc["revision"] = a * kAsks + i;
        const std::uint64_t at = std::uint64_t(3 * i + a) * 1'000'000 / kFps;
        const bool ok = renderer.render(doc, "s1", at, kWidth, kHeight, {}, PreviewPace::Playing).ok();
        std::lock_guard lock(mutex);
        failed += ok ? 0 : 1;
      }
      std::lock_guard lock(mutex);
      ++finished;
      done.notify_all();
    });
  std::unique_lock lock(mutex);
  if (!done.wait_for(lock, std::chrono::seconds(120), [&] { return finished == kAskers; })) {
    ADD_FAILURE() << kAskers - finished << " of " << kAskers << " askers still wait for their frame after two minutes";
    // The waiting threads can never be joined: end here with the failure.
    std::fflush(stdout);
    std::_Exit(1);
  }
  lock.unlock();
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(failed, 0);
}

// The package's proxy of the clip's asset as the program makes it: half the
// lines, a key frame every 60 pictures.
bool make_proxy(const ExportDoc& d, const stdfs::path& package, const std::string& fingerprint) {
  const std::string source = d.doc["assets"]["a1"]["location"]["path"].get<std::string>();
  const stdfs::path proxy = package / "cache" / "proxies" / ("a1-v2-cadence-" + fingerprint + "-720p.mp4");
  return run_command("ffmpeg -v error -y -i '" + source + "' -vf scale=-2:180:flags=lanczos -c:v libx264 -g 60 "
                     "-pix_fmt yuv420p '" + proxy.string() + "'") == 0;
}

// A scrubbing frame from the package's proxy (half the lines, a key frame
// every 60 pictures, as the program makes them): none before the proxy is
// whole in its place, then one close to the exact frame, the same picture
// at the proxy's sharpness.
TEST(PreviewFrame, ScrubbingFramesComeFromTheProxyOnceItIsMade) {
  ExportDoc d = plain_recording();
  const std::string fingerprint(64, 'a');
  d.doc["assets"]["a1"]["fingerprint"] = json::Value{{"partialSha256", fingerprint}};
  const stdfs::path package = scratch() / "Scrub.vexlo";
  stdfs::create_directories(package / "cache" / "proxies");
  PreviewFrameRenderer light(PreviewSource::Proxy);
  const auto none = light.render(d.doc, "s1", 1'000'000, kWidth, kHeight, package.string());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, "NLE_PREVIEW_NO_LIGHT_COPY");
  ASSERT_TRUE(make_proxy(d, package, fingerprint));
  PreviewFrameRenderer exact;
  for (std::uint64_t at : {2'000'000ull, 400'000ull, 2'966'666ull}) {
    auto scrubbed = light.render(d.doc, "s1", at, kWidth, kHeight, package.string());
    ASSERT_TRUE(scrubbed.ok()) << scrubbed.error().message;
    auto rested = exact.render(d.doc, "s1", at, kWidth, kHeight);
    ASSERT_TRUE(rested.ok()) << rested.error().message;
    const double db = luma_psnr(*scrubbed, luma_of(*rested));
    std::printf("scrubbing frame at %llu us against the exact one: luma PSNR %.1f dB\n",
                static_cast<unsigned long long>(at), db);
    EXPECT_GE(db, 25.0) << at;
    EXPECT_LT(db, 99.0) << "the scrubbing frame was not read from the proxy";
  }
}

// The proxy's light copy, made by the scrubbing renderer in a folder of the
// program's own: at most 540 lines and a key frame every 10 pictures, read
// once whole (the scrubbing frame changes to its picture, still the exact
// frame's), and gone with the renderer.
TEST(PreviewFrame, ScrubbingFramesComeFromTheProxysLightCopyOnceItIsWhole) {
  ExportDoc d = plain_recording();
  const std::string fingerprint(64, 'b');
  d.doc["assets"]["a1"]["fingerprint"] = json::Value{{"partialSha256", fingerprint}};
  const stdfs::path package = scratch() / "Light.vexlo";
  stdfs::create_directories(package / "cache" / "proxies");
  ASSERT_TRUE(make_proxy(d, package, fingerprint));
  const std::string folder_prefix = "vexlo-scrub-" + std::to_string(::getpid()) + "-";
  auto light_folders = [&] {
    std::vector<stdfs::path> found;
    for (const auto& e : stdfs::directory_iterator(stdfs::temp_directory_path()))
      if (e.path().filename().string().starts_with(folder_prefix)) found.push_back(e.path());
    return found;
  };
  const std::size_t folders_before = light_folders().size();
  const std::uint64_t at = 1'500'000;
  PreviewFrameRenderer exact;
  auto rested = exact.render(d.doc, "s1", at, kWidth, kHeight);
  ASSERT_TRUE(rested.ok()) << rested.error().message;
  {
    PreviewFrameRenderer light(PreviewSource::Proxy);
    auto from_proxy = light.render(d.doc, "s1", at, kWidth, kHeight, package.string());
    ASSERT_TRUE(from_proxy.ok()) << from_proxy.error().message;
    std::optional<BgraFrame> from_copy;
    for (int i = 0; i < 600 && !from_copy; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto again = light.render(d.doc, "s1", at, kWidth, kHeight, package.string());
      ASSERT_TRUE(again.ok()) << again.error().message;
      if (again->pixels != from_proxy->pixels) from_copy = std::move(*again);
    }
    ASSERT_TRUE(from_copy) << "the scrubbing frame never came from the light copy";
    const double db = luma_psnr(*from_copy, luma_of(*rested));
    std::printf("light copy's scrubbing frame against the exact one: luma PSNR %.1f dB\n", db);
    EXPECT_GE(db, 25.0);
    const auto folders = light_folders();
    ASSERT_EQ(folders.size(), folders_before + 1);
    stdfs::path copy;
    for (const stdfs::path& folder : folders)
      if (stdfs::exists(folder / "light-1.mp4")) copy = folder / "light-1.mp4";
    ASSERT_FALSE(copy.empty());
    // 90 pictures: key frames at 0, 10, ..., 80; the proxy's 180 lines kept.
    const std::string keys = capture_output("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                            copy.string() + "' | grep -c K");
    EXPECT_EQ(std::stoi(keys), 9);
    EXPECT_EQ(capture_output("ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 '" +
                             copy.string() + "'"),
              "180\n");
  }
  EXPECT_EQ(light_folders().size(), folders_before) << "the light copy's folder outlived its renderer";
}

// The light copies made by this process's preview renderers, found in their
// folders under the temporary folder.
std::vector<stdfs::path> light_copies_made(const std::string& extension) {
  const std::string prefix = "vexlo-scrub-" + std::to_string(::getpid()) + "-";
  std::vector<stdfs::path> found;
  for (const auto& folder : stdfs::directory_iterator(stdfs::temp_directory_path()))
    if (folder.path().filename().string().starts_with(prefix))
      for (const auto& e : stdfs::directory_iterator(folder.path()))
        if (e.path().extension() == extension) found.push_back(e.path());
  return found;
}

// The recording under a transparent overlay kept with its alpha (a ProRes
// 4444 file, as a motion template's master is): an opaque yellow box over
// clear pixels, on a track of its own above the recording's. The box's
// alpha is a white box drawn on a black plane and merged, not a per-pixel
// expression: the same pictures and the same file at a third of the cost,
// and the file, which no test changes, is made once for the tests that use it.
ExportDoc recording_under_alpha_overlay(const std::string& fingerprint) {
  ExportDoc d = plain_recording();
  d.doc["assets"]["a1"]["fingerprint"] = json::Value{{"partialSha256", fingerprint}};
  const std::string overlay = (scratch() / "preview-overlay-4444.mov").string();
  if (!stdfs::exists(overlay)) {
    EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i \"color=c=yellow:s=640x360:r=30:d=3,format=yuva444p[colour];"
                          "color=c=black:s=640x360:r=30:d=3,format=gray,lut=y=0,"
                          "drawbox=x=200:y=100:w=240:h=160:c=white:t=fill[alpha];[colour][alpha]alphamerge\" "
                          "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le '" + overlay + "'"),
              0);
  }
  d.asset("t1", "video", overlay,
          {{"width", 640}, {"height", 360}, {"codec", "prores"}, {"hasAlpha", true},
           {"frameRate", {{"numerator", 30}, {"denominator", 1}}}});
  d.track("v2", "video", {clip("c2", "t1", 0, 3000000)});
  d.seq()["trackIds"] = json::Value::array({"v2", "v1"});
  return d;
}

// Playing a document with a transparent overlay: its proxy has no alpha, so
// the playing renderer makes a light copy of the overlay's own file (at most
// 540 lines, a key frame every ten pictures, its alpha kept) after the
// recording's, and once that copy is whole draws its frames from it: the
// box still over the recording, the frame close to the exact one.
TEST(PreviewFrame, PlayingFramesReadATransparentOverlayFromALightCopyOfItsOwnFile) {
  const ExportDoc d = recording_under_alpha_overlay(std::string(64, 'c'));
  const stdfs::path package = scratch() / "Overlay.vexlo";
  stdfs::create_directories(package / "cache" / "proxies");
  ASSERT_TRUE(make_proxy(d, package, std::string(64, 'c')));
  const std::uint64_t at = 1'000'000;
  PreviewFrameRenderer exact;
  auto rested = exact.render(d.doc, "s1", at, kWidth, kHeight);
  ASSERT_TRUE(rested.ok()) << rested.error().message;
  const std::size_t before = light_copies_made(".mov").size();
  PreviewFrameRenderer playing(PreviewSource::Proxy);
  // Each ask looks in on the copy under way and starts the next: asked
  // until the overlay's copy is begun and no FFmpeg child of ours is left.
  const std::string making = "ps --ppid " + std::to_string(::getpid()) + " -o stat=,comm= | grep -v '^Z' | grep ffmpeg";
  bool made = false;
  for (int i = 0; i < 1200 && !made; ++i) {
    auto frame = playing.render(d.doc, "s1", at, kWidth, kHeight, package.string(), PreviewPace::Playing);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    made = light_copies_made(".mov").size() > before && capture_output(making).empty();
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(made) << "no light copy of the overlay was made";
  auto last = playing.render(d.doc, "s1", at + 33'334, kWidth, kHeight, package.string(), PreviewPace::Playing);
  ASSERT_TRUE(last.ok()) << last.error().message;
  last = playing.render(d.doc, "s1", at, kWidth, kHeight, package.string());
  ASSERT_TRUE(last.ok()) << last.error().message;
  const double db = luma_psnr(*last, luma_of(*rested));
  std::printf("playing frame under the overlay's light copy against the exact one: luma PSNR %.1f dB\n", db);
  EXPECT_GE(db, 25.0);
  EXPECT_LT(db, 99.0) << "the playing frame was not drawn from the light copies";
  // The box is yellow, opaque, where the exact frame has it; beside it the
  // recording shows through the clear pixels.
  const auto pixel = [&](const BgraFrame& f, std::uint32_t x, std::uint32_t y) { return &f.pixels[(std::size_t(y) * f.width + x) * 4]; };
  for (const BgraFrame* f : {&*rested, &*last}) {
    const std::uint8_t* box = pixel(*f, kWidth / 2, kHeight / 2);
    EXPECT_GT(box[2], 200) << (f == &*last ? "playing" : "exact");
    EXPECT_GT(box[1], 200) << (f == &*last ? "playing" : "exact");
    EXPECT_LT(box[0], 60) << (f == &*last ? "playing" : "exact");
    const std::uint8_t* beside = pixel(*f, 20, 20);
    EXPECT_FALSE(beside[2] > 200 && beside[1] > 200 && beside[0] < 60) << "the clear pixels hide the recording";
  }
  const std::vector<stdfs::path> copies = light_copies_made(".mov");
  ASSERT_FALSE(copies.empty());
  const stdfs::path copy = copies.back();
  const auto stream = [&](const char* entry) {
    return capture_output(std::string("ffprobe -v error -select_streams v:0 -show_entries stream=") + entry +
                          " -of csv=p=0 '" + copy.string() + "'");
  };
  EXPECT_EQ(stream("codec_name"), "qtrle\n");
  EXPECT_EQ(stream("pix_fmt"), "argb\n");
  EXPECT_EQ(stream("height"), "360\n");
  const std::string keys = capture_output("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                          copy.string() + "' | grep -c K");
  EXPECT_EQ(std::stoi(keys), 9);
}

// A transparent overlay alone on the timeline (a title card over nothing)
// waits for no proxy: its light copy is made of its own file, so the
// playing renderer is not refused while the package holds no proxy, and
// makes the copy.
TEST(PreviewFrame, AnOverlayAloneIsPlayedFromItsLightCopyWithoutAProxy) {
  ExportDoc d = recording_under_alpha_overlay(std::string(64, 'd'));
  d.seq()["trackIds"] = json::Value::array({"v2"});
  const stdfs::path package = scratch() / "OverlayAlone.vexlo";
  stdfs::create_directories(package / "cache" / "proxies");
  const std::size_t before = light_copies_made(".mov").size();
  PreviewFrameRenderer playing(PreviewSource::Proxy);
  bool made = false;
  for (int i = 0; i < 600 && !made; ++i) {
    auto frame = playing.render(d.doc, "s1", 1'000'000, kWidth, kHeight, package.string(), PreviewPace::Playing);
    ASSERT_TRUE(frame.ok()) << frame.error().code << ": " << frame.error().message;
    made = light_copies_made(".mov").size() > before;
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(made) << "no light copy of the overlay was made";
}

// The same overlay fading out: the compositor refuses a transition, so the
// exact renderer draws it with the Compatible export's graph, and the
// scrubbing renderer answers a paused frame of it with the nearest
// document's frame, flagged so (the page shows it marked as drawing while
// it asks the exact one). Played, the scrubbing renderer draws it from the
// nearest document the compositor draws, the overlay's fade as the scene
// evaluates it, and makes the light copy of the overlay that those frames
// read.
TEST(PreviewFrame, ADocumentTheCompositorRefusesPlaysTheNearestDocumentFromItsLightCopy) {
  ExportDoc d = recording_under_alpha_overlay(std::string(64, 'e'));
  d.seq()["trackIds"] = json::Value::array({"v2"});
  d.doc["tracks"].erase("v1");
  d.doc["tracks"]["v2"]["clips"][0]["transitionOut"] = json::Value{{"kind", "cross-dissolve"}, {"durationUs", 500000}};
  const stdfs::path package = scratch() / "OverlayFading.vexlo";
  stdfs::create_directories(package / "cache" / "proxies");
  PreviewFrameRenderer exact;
  auto drawn = exact.render(d.doc, "s1", 1'000'000, kWidth, kHeight);
  ASSERT_TRUE(drawn.ok()) << drawn.error().message;
  const std::size_t before = light_copies_made(".mov").size();
  PreviewFrameRenderer light(PreviewSource::Proxy);
  bool paused_nearest = false;
  auto paused = light.render(d.doc, "s1", 1'000'000, kWidth, kHeight, package.string(), PreviewPace::Paused,
                             &paused_nearest);
  ASSERT_TRUE(paused.ok()) << paused.error().code << ": " << paused.error().message;
  EXPECT_TRUE(paused_nearest) << "the paused stand-in is the nearest document's frame, and says so";
  EXPECT_EQ(paused->pixels.size(), drawn->pixels.size());
  bool made = false;
  for (int i = 0; i < 600 && !made; ++i) {
    bool nearest = false;
    auto frame = light.render(d.doc, "s1", 1'000'000, kWidth, kHeight, package.string(), PreviewPace::Playing, &nearest);
    ASSERT_TRUE(frame.ok()) << frame.error().code << ": " << frame.error().message;
    EXPECT_TRUE(nearest);
    made = light_copies_made(".mov").size() > before;
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(made) << "no light copy of the overlay was made";
}

// A new project has no clip yet: its frame is the sequence's background at
// every time the preview asks, at rest or playing, never a refusal the
// editor would show as a failure.
TEST(PreviewFrame, AnEmptySequenceIsDrawnAsItsBackground) {
  PreviewFrameRenderer renderer;
  json::Value doc = json::parse_value(vexlo::test::kEmptyMontage).value();
  for (const char* colour : {"#000000", "#336699"}) {
    doc["sequences"]["sequence-1"]["background"] = colour;
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{40000}, std::uint64_t{5000000}}) {
      for (const PreviewPace pace : {PreviewPace::Paused, PreviewPace::Playing}) {
        auto frame = renderer.render(doc, "sequence-1", at, kWidth, kHeight, "", pace);
        ASSERT_TRUE(frame.ok()) << colour << " at " << at << ": " << frame.error().code << " " << frame.error().message;
        ASSERT_EQ(frame->width, kWidth);
        ASSERT_EQ(frame->height, kHeight);
        const std::uint8_t want_b = colour[1] == '3' ? 0x99 : 0, want_g = colour[1] == '3' ? 0x66 : 0,
                           want_r = colour[1] == '3' ? 0x33 : 0;
        for (std::size_t i : {std::size_t{0}, frame->pixels.size() / 2, frame->pixels.size() - 4}) {
          i -= i % 4;
          EXPECT_NEAR(frame->pixels[i], want_b, 2) << colour << " at " << at;
          EXPECT_NEAR(frame->pixels[i + 1], want_g, 2) << colour << " at " << at;
          EXPECT_NEAR(frame->pixels[i + 2], want_r, 2) << colour << " at " << at;
          EXPECT_EQ(frame->pixels[i + 3], 255) << colour << " at " << at;
        }
      }
    }
  }
  // What is broken in an empty sequence is still refused, as the export
  // refuses it: a background that is no colour, a sequence of no size, and
  // a clip on a sequence of no length.
  const auto refused = [&](const std::function<void(json::Value&)>& change) {
    json::Value broken = json::parse_value(vexlo::test::kEmptyMontage).value();
    change(broken);
    return !renderer.render(broken, "sequence-1", 0, kWidth, kHeight).ok();
  };
  EXPECT_TRUE(refused([](json::Value& d) { d["sequences"]["sequence-1"]["background"] = "night"; }));
  EXPECT_TRUE(refused([](json::Value& d) { d["sequences"]["sequence-1"]["width"] = 0; }));
  EXPECT_TRUE(refused([](json::Value& d) {
    d["tracks"]["video-track-1"]["clips"].push_back(clip("c1", "a1", 0, 1000000));
  }));
  EXPECT_FALSE(renderer.render(json::parse_value(vexlo::test::kEmptyMontage).value(), "sequence-2", 0, kWidth, kHeight).ok());
}

}  // namespace
}  // namespace vexlo::nle::testing
