// A text overlay as the editor's "Add text" lays it, drawn by the preview at
// the preview's size and by the real export (the FFmpeg graph, with its
// subtitle file), read back with the real FFmpeg.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "../render/compositor_fixture.h"
#include "run_fixture.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;
using vexlo::nle::export_render::export_frame_times;

namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180, kFps = 30;
constexpr std::uint64_t kDuration = 3'000'000, kTextStart = 500'000, kTextLength = 2'000'000;

// The recording under an overlay track holding one text clip with the
// catalogue's defaults (white Inter Tight, 64 px of the sequence's 360
// lines, centred, no box).
ExportDoc text_document(const std::string& media, bool with_text) {
  ExportDoc d = single_clip_doc(media, kDuration, 640, 360);
  d.seq()["trackIds"] = json::Value::array({"overlay-track-1", "v1"});
  d.asset("text-1", "text", "", {{"location", nullptr}, {"width", 640}, {"height", 360}});
  const json::Value parameters{{"role", "textOverlay"}, {"text", "Hello preview"}, {"fontFamily", "Inter Tight"},
                               {"fontWeight", 700},     {"fontSize", 64},          {"color", "#ffffff"},
                               {"x", 0.5},              {"y", 0.5},                {"backgroundOpacity", 0}};
  std::vector<json::Value> clips;
  if (with_text)
    clips.push_back(clip("text-clip", "text-1", kTextStart, kTextLength,
                         {{"effects", json::Value::array({effect("custom", parameters)})}}));
  d.track("overlay-track-1", "overlay", std::move(clips));
  return d;
}

// A 640×360 recording in greys only. Of testsrc2's saturated bars the two
// routes now agree in colour (the export colour test, at the recording's
// own size), but drawn here at half size they still differ by some 37 dB
// of luma, along the colour edges; greys agree.
std::string grey_recording(const stdfs::path& path) {
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=30:d=4 -vf hue=s=0 -c:v libx264 -preset ultrafast "
                "-pix_fmt yuv420p '" + path.string() + "'");
  return path.string();
}

double luma_psnr(const BgraFrame& preview, const std::string& luma) {
  double squared = 0;
  const std::size_t pixels = std::size_t(preview.width) * preview.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &preview.pixels[i * 4];
    const double d = 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0] - static_cast<unsigned char>(luma[i]);
    squared += d * d;
  }
  const double mse = squared / double(pixels);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string frame_luma(const std::string& file, std::uint64_t n) {
  return capture_output("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                        ")' -frames:v 1 -f rawvideo -pix_fmt gray -");
}

struct Difference {
  std::size_t pixels = 0;
  int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
};

Difference difference(const BgraFrame& a, const BgraFrame& b) {
  Difference d;
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x) {
      const std::size_t at = (std::size_t(y) * a.width + x) * 4;
      if (std::equal(&a.pixels[at], &a.pixels[at + 4], &b.pixels[at])) continue;
      ++d.pixels;
      d.left = std::min(d.left, int(x)), d.right = std::max(d.right, int(x));
      d.top = std::min(d.top, int(y)), d.bottom = std::max(d.bottom, int(y));
    }
  return d;
}

// The document's paused preview frames (the export's graph, as the export
// draws a document with text) against its export's, frame by frame before
// the text, in it (jumping back as well as on) and after it; and its played
// ones (the compositor's, the text burnt over) against the preview of
// `without`, from which they differ only inside the text.
void expect_text_as_exported(ExportRun& run, const json::Value& doc, const json::Value& without,
                             const std::string& name) {
  const std::string out = (run.dir / (name + ".mp4")).string();
  auto started = run.start(run.request(doc, out, kWidth, kHeight, kFps, "compatible", "quality"));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress done = run.wait_end(started->job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  PreviewFrameRenderer preview, played, bare;
  for (std::uint64_t n : {6u, 45u, 20u, 74u, 80u}) {
    const std::uint64_t at = export_frame_times(n, kFps, kDuration).sceneTimeUs;
    auto frame = preview.render(doc, "s1", at, kWidth, kHeight);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    const std::string luma = frame_luma(out, n);
    ASSERT_EQ(luma.size(), std::size_t(kWidth) * kHeight);
    const double db = luma_psnr(*frame, luma);
    std::printf("%s frame %llu: luma PSNR %.1f dB against the export\n", name.c_str(),
                static_cast<unsigned long long>(n), db);
    EXPECT_GE(db, 40.0) << "frame " << n;

    auto burnt = played.render(doc, "s1", at, kWidth, kHeight, {}, PreviewPace::Playing);
    ASSERT_TRUE(burnt.ok()) << burnt.error().message;
    auto plain = bare.render(without, "s1", at, kWidth, kHeight, {}, PreviewPace::Playing);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    const Difference d = difference(*burnt, *plain);
    const bool shown = at >= kTextStart && at < kTextStart + kTextLength;
    if (!shown) {
      EXPECT_EQ(d.pixels, 0u) << "frame " << n << " has no text";
      continue;
    }
    // 32 px letters centred on the picture, nothing changed elsewhere.
    EXPECT_GT(d.pixels, 600u) << "frame " << n;
    EXPECT_GE(d.left, 20) << n;
    EXPECT_LE(d.right, 300) << n;
    EXPECT_GE(d.top, 62) << n;
    EXPECT_LE(d.bottom, 118) << n;
    EXPECT_NEAR((d.left + d.right) / 2.0, 160, 4) << n;
    EXPECT_NEAR((d.top + d.bottom) / 2.0, 90, 8) << n;
  }
}

TEST_F(ExportRun, PreviewDrawsTextOverlaysAsTheExportBurnsThem) {
  const std::string media = grey_recording(scratch() / "text-under-640.mp4");
  expect_text_as_exported(*this, text_document(media, true).doc, text_document(media, false).doc, "text");
}

// A font of the application's library (a serif face where the default is
// a sans one), named by its id and kept under its digest, as the font
// import keeps it: the preview links it beside the built-in fonts as the
// export does, and draws it, not another font.
TEST_F(ExportRun, PreviewDrawsTextInAFontOfTheLibraryAsTheExportDoes) {
  const std::string media = grey_recording(scratch() / "text-under-640.mp4");
  const std::string digest(64, 'c');
  const stdfs::path objects = stdfs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "fonts" / "objects";
  stdfs::create_directories(objects);
  stdfs::copy_file("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", objects / (digest + ".ttf"),
                   stdfs::copy_options::overwrite_existing);
  json::Value doc = text_document(media, true).doc;
  doc["tracks"]["overlay-track-1"]["clips"][0]["effects"][0]["parameters"]["fontFamily"] = "font:" + digest;
  expect_text_as_exported(*this, doc, text_document(media, false).doc, "library-font");
  // The subtitle file and the font folder are read when the filter is made
  // and left nowhere after: the program's one scratch folder stays, empty
  // and closed to every other user.
  const std::string ours = "vexlo-preview-" + std::to_string(::getpid()) + "-";
  for (const auto& e : stdfs::directory_iterator(stdfs::temp_directory_path())) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.starts_with("vexlo-preview-") && !e.is_directory()) << e.path();
    if (!name.starts_with(ours)) continue;
    EXPECT_TRUE(stdfs::is_empty(e.path())) << e.path();
    EXPECT_EQ(stdfs::status(e.path()).permissions() & stdfs::perms::all, stdfs::perms::owner_all) << e.path();
  }
  // Not the default font's letters.
  PreviewFrameRenderer library, builtin;
  auto serif = library.render(doc, "s1", 1'500'000, kWidth, kHeight);
  auto sans = builtin.render(text_document(media, true).doc, "s1", 1'500'000, kWidth, kHeight);
  ASSERT_TRUE(serif.ok() && sans.ok());
  EXPECT_GT(difference(*serif, *sans).pixels, 300u);
}

// An undo and its redo go back to lines a text filter was made for a
// moment before: the renderer burns them with that filter again, as a
// filter made anew would, and makes one of their own for lines it has not
// burnt yet.
TEST_F(ExportRun, PreviewBurnsTextAgainWithTheFilterMadeForTheSameLines) {
  const std::string media = grey_recording(scratch() / "text-under-640.mp4");
  const json::Value first = text_document(media, true).doc;
  json::Value second = first;
  second["tracks"]["overlay-track-1"]["clips"][0]["effects"][0]["parameters"]["text"] = "Hello again";
  constexpr std::uint64_t kAt = 1'500'000;
  PreviewFrameRenderer played;
  std::vector<BgraFrame> frames;
  for (const json::Value* doc : std::vector<const json::Value*>{&first, &second, &first, &second}) {
    auto frame = played.render(*doc, "s1", kAt, kWidth, kHeight, {}, PreviewPace::Playing);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    frames.push_back(std::move(frame).value());
  }
  EXPECT_EQ(played.text_filters_made(), 2u);
  EXPECT_GT(difference(frames[0], frames[1]).pixels, 300u) << "the second text is drawn";
  EXPECT_EQ(difference(frames[2], frames[0]).pixels, 0u);
  EXPECT_EQ(difference(frames[3], frames[1]).pixels, 0u);
  PreviewFrameRenderer fresh;
  auto anew = fresh.render(second, "s1", kAt, kWidth, kHeight, {}, PreviewPace::Playing);
  ASSERT_TRUE(anew.ok()) << anew.error().message;
  EXPECT_EQ(difference(frames[3], *anew).pixels, 0u);
}

// A text overlay that blends is refused by the compositor and by the
// Compatible export's graph alike, which the preview then draws it with:
// the refusal is the graph's, and the page says the frame was not drawn.
TEST_F(ExportRun, PreviewRefusesABlendedTextOverlayAsTheExportDoes) {
  const std::string media = grey_recording(scratch() / "text-under-640.mp4");
  json::Value doc = text_document(media, true).doc;
  doc["tracks"]["overlay-track-1"]["clips"][0]["blendMode"] = "screen";
  PreviewFrameRenderer preview;
  auto frame = preview.render(doc, "s1", 1'000'000, kWidth, kHeight);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().message, "Compatible export does not blend text overlays");
}

}  // namespace
}  // namespace vexlo::nle::testing
