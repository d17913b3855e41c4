// Preview frames and clip drawing: sizes, kept document and canvas, PNG
// pixels, progress reports, cancellation and the sink's life.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <stdexcept>

#include "test_documents.h"
#include "vexlo/lottie/motion_frames.h"

namespace vexlo::lottie {
namespace {

LottieDocument red_document(std::vector<double> rgb = {1, 0, 0}) {
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(
      testing::composition(100, 50, {testing::rect_layer(0, 0, 100, 50, std::move(rgb))}).dump(), refuse);
  EXPECT_TRUE(doc.ok());
  return std::move(doc).value();
}

// A limit of 15 leaves the size alone while 16 is applied, so very small limits are ignored rather
// than honoured. Limiting 1920x1080 to a width of 640 gives 1080 * 640 / 1920 = 360 rows. For
// 1000x3 at 16 the exact height is 0.048, and the result is held at one row so that a frame never
// has zero height.
TEST(LottieMotionFrames, PreviewSizes) {
  EXPECT_EQ(lottie_preview_frame_size(1920, 1080, 15), (FrameSize{1920, 1080}));
  EXPECT_EQ(lottie_preview_frame_size(1920, 1080, 1920), (FrameSize{1920, 1080}));
  EXPECT_EQ(lottie_preview_frame_size(1920, 1080, std::nullopt), (FrameSize{1920, 1080}));
  EXPECT_EQ(lottie_preview_frame_size(1920, 1080, 640), (FrameSize{640, 360}));
  EXPECT_EQ(lottie_preview_frame_size(1000, 3, 16), (FrameSize{16, 1}));
}

// The size comes back through w and h, and the pixels come back as 8-bit RGBA. Calls may reuse the
// same w and h, since both are overwritten.
std::vector<std::uint8_t> decode(const std::string& png, std::uint32_t& w, std::uint32_t& h) {
  png_image image;
  // libpng's simplified reader needs a zeroed struct with the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at byte (y * w + x) * 4.
  // The index sums in the tests below rely on this.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  w = image.width;
  h = image.height;
  return rgba;
}

TEST(LottieMotionFrames, PreviewKeepsDocumentByKeyAndOneCanvas) {
  LottieDocument red = red_document();
  LottieDocument blue = red_document({0, 0, 1});
  LottiePreviewState state;
  PreviewRequest request{"red", &red, 0.5f, 0.5f, 200, 200, std::nullopt, 0};
  auto first = state.render(request);
  ASSERT_TRUE(first.ok()) << first.error().message;
  std::uint32_t w = 0, h = 0;
  auto rgba = decode(first->png, w, h);
  EXPECT_EQ(w, 200u);
  EXPECT_EQ(h, 200u);
  // 100 x 50 fitted into 200 x 200: rows 50..149 are red, the rest clear.
  EXPECT_EQ(rgba[(100 * 200 + 100) * 4], 255);
  // The fit scale is min(200 / 100, 200 / 50) = 2, which draws the document 200 x 100 and leaves
  // 50 clear rows above and below. Pixel (100, 100) lies in the middle of the band, and row 20
  // lies in the clear part above it.
  EXPECT_EQ(rgba[(100 * 200 + 100) * 4 + 3], 255);
  EXPECT_EQ(rgba[(20 * 200 + 100) * 4 + 3], 0);

  // Same key: the kept document is drawn, not the one the request brings.
  request.document = &blue;
  // Only the width limit changes along with the document pointer. The output becomes 100 x 100,
  // and its centre must still be red.
  request.width_limit = 100;
  auto small = state.render(request);
  ASSERT_TRUE(small.ok());
  rgba = decode(small->png, w, h);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(rgba[(50 * 100 + 50) * 4], 255);
  EXPECT_EQ(state.canvases_created(), 2u);
  request.width_limit.reset();
  ASSERT_TRUE(state.render(request).ok());
  // Going back to 200 x 200 makes a third canvas: only the latest size is kept, so switching
  // between two sizes costs a new canvas each time.
  EXPECT_EQ(state.canvases_created(), 3u);

  // Deterministic: the same request gives the same bytes.
  EXPECT_EQ(state.render(request)->png, state.render(request)->png);

  // The request has pointed at the blue document since the earlier step, but it takes effect only
  // now that the key differs. Byte offset 2 of the centre pixel is its blue channel.
  request.key = "blue";
  auto other = state.render(request);
  ASSERT_TRUE(other.ok());
  rgba = decode(other->png, w, h);
  EXPECT_EQ(rgba[(100 * 200 + 100) * 4 + 2], 255);
  EXPECT_EQ(state.kept_key(), "blue");

  // The composition ends at frame 30, so frame 1000 is out of range. Here the message itself
  // carries the MOTION_CAPTURE prefix, unlike the clip errors below, where the code is a separate
  // field.
  request.frame = 1000;
  auto bad = state.render(request);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "MOTION_CAPTURE: invalid frame number 1000");
}

// Logs start, finish and abort by name but only counts pushes, so a test can compare the whole
// lifecycle with a short list whatever the number of frames.
struct RecordingSink final : LottieFrameSink {
  std::vector<std::string> calls;
  std::size_t frames = 0;
  std::vector<std::uint8_t> last;
  Status start() override {
    calls.push_back("start");
    return {};
  }
  Status push(std::span<const std::uint8_t> rgba, const std::function<bool()>&) override {
    ++frames;
    // The span is only a view of the caller's pixels, so the last frame is copied to be examined
    // after the clip has ended.
    last.assign(rgba.begin(), rgba.end());
    return {};
  }
  Status finish(const std::function<bool()>&) override {
    calls.push_back("finish");
    // A sink that got no frames fails in finish. The empty clip test depends on this error.
    if (frames == 0) return make_error("MOTION_ENCODE", "no frames were encoded");
    return {};
  }
  void abort() override { calls.push_back("abort"); }
};

TEST(LottieMotionFrames, ClipDrawsEveryFrameWithProgress) {
  LottieDocument doc = red_document();
  RecordingSink sink;
  std::vector<ClipProgress> reports;
  // The callback maps an output index to a document frame, here half a frame per step: index 11
  // draws frame 5.5. The 64 x 32 size has the document's 2:1 shape, so red fills the whole output.
  ClipRequest request{&doc, 0.5f, 0.5f, 64, 32, 12, [](std::uint32_t i) { return i * 0.5f; }};
  ASSERT_TRUE(draw_lottie_clip(request, sink, [] { return false; }, [&](const ClipProgress& p) {
                reports.push_back(p);
              }).ok());
  EXPECT_EQ(sink.frames, 12u);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"start", "finish"}));
  // One opening report, one for each of the 12 frames and one closing report make 14.
  ASSERT_EQ(reports.size(), 14u);
  EXPECT_EQ(reports.front().phase, 0);
  EXPECT_EQ(reports.front().frames_total, 12u);
  EXPECT_EQ(reports[1].phase, 1);
  EXPECT_EQ(reports[1].frames_done, 1u);
  // An estimate of the time left exists only with a positive rate. Comparing the two conditions
  // keeps the check independent of how fast the machine is.
  EXPECT_EQ(reports[1].remaining.has_value(), reports[1].rate > 0);
  EXPECT_EQ(reports.back().phase, 2);
  EXPECT_EQ(reports.back().frames_done, 12u);
  EXPECT_EQ(sink.last[(16 * 64 + 32) * 4], 255);
}

TEST(LottieMotionFrames, EmptyClipEndsWithTheSinksError) {
  LottieDocument doc = red_document();
  RecordingSink sink;
  std::vector<std::uint8_t> phases;
  ClipRequest request{&doc, 0.5f, 0.5f, 8, 8, 0, [](std::uint32_t) { return 0.f; }};
  // With zero frames no phase 1 report is made, yet finish still runs and its error becomes the
  // clip's result.
  auto r = draw_lottie_clip(request, sink, [] { return false; }, [&](const ClipProgress& p) { phases.push_back(p.phase); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "no frames were encoded");
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{0, 2}));
}

TEST(LottieMotionFrames, CancelAtFrameTenAbortsTheSink) {
  LottieDocument doc = red_document();
  RecordingSink sink;
  ClipRequest request{&doc, 0.5f, 0.5f, 8, 8, 30, [](std::uint32_t i) { return static_cast<float>(i); }};
  // The cancel condition reads the sink's own counter, so it turns true right after the tenth
  // push. No eleventh frame may arrive, and abort takes the place of finish.
  auto r = draw_lottie_clip(request, sink, [&] { return sink.frames >= 10; }, [](const ClipProgress&) {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "MOTION_CANCELLED");
  EXPECT_EQ(sink.frames, 10u);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"start", "abort"}));
}

TEST(LottieMotionFrames, BadFrameAndBadSizeFailAsCapture) {
  LottieDocument doc = red_document();
  RecordingSink sink;
  // Only the third frame is invalid. The message names the clip index (2) first and then the
  // document frame asked for (-1).
  ClipRequest request{&doc, 0.5f, 0.5f, 8, 8, 3, [](std::uint32_t i) { return i == 2 ? -1.f : 0.f; }};
  auto r = draw_lottie_clip(request, sink, [] { return false; }, [](const ClipProgress&) {});
  EXPECT_EQ(r.error().message, "lottie frame 2: invalid frame number -1");
  EXPECT_EQ(sink.calls.back(), "abort");
  RecordingSink untouched;
  // The size is checked before the sink is started, so a sink that was never started gets no abort
  // either.
  request.width = 0;
  r = draw_lottie_clip(request, untouched, [] { return false; }, [](const ClipProgress&) {});
  EXPECT_EQ(r.error().message, "invalid render size 0x8");
  EXPECT_TRUE(untouched.calls.empty());
}

// A fault inside a clip (here the encoder side throwing on the third frame)
// ends the clip as one capture failure, and the started sink is aborted so
// that no partial output is left behind.
struct ThrowingSink final : LottieFrameSink {
  std::vector<std::string> calls;
  std::size_t frames = 0;
  Status start() override {
    calls.push_back("start");
    return {};
  }
  Status push(std::span<const std::uint8_t>, const std::function<bool()>&) override {
    // The counter goes up before the throw, so a final count of 3 also proves that nothing was
    // pushed after the fault.
    if (++frames == 3) throw std::runtime_error("encoder pipe vanished");
    return {};
  }
  Status finish(const std::function<bool()>&) override {
    calls.push_back("finish");
    return {};
  }
  void abort() override { calls.push_back("abort"); }
};

TEST(LottieMotionFrames, FaultInsideAClipIsOneCaptureFailure) {
  LottieDocument doc = red_document();
  ThrowingSink sink;
  ClipRequest request{&doc, 0.5f, 0.5f, 8, 8, 10, [](std::uint32_t i) { return static_cast<float>(i); }};
  // The exception must not leave the call. It comes back as an ordinary error with a fixed message
  // that does not include the exception's own text.
  auto r = draw_lottie_clip(request, sink, [] { return false; }, [](const ClipProgress&) {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "MOTION_CAPTURE");
  EXPECT_EQ(r.error().message, "Lottie clip render panicked");
  EXPECT_EQ(sink.frames, 3u);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"start", "abort"}));
}

}  // namespace
}  // namespace vexlo::lottie
