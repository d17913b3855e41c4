// The exact route against the FFmpeg-graph route on the same documents: the
// compositor's frames as it hands them to the encoder (in process, before
// NV12) against the graph's frames read back as BGRA from FFmpeg. Each
// document runs 30 frames at 1280×720 and at 1920×1080 and must stay within
// 50 dB PSNR and 2 code values on every channel against the plan graph,
// which lays its layers on an RGB canvas as the compositor does.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compositor_fixture.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/render/frame_timing.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::build_ffmpeg_export_plan;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::ExportFrameComposer;
using vexlo::nle::export_render::FrameTimes;
using vexlo::nle::export_render::create_cpu_compositor;
using vexlo::nle::export_render::export_frame_times;
using vexlo::nle::export_render::export_segment_list;
using vexlo::nle::export_render::resolve_compositor_export_plan;
using vexlo::nle::export_render::export_frame_count;

namespace {

constexpr std::size_t kFrames = 30;

// The frames the export's loop hands its encoder, composed by the same
// composer at the same scene times into two pictures taking turns as the
// encoding stage's do. The encoded file was never read: encoding it cost
// the test a twentieth of its processor time.
std::vector<std::string> compositor_frames(const json::Value& doc, std::uint32_t w, std::uint32_t h) {
  auto plan = resolve_compositor_export_plan(doc, "s1");
  EXPECT_TRUE(plan.ok()) << plan.error().message;
  if (!plan.ok()) return {};
  auto compositor = create_cpu_compositor(*plan, export_segment_list(*plan), w, h);
  EXPECT_TRUE(compositor.ok());
  if (!compositor.ok()) return {};
  ExportFrameComposer composer(*plan, **compositor);
  BgraFrame pictures[2] = {{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)},
                           {w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)}};
  const std::uint64_t count = std::min<std::uint64_t>(export_frame_count(plan->sequenceDurationUs, 30), kFrames);
  std::vector<std::string> frames;
  for (std::uint64_t n = 0; n < count; ++n) {
    const FrameTimes t = export_frame_times(n, 30, plan->sequenceDurationUs);
    BgraFrame& picture = pictures[n % 2];
    const Status composed = composer.compose(t.sceneTimeUs, picture, n);
    EXPECT_TRUE(composed.ok()) << composed.error().message;
    if (!composed.ok()) break;
    frames.emplace_back(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    if (t.end100 <= t.t100) break;
  }
  return frames;
}

// The graph's frames read from FFmpeg's output as it writes them, each read
// once into its own frame: no file of a quarter gigabyte written, read back
// whole and copied out again.
std::vector<std::string> graph_frames(const json::Value& doc, std::uint32_t w, std::uint32_t h) {
  auto plan = build_ffmpeg_export_plan(doc, inputs_for("s1"));
  EXPECT_TRUE(plan.ok()) << plan.error().message;
  if (!plan.ok()) return {};
  const stdfs::path graph = scratch() / "parity.graph";
  write_export_text(graph, plan->filter_graph);
  std::string command = "ffmpeg -v error -nostdin -y";
  for (const std::string& a : plan->input_args) command += " '" + a + "'";
  command += " -filter_complex_script '" + graph.string() + "' -map '[" + plan->video_label + "]' -frames:v " +
             std::to_string(kFrames) + " -f rawvideo -pix_fmt bgra -";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  std::vector<std::string> frames;
  const std::size_t size = std::size_t(w) * h * 4;
  for (std::string frame(size, '\0'); std::fread(frame.data(), 1, size, pipe) == size;) frames.push_back(frame);
  const int status = ::pclose(pipe);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << plan->filter_graph;
  return frames;
}

struct Parity {
  double min_psnr = INFINITY;
  int max_diff = 0;
};

// The sum of the squared differences of the colour channels of the pixels
// from `i` on, and their largest difference; both routes write opaque
// frames.
void add_differences(const unsigned char* x, const unsigned char* y, std::size_t i, std::size_t pixels,
                            std::uint64_t& sum, int& max_diff) {
#if defined(__SSE2__)
  // Four pixels at a time, their alpha bytes cleared so they count as no
  // difference: the absolute differences are exact in bytes, their squares
  // in 32-bit lanes, a block of 16384 pixels putting 16384 squares of at
  // most 255² in each lane, short of 2³². The same integers as the loop
  // below, at a fourth of its cost, on 30 frames of up to two million
  // pixels a document.
  const __m128i colour = _mm_set1_epi32(0x00ffffff);
  const __m128i zero = _mm_setzero_si128();
  constexpr std::size_t kBlock = 16384;
  const std::size_t whole = pixels & ~std::size_t(3);
  while (i < whole) {
    const std::size_t stop = std::min(whole, i + kBlock);
    __m128i squares = zero, largest = zero;
    for (; i < stop; i += 4) {
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i * 4)), colour);
      const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i * 4)), colour);
      const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
      largest = _mm_max_epu8(largest, d);
      const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
      squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    alignas(16) std::uint32_t s[4];
    alignas(16) std::uint8_t m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), squares);
    _mm_store_si128(reinterpret_cast<__m128i*>(m), largest);
    sum += std::uint64_t(s[0]) + s[1] + s[2] + s[3];
    for (const std::uint8_t v : m) max_diff = std::max(max_diff, int(v));
  }
#endif
  for (; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      const int d = int(x[i * 4 + c]) - int(y[i * 4 + c]);
      sum += std::uint64_t(d * d);
      max_diff = std::max(max_diff, d < 0 ? -d : d);
    }
}

Parity compare(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  Parity p;
  for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
    const auto* x = reinterpret_cast<const unsigned char*>(a[f].data());
    const auto* y = reinterpret_cast<const unsigned char*>(b[f].data());
    // Squares summed exactly in integers over the colour channels.
    std::uint64_t sum = 0;
    int max_diff = 0;
    const std::size_t pixels = std::min(a[f].size(), b[f].size()) / 4;
    add_differences(x, y, 0, pixels, sum, max_diff);
    p.max_diff = std::max(p.max_diff, max_diff);
    const double mse = double(sum) / double(pixels * 3);
    p.min_psnr = std::min(p.min_psnr, mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse));
  }
  return p;
}

// A lossless test pattern of the sequence's size, 1.2 s at 30 fps, the
// same frames on every run. The gradient source draws its line's ends from
// its seed, but any colour not given is picked at random whatever the seed,
// so all three are given: a warm red, a green and a blue, opaque. Lossless,
// the encoder's fastest preset decodes to the very frames its slower ones
// do, at under half the cost of the encoding.
std::string pattern(std::uint32_t w, std::uint32_t h) {
  const std::string name = "pattern-" + std::to_string(w) + "x" + std::to_string(h) + ".mp4";
  const stdfs::path path = scratch() / name;
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i gradients=n=3:c0=0xe8543c:c1=0x3ca05a:c2=0x2850c8:speed=0.02:seed=1:s=" +
                std::to_string(w) + "x" + std::to_string(h) +
                ":r=30:d=1.2 -c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv444p '" + path.string() + "'");
  return path.string();
}

// A still of w x h whose colours and alpha vary smoothly, as a PNG.
std::string translucent_still(std::uint32_t w, std::uint32_t h) {
  const stdfs::path path = scratch() / ("still-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i gradients=n=2:c0=0xf0c030:c1=0x3060e0:seed=1:s=" + std::to_string(w) + "x" +
                std::to_string(h) + " -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='70+150*X/W'\" " +
                "-frames:v 1 '" + path.string() + "'");
  return path.string();
}

// A mask video of the sequence's size: a soft vertical ramp in luma,
// lossless as the pattern is.
std::string soft_mask(std::uint32_t w, std::uint32_t h) {
  const stdfs::path path = scratch() / ("mask-" + std::to_string(w) + "x" + std::to_string(h) + ".mp4");
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i gradients=n=2:c0=black:c1=white:x0=0:y0=0:x1=0:y1=" + std::to_string(h) +
                ":speed=0.0001:seed=1:s=" + std::to_string(w) + "x" + std::to_string(h) +
                ":r=30:d=1.2 -c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv420p '" + path.string() + "'");
  return path.string();
}

using DocumentEdit = void (*)(json::Value& clip, ExportDoc& d);

struct Case {
  const char* name;
  DocumentEdit edit;
  // Both routes draw the document alike, so our frames meet the bar against
  // the plan graph. Where they do not, the case says why.
  bool drawn_alike = true;
};

ExportDoc document(const Case& c, std::uint32_t w, std::uint32_t h) {
  ExportDoc d;
  d.sequence({"v1"}, 1000000, w, h);
  d.asset("a1", "video", pattern(w, h), {{"width", w}, {"height", h}, {"codec", "h264"}, {"durationUs", 1200000}});
  json::Value c1 = clip("c1", "a1", 0, 1000000);
  c.edit(c1, d);
  d.track("v1", "video", {c1});
  return d;
}

void check(const Case& c, std::uint32_t w, std::uint32_t h) {
  const ExportDoc d = document(c, w, h);
  const auto ours = compositor_frames(d.doc, w, h);
  const auto graph = graph_frames(d.doc, w, h);
  ASSERT_EQ(ours.size(), std::size_t(kFrames)) << c.name;
  ASSERT_EQ(graph.size(), std::size_t(kFrames)) << c.name;
  const Parity p = compare(ours, graph);
  std::printf("parity %s %ux%u: min PSNR %.2f dB, max diff %d\n", c.name, w, h, p.min_psnr, p.max_diff);
  EXPECT_GE(p.min_psnr, 50.0) << c.name << " " << w << "x" << h;
  EXPECT_LE(p.max_diff, 2) << c.name << " " << w << "x" << h;
}

void blended(json::Value& c, ExportDoc& d, const char* mode) {
  d.seq()["background"] = "#4080c0";
  c["blendMode"] = mode;
  c["transform"]["scaleX"] = 0.6;
  c["transform"]["scaleY"] = 0.6;
}

void filtered(json::Value& c, const char* kind) {
  json::Value regions = effect("custom", {{"role", "sourceFilter"}, {"version", 1}});
  regions["parameters"]["filters"] = json::Value::array({{kind, 0.25, 0.25, 0.5, 0.5, 24}}).dump();
  c["effects"] = json::Value::array({regions});
}

const Case kCases[] = {
    {"scaled, translated and cropped on a colour",
     [](json::Value& c, ExportDoc& d) {
       d.seq()["background"] = "#305070";
       c["transform"]["scaleX"] = 0.5;
       c["transform"]["scaleY"] = 0.5;
       c["transform"]["positionX"] = 0.1;
       c["transform"]["positionY"] = -0.05;
       c["crop"]["left"] = 0.1;
       c["crop"]["top"] = 0.2;
     }},
    {"opacity 0.6",
     [](json::Value& c, ExportDoc& d) {
       d.seq()["background"] = "#c04020";
       c["transform"]["scaleX"] = 0.75;
       c["transform"]["scaleY"] = 0.75;
       c["opacity"] = 0.6;
     }},
    {"rounded corners without shadow",
     [](json::Value& c, ExportDoc&) {
       c["effects"] = json::Value::array({effect("background", {{"radius", 120}, {"shadow", 0}, {"padding", 0}})});
     },
     // The card's antialiased edge is laid in linear light at full
     // opacity; the graph lays its alpha on code values.
     false},
    {"blend screen", [](json::Value& c, ExportDoc& d) { blended(c, d, "screen"); }},
    {"blend multiply", [](json::Value& c, ExportDoc& d) { blended(c, d, "multiply"); }},
    {"blend exclusion", [](json::Value& c, ExportDoc& d) { blended(c, d, "exclusion"); }},
    {"blend difference", [](json::Value& c, ExportDoc& d) { blended(c, d, "difference"); }},
    {"blend invert-lightness", [](json::Value& c, ExportDoc& d) { blended(c, d, "invert-lightness"); }},
    {"blur filter", [](json::Value& c, ExportDoc&) { filtered(c, "blur"); }},
    {"pixelate filter", [](json::Value& c, ExportDoc&) { filtered(c, "pixelate"); }},
    {"colour adjustment",
     [](json::Value& c, ExportDoc&) {
       c["effects"] = json::Value::array({effect("custom", {{"role", "colorAdjust"}, {"version", 1}, {"brightness", 0.1},
                                                            {"contrast", 1.2}, {"saturation", 0.5}})});
     },
     // FFmpeg's geq reads its last row and column from the ones before
     // (its bilinear reads clamp one pixel short of the edge), and the
     // contrast makes that up to 3 off there.
     false},
    {"person matte",
     [](json::Value& c, ExportDoc& d) {
       const std::uint32_t w = std::uint32_t(d.seq()["width"].get<std::uint32_t>()), h = std::uint32_t(d.seq()["height"].get<std::uint32_t>());
       d.asset("m1", "video", soft_mask(w, h), {{"width", w}, {"height", h}, {"codec", "h264"}, {"durationUs", 1200000}});
       c["effects"] = json::Value::array({effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"},
                                                            {"feather", 0}, {"choke", 0}})});
     }},
    {"card with padding, corners, shadow and a light-glass border on a gradient",
     [](json::Value& c, ExportDoc&) { c["effects"] = json::Value::array({recording_card()}); },
     // The card's antialiased edges, its ring and its shadows are laid in
     // linear light; the graph lays them on code values.
     false},
    {"the card with a keyed zoom",
     [](json::Value& c, ExportDoc&) {
       json::Value zoom = effect("zoom", {{"scale", 1}});
       zoom["keyframes"] = json::Value::array(
           {{{"property", "scale"},
             {"keyframes", {{{"id", "z0"}, {"timeUs", 0}, {"value", 1.0}, {"interpolation", "linear"}},
                            {{"id", "z1"}, {"timeUs", 1000000}, {"value", 1.6}, {"interpolation", "linear"}}}}}});
       c["effects"] = json::Value::array({recording_card(), zoom});
     },
     // FFmpeg's zoompan takes its window on whole pixels; the compositor
     // samples it where it falls.
     false},
    {"image overlay",
     [](json::Value&, ExportDoc& d) {
       d.asset("i1", "image", translucent_still(400, 300), {{"width", 400}, {"height", 300}});
       d.seq()["trackIds"] = json::Value::array({"o1", "v1"});
       d.track("o1", "overlay", {clip("k1", "i1", 0, 1000000)});
     }},
};

// The first row down the middle column that is not the background.
int first_card_row(const std::string& frame, std::uint32_t w, std::uint32_t h) {
  const auto at = [&](std::uint32_t y, int c) { return static_cast<unsigned char>(frame[(y * w + w / 2) * 4 + c]); };
  for (std::uint32_t y = 1; y < h; ++y)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(at(y, c)) - int(at(0, c))) > 8) return int(y);
  return -1;
}

TEST(PlacementParity, AScaledCardLandsOnTheEvenRowOfTheFfmpegRoute) {
  // Half size, cropped by 0.2 at the top, moved up by 0.05: its top edge
  // falls at 215.95, which both routes put on row 214.
  ExportDoc d;
  d.sequence({"v1"}, 200000, 1280, 720);
  d.asset("a1", "video", solid_recording("white-720p.mp4", "white", 1280, 720, 1),
          {{"width", 1280}, {"height", 720}, {"codec", "h264"}, {"durationUs", 1000000}});
  json::Value c1 = clip("c1", "a1", 0, 200000);
  c1["transform"]["scaleX"] = 0.5;
  c1["transform"]["scaleY"] = 0.5;
  c1["transform"]["positionY"] = -0.05;
  c1["crop"]["top"] = 0.2;
  d.track("v1", "video", {c1});
  d.seq()["background"] = "#000000";
  const auto ours = compositor_frames(d.doc, 1280, 720);
  const auto graph = graph_frames(d.doc, 1280, 720);
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(graph.empty());
  EXPECT_EQ(first_card_row(graph[0], 1280, 720), 214);
  EXPECT_EQ(first_card_row(ours[0], 1280, 720), 214);
}

// Every document, those the routes draw differently among them (each says
// why), run only when asked (--gtest_also_run_disabled_tests) for their
// figures.
class DocumentParity : public ::testing::TestWithParam<Case> {};

TEST_P(DocumentParity, DISABLED_At720p) { check(GetParam(), 1280, 720); }
TEST_P(DocumentParity, DISABLED_At1080p) { check(GetParam(), 1920, 1080); }

INSTANTIATE_TEST_SUITE_P(Documents, DocumentParity, ::testing::ValuesIn(kCases));

// What the routes draw alike stays alike: our frames against the plan
// graph's.
std::vector<Case> drawn_alike() {
  std::vector<Case> cases;
  for (const Case& c : kCases)
    if (c.drawn_alike) cases.push_back(c);
  return cases;
}

class RgbParity : public ::testing::TestWithParam<Case> {};

TEST_P(RgbParity, At720p) { check(GetParam(), 1280, 720); }
TEST_P(RgbParity, At1080p) { check(GetParam(), 1920, 1080); }

INSTANTIATE_TEST_SUITE_P(Documents, RgbParity, ::testing::ValuesIn(drawn_alike()));

}  // namespace
}  // namespace vexlo::nle::testing
