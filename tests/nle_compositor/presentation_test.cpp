// A whole presentation document through the real export worker: every kind
// of layer the exact route draws, in one three-second render.
#include <gtest/gtest.h>

#include "compositor_fixture.h"

namespace vexlo::nle::testing {
namespace {

const char* kSwitch = "--vexlo-d3d11-export-worker";

std::string output_path(const std::string& name) { return (scratch() / name).string(); }

TEST(ExportWorker, RendersAWholePresentationDocumentFrameForFrame) {
  // Three seconds of a 1280×720 recording as a presentation: a card with
  // padding, corners, shadow and glass housing on a gradient, a keyed zoom,
  // the cursor with a click, a webcam for its first second, an image above
  // and two captions. The video-only MP4 holds exactly 90 frames. Rendered
  // at a quarter of the size, so the test stays short on a loaded machine
  // (at full size it took 42 s under a load of 32).
  const std::string media = (scratch() / "testsrc-720p.mp4").string();
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc=s=1280x720:r=30:d=3 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p '" + media + "'"),
            0);
  const std::string cam = two_colour_webcam();
  const std::string still = (scratch() / "white-half.png").string();
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i color=c=0xffffff80:s=16x16,format=rgba -frames:v 1 '" + still +
                        "'"),
            0);
  json::Value telemetry{{"cursorSamples", json::Value::array()},
                        {"clicks", {{{"timeMs", 1500}, {"x", 0.4}, {"y", 0.5}, {"button", "left"}}}},
                        {"captureSegments", json::Value::array()}};
  for (int ms = 0; ms <= 3000; ms += 50)
    telemetry["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.2 + ms / 6000.0}, {"y", 0.5}, {"visible", true}});
  const stdfs::path telemetry_path = scratch() / "presentation-telemetry.json";
  write_text(telemetry_path, json::to_compact(telemetry));

  ExportDoc d;
  d.sequence({"o1", "w1", "v1"}, 3000000, 1280, 720);
  d.asset("a1", "video", media, {{"codec", "h264"}, {"width", 1280}, {"height", 720}});
  d.asset("cam", "webcam", cam, webcam_asset(cam));
  d.asset("i1", "image", still, {{"width", 16}, {"height", 16}});
  d.asset("t1", "telemetry", telemetry_path.string());
  json::Value card = clip("c1", "a1", 0, 3000000);
  card["effects"].push_back(effect("background", {{"backgroundType", "gradient"},
                                                  {"backgroundValue", "gradient:0:#00ff00,#0000ff"},
                                                  {"padding", 0.08},
                                                  {"radius", 24},
                                                  {"shadow", 40},
                                                  {"borderEnabled", true},
                                                  {"borderStyle", "light-glass"}}));
  json::Value zoom = effect("zoom", {{"scale", 1}});
  zoom["keyframes"] = json::Value::array(
      {{{"property", "scale"}, {"keyframes",
         {{{"id", "z0"}, {"timeUs", 0}, {"value", 1}, {"interpolation", "linear"}},
          {{"id", "z1"}, {"timeUs", 2000000}, {"value", 1.5}, {"interpolation", "linear"}}}}}});
  card["effects"].push_back(zoom);
  card["effects"].push_back(effect("cursor", {{"telemetryAssetId", "t1"},
                                              {"style", "vexlo"},
                                              {"scale", 1},
                                              {"smoothing", 0},
                                              {"motionBlur", 0}}));
  card["effects"].push_back(effect("click", {{"clicksEnabled", true}, {"style", "ring"}, {"color", "#ff0000"}}));
  d.track("v1", "video", {card});
  json::Value webcam = clip("wc", "cam", 0, 1000000);
  webcam["effects"].push_back(effect("webcam", {{"size", 20}, {"aspectRatio", 1}, {"position", "bottom-right"}}));
  d.track("w1", "overlay", {webcam});
  d.track("o1", "overlay", {clip("k1", "i1", 500000, 2000000)});
  d.doc["_captionRasters"] = {caption_raster(0, 1500000, "pop", {100, 150, 120, 16}, {255, 255, 255}),
                              caption_raster(1500000, 3000000, "slide", {100, 150, 120, 16}, {255, 255, 0})};
  const std::string out = output_path("presentation.d3d11-video-only.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("presentation.json", d.doc, out, 320, 180, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  EXPECT_EQ(packet_times(out).size(), 90u);
  EXPECT_EQ(probe_stream(out, "codec_name,width,height"), "codec_name=h264\nwidth=320\nheight=180\n");
  EXPECT_EQ(capture_output("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 '" + out + "'"),
            "");
  const std::string rgb = frame_rgb(out, 60);
  ASSERT_EQ(rgb.size(), 320u * 180 * 3);
  const auto at = [&](int x, int y, int c) { return int(static_cast<unsigned char>(rgb[(y * 320 + x) * 3 + c])); };
  EXPECT_GT(at(160, 158, 0), 220);  // the second caption, yellow, at 2 s
  EXPECT_GT(at(160, 158, 1), 220);
  EXPECT_LT(at(160, 158, 2), 40);
  EXPECT_GT(at(2, 90, 1), 150);  // the gradient's green left edge
  EXPECT_LT(at(2, 90, 0), 60);
}

}  // namespace
}  // namespace vexlo::nle::testing
