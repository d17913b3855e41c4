// One document exported through both routes, the compositor's isolated
// worker and the FFmpeg graph, and the two files compared as a player reads
// them: FFmpeg's own PSNR between the two on Y, U and V.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "../render/compositor_fixture.h"
#include "run_fixture.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::export_frame_times;

namespace {

struct Psnr {
  double y = 0, u = 0, v = 0;
};

// The mean PSNR FFmpeg's psnr filter reports between two files.
Psnr file_psnr(const std::string& a, const std::string& b) {
  const std::string log = capture_output("ffmpeg -v info -nostdin -i '" + a + "' -i '" + b +
                                         "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
  Psnr p;
  std::smatch m;
  const std::regex line(R"(PSNR y:([0-9.inf]+) u:([0-9.inf]+) v:([0-9.inf]+))");
  if (std::regex_search(log, m, line)) {
    const auto value = [](const std::string& t) { return t == "inf" ? 99.0 : std::stod(t); };
    p = {value(m[1]), value(m[2]), value(m[3])};
  } else {
    ADD_FAILURE() << log;
  }
  return p;
}

json::Value parse_json(const char* text) {
  auto parsed = json::parse_value(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : json::Value::object();
}

using RouteParity = ExportRun;

// A testsrc2 recording on a card: padding 0.08, corners 24, shadow 40, a
// light-glass border, on a gradient; a keyed zoom, the cursor and clicks.
ExportDoc recording_import(const std::string& recording, const std::string& telemetry, std::uint64_t duration,
                           std::uint32_t w, std::uint32_t h) {
  ExportDoc d;
  d.sequence({"v1"}, duration, w, h);
  d.asset("a1", "video", recording, {{"width", w}, {"height", h}, {"durationUs", duration + 1'000'000}});
  d.asset("t1", "telemetry", telemetry, {{"width", w}, {"height", h}});
  json::Value zoom = effect("zoom", {{"scale", 1}});
  zoom["keyframes"] = json::Value::array(
      {json::Value{{"property", "scale"},
                   {"keyframes",
                    {json::Value{{"id", "z0"}, {"timeUs", 0}, {"value", 1.0}, {"interpolation", "linear"}},
                     json::Value{{"id", "z1"}, {"timeUs", 5'000'000}, {"value", 1.6}, {"interpolation", "linear"}}}}}});
  json::Value card = clip("c1", "a1", 0, duration);
  card["effects"] = json::Value::array(
      {recording_card(),
       zoom,
       effect("cursor", {{"telemetryAssetId", "t1"}, {"style", "vexlo"}, {"scale", 1}, {"smoothing", 0}, {"motionBlur", 0}}),
       effect("click", {{"clicksEnabled", true}, {"style", "ring"}, {"color", "#ff0000"}})});
  d.track("v1", "video", {card});
  return d;
}

std::string cursor_telemetry(const std::string& name, std::uint64_t duration) {
  json::Value t{{"cursorSamples", json::Value::array()}, {"clicks", json::Value::array()},
                {"captureSegments", json::Value::array()}};
  const std::uint64_t ms = duration / 1000;
  for (std::uint64_t at = 0; at <= ms; at += 50)
    t["cursorSamples"].push_back({{"timeMs", at}, {"x", 0.3 + 0.4 * double(at) / double(ms)}, {"y", 0.45},
                                  {"visible", true}});
  t["clicks"].push_back({{"timeMs", ms / 2}, {"x", 0.5}, {"y", 0.45}, {"button", "left"}});
  const stdfs::path path = scratch() / name;
  write_export_text(path, json::to_compact(t));
  return path.string();
}

// The bright pixels of frame `n` (an RGB frame of w x h) inside a box: their
// centre, and the box's pixels.
struct Bright {
  double x = -1, y = -1;
  std::size_t count = 0;
};

Bright bright_centre(const std::string& rgb, std::uint32_t w, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                     std::uint32_t y1) {
  Bright b;
  double sx = 0, sy = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(&rgb[(std::size_t(y) * w + x) * 3]);
      if (p[0] > 160 && p[1] > 160 && p[2] > 160) {
        sx += x;
        sy += y;
        ++b.count;
      }
    }
  if (b.count > 0) {
    b.x = sx / double(b.count);
    b.y = sy / double(b.count);
  }
  return b;
}

// The largest of the three channels' mean absolute differences in a box.
double box_difference(const std::string& a, const std::string& b, std::uint32_t w, std::uint32_t x0, std::uint32_t y0,
                      std::uint32_t x1, std::uint32_t y1) {
  double sum[3] = {0, 0, 0};
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * w + x) * 3 + c;
        sum[c] += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
      }
  const double pixels = double(x1 - x0) * double(y1 - y0);
  return std::max({sum[0], sum[1], sum[2]}) / pixels;
}

// One document of the table: which of the recording import's effects the
// card keeps, and the least PSNR each plane holds.
struct ParityCase {
  const char* name;
  std::vector<std::string> kinds;  // effect kinds kept besides the card
  double least_y, least_u, least_v;
  const char* added = "[]";      // effects added to the clip
  const char* clip_patch = "{}";  // merged into the clip (its transform, crop)
  const char* card_patch = "{}";  // merged into the card's parameters
  bool webcam = false;            // a plain webcam over the card
  bool image = false;             // a translucent still on an overlay track above
  bool matte = false;             // a person matte from a soft mask video
};

// A mask video of w x h: a soft vertical ramp in luma, lossless.
std::string ramp_mask(std::uint32_t w, std::uint32_t h) {
  const stdfs::path path = scratch() / ("parity-mask-" + std::to_string(w) + "x" + std::to_string(h) + ".mp4");
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i gradients=n=2:c0=black:c1=white:x0=0:y0=0:x1=0:y1=" + std::to_string(h) +
                ":speed=0.0001:seed=1:s=" + std::to_string(w) + "x" + std::to_string(h) +
                ":r=30:d=2 -c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv420p '" + path.string() + "'");
  return path.string();
}

// A still whose colours and alpha vary smoothly, as a PNG.
std::string translucent_png(std::uint32_t w, std::uint32_t h) {
  const stdfs::path path = scratch() / ("parity-still-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i gradients=n=2:c0=0xf0c030:c1=0x3060e0:seed=1:s=" + std::to_string(w) +
                "x" + std::to_string(h) + " -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='70+150*X/W'\" " +
                "-frames:v 1 '" + path.string() + "'");
  return path.string();
}

// The card alone and with each effect kind, at 640 x 360, each route
// encoding at its own settings. The two scalers (FFmpeg's Lanczos, the
// compositor's Lanczos taps) part on testsrc2's sharp edges by a few
// levels, some 41 dB in luma, measured; at 1920 x 1080 (PARITY_SIZE set)
// the same documents hold some 44 dB. Each further row is the card with
// one more thing a document carries on it that both routes draw.
const ParityCase kParityCases[] = {
    {"card", {}, 40, 40, 40},
    {"card with zoom", {"zoom"}, 40, 40, 40},
    {"card with cursor", {"cursor"}, 40, 40, 40},
    {"card with cursor and clicks", {"cursor", "click"}, 40, 40, 40},
    {"recording import", {"zoom", "cursor", "click"}, 40, 40, 40},
    {"card with blur region", {}, 40, 40, 40,
     R"([{"id":"sf-1","kind":"custom","enabled":true,"keyframes":[],"parameters":{"role":"sourceFilter","version":1,
         "filters":"[{\"mode\":\"blur\",\"x\":0.2,\"y\":0.2,\"width\":0.4,\"height\":0.4,\"amount\":12}]"}}])"},
    {"card with pixelate region", {}, 40, 40, 40,
     R"([{"id":"sf-1","kind":"custom","enabled":true,"keyframes":[],"parameters":{"role":"sourceFilter","version":1,
         "filters":"[{\"mode\":\"pixelate\",\"x\":0.5,\"y\":0.3,\"width\":0.3,\"height\":0.4,\"amount\":16}]"}}])"},
    {"card with crop", {}, 40, 40, 40, "[]", R"({"crop":{"top":0.1,"right":0.05,"bottom":0.1,"left":0.05}})"},
    {"card with clip transform", {}, 40, 40, 40, "[]",
     R"({"transform":{"positionX":40,"positionY":-20,"scaleX":0.8,"scaleY":0.8}})"},
    {"card with transform effect", {}, 40, 40, 40,
     R"([{"id":"tr-1","kind":"transform","enabled":true,"keyframes":[],"parameters":
         {"positionX":-30,"positionY":16,"scaleX":1.2,"scaleY":1.2}}])"},
    {"card on a blurred gradient", {}, 40, 40, 40, "[]", "{}", R"({"backgroundBlur":4})"},
    {"card without border", {}, 40, 40, 40, "[]", "{}", R"({"borderEnabled":false})"},
    {"card with dark-glass border", {}, 40, 40, 40, "[]", "{}", R"({"borderStyle":"dark-glass"})"},
    {"card with webcam", {}, 40, 40, 40, "[]", "{}", "{}", true},
    {"card with colour adjustment", {}, 40, 40, 40,
     R"([{"id":"ca-1","kind":"custom","enabled":true,"keyframes":[],"parameters":{"role":"colorAdjust","version":1,
         "brightness":0.1,"contrast":1.2,"saturation":0.5}}])"},
    {"card on a light colour", {}, 40, 40, 40, "[]", "{}", R"({"backgroundType":"color","color":"#e8ecf0"})"},
    {"card with liquid-glass border", {}, 40, 40, 40, "[]", "{}", R"({"borderStyle":"liquid-glass"})"},
    {"card with watercolor border", {}, 40, 40, 40, "[]", "{}", R"({"borderStyle":"watercolor"})"},
    {"card under an image overlay", {}, 40, 40, 40, "[]", "{}", "{}", false, true},
    // Where the matte clears the card, the card's ring and shadows keep its
    // shape on both routes.
    {"card with person matte", {}, 40, 40, 40, "[]", "{}", "{}", false, false, true},
    // Only the card's picture is screened; its ring and shadows are laid
    // under it as they are.
    {"card blended by screen", {}, 40, 40, 40, "[]", R"({"blendMode":"screen"})"},
};

class RouteParityTable : public RouteParity, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(RouteParityTable, BothRoutesDrawTheDocumentAlike) {
  const ParityCase& c = GetParam();
  const char* size = std::getenv("PARITY_SIZE");
  const std::uint32_t w = size ? 1920 : 640, h = size ? 1080 : 360;
  const std::uint64_t duration = 1'000'000;
  const std::string recording = media("parity-rec-" + std::to_string(w), std::to_string(w) + "x" + std::to_string(h), 2);
  ExportDoc d = recording_import(recording, cursor_telemetry("parity-telemetry.json", duration), duration, w, h);
  json::Value kept = json::Value::array();
  for (const json::Value& e : d.doc["tracks"]["v1"]["clips"][0]["effects"]) {
    const std::string kind = e["kind"].get<std::string>();
    if (kind == "background" || std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end()) kept.push_back(e);
  }
  kept[0]["parameters"].merge_patch(parse_json(c.card_patch));
  for (const json::Value& e : parse_json(c.added)) kept.push_back(e);
  json::Value& card = d.doc["tracks"]["v1"]["clips"][0];
  card.merge_patch(parse_json(c.clip_patch));
  card["effects"] = kept;
  if (c.webcam) {
    const std::string cam = two_colour_webcam();
    d.sequence({"w1", "v1"}, duration, w, h);
    d.asset("cam", "webcam", cam, webcam_asset(cam));
    json::Value webcam = clip("wc", "cam", 0, duration);
    webcam["effects"].push_back(effect("webcam", {{"size", 25}, {"aspectRatio", 1}, {"margin", 4}, {"radius", 8},
                                                  {"shadow", 0}, {"position", "bottom-right"}, {"mirror", false}}));
    d.track("w1", "overlay", {webcam});
  }
  if (c.matte) {
    d.asset("m1", "video", ramp_mask(w, h), {{"width", w}, {"height", h}, {"codec", "h264"}, {"durationUs", 2000000}});
    card["effects"].push_back(effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"},
                                                {"feather", 0}, {"choke", 0}}));
  }
  if (c.image) {
    d.asset("i1", "image", translucent_png(w / 2, h / 2), {{"width", w / 2}, {"height", h / 2}});
    d.sequence({"o1", "v1"}, duration, w, h);
    d.track("o1", "overlay", {clip("k1", "i1", 0, duration)});
  }
  const std::string gpu = export_through(d.doc, "gpu", "vaderaziz", w, h);
  const std::string graph = export_through(d.doc, "graph", "compatible", w, h);
  const Psnr p = file_psnr(gpu, graph);
  std::printf("%s %ux%u: PSNR y %.2f u %.2f v %.2f dB\n", c.name, w, h, p.y, p.u, p.v);
  if (const char* keep = std::getenv("PARITY_KEEP")) {
    std::string stem = std::string(keep) + "/" + c.name;
    std::replace(stem.begin() + std::ptrdiff_t(std::string(keep).size()), stem.end(), ' ', '-');
    stdfs::copy_file(gpu, stem + "-gpu.mp4", stdfs::copy_options::overwrite_existing);
    stdfs::copy_file(graph, stem + "-graph.mp4", stdfs::copy_options::overwrite_existing);
    write_export_text(stem + ".json", json::to_compact(d.doc));
  }
  EXPECT_GE(p.y, c.least_y) << c.name;
  EXPECT_GE(p.u, c.least_u) << c.name;
  EXPECT_GE(p.v, c.least_v) << c.name;
  if (std::find(c.kinds.begin(), c.kinds.end(), "cursor") == c.kinds.end()) return;
  // The cursor's box at a third of a second, before the click: the pointer
  // at (0.433, 0.45) of the recording, on the card of 0.84 of the frame,
  // magnified about the middle by the zoom's 1.04 when the zoom is kept.
  const std::uint64_t n = 10;
  const bool zoomed = std::find(c.kinds.begin(), c.kinds.end(), "zoom") != c.kinds.end();
  const double z = zoomed ? 1 + 0.6 * (double(n) / 30) / 5 : 1, unit = double(w) / 640;
  const double hx = w / 2.0 + 0.84 * z * (0.3 + 0.4 * double(n) / 30 - 0.5) * w, hy = h / 2.0 + 0.84 * z * (0.45 - 0.5) * h;
  const std::string ours = frame_rgb(gpu, n), theirs = frame_rgb(graph, n);
  ASSERT_EQ(ours.size(), std::size_t(w) * h * 3);
  ASSERT_EQ(theirs.size(), ours.size());
  const double apart = box_difference(ours, theirs, w, std::uint32_t(hx - 8 * unit), std::uint32_t(hy - 8 * unit),
                                      std::uint32_t(hx + 26 * unit), std::uint32_t(hy + 28 * unit));
  std::printf("%s: cursor box mean difference %.2f levels\n", c.name, apart);
  EXPECT_LE(apart, 8.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Documents, RouteParityTable, ::testing::ValuesIn(kParityCases));

// A recording of the whole screen whose capture area is its top-left
// quarter: both exports crop the picture to it, and the cursor, which rests
// in the middle of that area, lands on the same pixels in both.
TEST_F(RouteParity, TheCursorOfAPartialAreaCaptureLandsAlikeOnBothRoutes) {
  constexpr std::uint32_t w = 320, h = 180;
  const std::uint64_t duration = 500'000;
  const std::string recording = solid_recording("parity-black-320.mp4", "black", w, h, 1);
  json::Value t{{"cursorSamples", json::Value::array()}, {"clicks", json::Value::array()},
                {"captureSegments", {{{"startMs", 0}, {"outputLeft", 0}, {"outputTop", 0}, {"outputWidth", w / 2},
                                      {"outputHeight", h / 2}}}}};
  for (int ms = 0; ms <= 600; ms += 50)
    t["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.3}, {"y", 0.2}, {"visible", true}});
  const stdfs::path telemetry = scratch() / "parity-partial-telemetry.json";
  write_export_text(telemetry, json::to_compact(t));
  ExportDoc d;
  d.sequence({"v1"}, duration, w, h);
  d.asset("a1", "video", recording,
          {{"width", w}, {"height", h}, {"durationUs", 1'000'000}, {"captureTelemetryAssetId", "t1"}});
  d.asset("t1", "telemetry", telemetry.string(), {{"width", w}, {"height", h}});
  json::Value c1 = clip("c1", "a1", 0, duration);
  c1["effects"] = json::Value::array({effect(
      "cursor", {{"telemetryAssetId", "t1"}, {"style", "vexlo"}, {"scale", 2.5}, {"smoothing", 0}, {"motionBlur", 0}})});
  d.track("v1", "video", {c1});
  const std::string gpu_file = export_through(d.doc, "partial-gpu", "vaderaziz", w, h);
  if (std::getenv("PARITY_KEEP")) stdfs::copy_file(gpu_file, "/tmp/rp_partial.mp4", stdfs::copy_options::overwrite_existing);
  const std::string gpu = frame_rgb(gpu_file, 6);
  const std::string graph = frame_rgb(export_through(d.doc, "partial-graph", "compatible", w, h), 6);
  ASSERT_EQ(gpu.size(), std::size_t(w) * h * 3);
  ASSERT_EQ(graph.size(), gpu.size());
  // The area, 160 x 90, is the picture, laid at its size in the middle of
  // the frame from (80, 45): the pointer at (0.3, 0.2) of the recording is
  // at (0.6, 0.4) of the area, (176, 81). The arrow lies right of and below
  // its hotspot.
  const Bright ours = bright_centre(gpu, w, 0, 0, w, h), theirs = bright_centre(graph, w, 0, 0, w, h);
  std::printf("partial capture cursor: compositor (%.2f, %.2f) %zu px, graph (%.2f, %.2f) %zu px\n", ours.x, ours.y,
              ours.count, theirs.x, theirs.y, theirs.count);
  ASSERT_GT(ours.count, 50u);
  ASSERT_GT(theirs.count, 50u);
  EXPECT_NEAR(ours.x, theirs.x, 2.0);
  EXPECT_NEAR(ours.y, theirs.y, 2.0);
  EXPECT_GT(ours.x, 176);
  EXPECT_LT(ours.x, 176 + 40);
  EXPECT_GT(ours.y, 81);
  EXPECT_LT(ours.y, 81 + 50);
  // The cursor's box: the same arrow, its fill, outline and shadow.
  const double apart = box_difference(gpu, graph, w, 180, 60, 240, 140);
  std::printf("partial capture cursor box: mean difference %.2f levels\n", apart);
  EXPECT_LE(apart, 8.0);
  // The editor's preview draws the same cursor.
  PreviewFrameRenderer preview;
  auto drawn = preview.render(d.doc, "s1", export_frame_times(6, 30, duration).sceneTimeUs, w, h);
  ASSERT_TRUE(drawn.ok()) << drawn.error().message;
  std::string shown(std::size_t(w) * h * 3, '\0');
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
    for (int c = 0; c < 3; ++c) shown[i * 3 + c] = static_cast<char>(drawn->pixels[i * 4 + 2 - c]);
  const double previewed = box_difference(shown, graph, w, 180, 60, 240, 140);
  std::printf("partial capture cursor box: preview against the graph %.2f levels\n", previewed);
  EXPECT_LE(previewed, 8.0);
}

}  // namespace
}  // namespace vexlo::nle::testing
