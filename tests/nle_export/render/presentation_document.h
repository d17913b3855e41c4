/*
 * Builds one fixed document, and the media it refers to, for tests that push the whole renderer at
 * once. FFmpeg and a telemetry writer first put files into the scratch folder; the document then
 * names them as assets, lays clips over them on three tracks and adds caption rasters beside the
 * tracks. Clips and effects find assets by id, so the ids must match across the function.
 */
#pragma once
// Three seconds of a 1280×720 recording as a presentation: a card with
// padding, corners, shadow and glass housing on a gradient, a keyed zoom,
// the cursor with a click, a webcam for its first second, an image above
// and two captions: every kind of layer the exact route draws.
#include "compositor_fixture.h"

namespace vexlo::nle::testing {

inline ExportDoc presentation_document() {
  const std::string media = (scratch() / "testsrc-720p.mp4").string();
  // These expectations don't stop the function: if FFmpeg fails, the test is marked failed but a
  // document is still returned.
  EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc=s=1280x720:r=30:d=3 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p '" + media + "'"),
            0);
  const std::string cam = two_colour_webcam();
  const std::string still = (scratch() / "white-half.png").string();
  EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i color=c=0xffffff80:s=16x16,format=rgba -frames:v 1 '" + still +
                        "'"),
            0);
  json::Value telemetry{{"cursorSamples", json::Value::array()},
                        {"clicks", {{{"timeMs", 1500}, {"x", 0.4}, {"y", 0.5}, {"button", "left"}}}},
                        {"captureSegments", json::Value::array()}};
  // Both ends are included, giving 61 samples; x runs from 0.2 to 0.7, so at 1500 ms the cursor is
  // at 0.45.
  for (int ms = 0; ms <= 3000; ms += 50)
    telemetry["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.2 + ms / 6000.0}, {"y", 0.5}, {"visible", true}});
  const stdfs::path telemetry_path = scratch() / "presentation-telemetry.json";
  write_export_text(telemetry_path, json::to_compact(telemetry));

  ExportDoc d;
  // The first track listed lies on top: the image, then the webcam, then the card.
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
  // Linear keys: at 1 s the scale is 1.25, and 1.5 is reached at 2 s.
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
  // A clip takes a start and a length, so this one ends at 2.5 s.
  d.track("o1", "overlay", {clip("k1", "i1", 500000, 2000000)});
  // Unlike clips, captions take a start and an end. The rectangle is in pixels of the 320×180
  // output, not of the 1280×720 sequence: its centre is 100 + 120 / 2 = 160, 150 + 16 / 2 = 158,
  // where the worker test looks for yellow at 2 s.
  d.doc["_captionRasters"] = {caption_raster(0, 1500000, "pop", {100, 150, 120, 16}, {255, 255, 255}),
                              caption_raster(1500000, 3000000, "slide", {100, 150, 120, 16}, {255, 255, 0})};
  return d;
}

}  // namespace vexlo::nle::testing
