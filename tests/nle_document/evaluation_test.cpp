// Evaluation of a sequence at one instant: checks, track order, solo, source
// times, audio items, layers, end motion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc_builder.h"
#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/evaluation.h"

namespace vexlo::nle {
namespace {

using testing::clip_json;
using testing::DocBuilder;
using testing::effect_json;
using testing::side_by_side;

// Builds small documents with DocBuilder, evaluates a sequence at one instant and compares the
// frame with values worked out by hand. The common path is this helper, which records a failed
// evaluation and returns an empty frame, so that a later layers.at(0) throws instead of reading
// past the end. Tests that expect an error call evaluate_sequence_frame directly. Zoom factor,
// crop window, capture rectangle, end motion and composition checks are also called on their own,
// apart from a frame. Layers run from the sequence's last track to its first, which fixes the
// layer indexes used in these tests.
EvaluatedFrame frame_at(const DocBuilder& b, std::int64_t t, const char* sequence = "s1") {
  auto frame = evaluate_sequence_frame(b.view(), sequence, t, "preview");
  EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().message);
  return frame.ok() ? *frame : EvaluatedFrame{};
}

std::vector<std::string> layer_ids(const EvaluatedFrame& f) {
  std::vector<std::string> ids;
  for (const auto& l : f.layers) ids.push_back(l.clipId);
  return ids;
}

// Track B is listed after A, so its layer comes first, while a1 and a2 keep their order within A.
// The id "missing" has no track behind it and is passed over without an error.
TEST(SequenceEvaluation, LayersComeInReverseTrackOrder) {
  DocBuilder b;
  b.sequence("s1", {"A", "B", "missing", "M"})
      .track("A", "video", {clip_json("a1", 0, 5000000), clip_json("a2", 0, 5000000)})
      .track("B", "overlay", {clip_json("b1", 1000000, 1000000)})
      .track("M", "audio", {clip_json("m1", 0, 5000000)}, /*visible=*/false, /*muted=*/true);
  EvaluatedFrame f = frame_at(b, 1000000);
  EXPECT_EQ(layer_ids(f), (std::vector<std::string>{"b1", "a1", "a2"}));
  ASSERT_EQ(f.audio.size(), 1u);
  EXPECT_TRUE(f.audio[0].muted);  // a muted track still lists its items
  EXPECT_EQ(f.quality, "preview");
  EXPECT_EQ(f.background, "#101010");
  // Start inclusive, end exclusive.
  EXPECT_EQ(layer_ids(frame_at(b, 1999999)), (std::vector<std::string>{"b1", "a1", "a2"}));
  // b1 starts at 1000000 and lasts 1000000, so at 2000000 it is already gone, although it was
  // still there one microsecond earlier.
  EXPECT_EQ(layer_ids(frame_at(b, 2000000)), (std::vector<std::string>{"a1", "a2"}));
}

TEST(SequenceEvaluation, TimeIsClampedToTheSequence) {
  DocBuilder b;
  // Clip z has no duration. With an exclusive end it covers no instant, so it must not appear even
  // at its own start, 0.
  b.sequence("s1", {"A"}, 5000000).track("A", "video", {clip_json("a", 0, 5000000), clip_json("z", 0, 0)});
  EXPECT_EQ(frame_at(b, -7).timeUs, 0);
  EXPECT_EQ(layer_ids(frame_at(b, -7)), (std::vector<std::string>{"a"}));
  const EvaluatedFrame end = frame_at(b, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(end.timeUs, 5000000);
  EXPECT_TRUE(end.layers.empty());  // the clip ends exactly there
  // A negative sequence duration counts as 0, so asking for 100 gives time 0 and not -5.
  DocBuilder negative;
  negative.sequence("s1", {"A"}, -5).track("A", "video", {clip_json("a", 0, 5)});
  EXPECT_EQ(frame_at(negative, 100).timeUs, 0);
}

// One solo track is enough to drop the layers of A and the audio items of M. This differs from
// muting, where the items stay listed and carry a flag.
TEST(SequenceEvaluation, SoloSilencesEveryOtherTrack) {
  DocBuilder b;
  b.sequence("s1", {"A", "B", "M"})
      .track("A", "video", {clip_json("a", 0, 5000000)})
      .track("B", "video", {clip_json("b", 0, 5000000)}, true, false, /*solo=*/true)
      .track("M", "audio", {clip_json("m", 0, 5000000)});
  EvaluatedFrame f = frame_at(b, 0);
  EXPECT_EQ(layer_ids(f), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(f.audio.empty());
  // Without any solo, a video track that is not visible gives no layers.
  DocBuilder hidden;
  hidden.sequence("s1", {"A"}).track("A", "video", {clip_json("a", 0, 5000000)}, /*visible=*/false);
  EXPECT_TRUE(frame_at(hidden, 0).layers.empty());
}

TEST(SequenceEvaluation, FailuresInTheirOrder) {
  DocBuilder b;
  // Both sides of s2's composition name the same clip. Evaluating s1 still fails, because the
  // compositions of the whole document are checked and not just that of the requested sequence.
  b.sequence("s1", {}).sequence("s2", {}, 1000, side_by_side("x", "x"));
  auto bad = evaluate_sequence_frame(b.view(), "s1", 0, "preview");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Invalid presentation composition");  // another sequence's composition

  DocBuilder old_format;
  old_format.sequence("s1", {});
  old_format.doc["format"] = "vexlo-nle";
  EXPECT_EQ(evaluate_sequence_frame(old_format.view(), "s1", 0, "").error().message, "Unsupported Vexlo NLE document");
  // The format is put right before the version is spoiled, so each refusal has a single cause.
  // With both right, evaluation gets as far as looking up the sequence and reports that one.
  old_format.doc["format"] = "vexlo-nle-project";
  old_format.doc["documentVersion"] = 2;
  EXPECT_EQ(evaluate_sequence_frame(old_format.view(), "s1", 0, "").error().message, "Unsupported Vexlo NLE document");
  old_format.doc["documentVersion"] = 1;
  EXPECT_EQ(evaluate_sequence_frame(old_format.view(), "nope", 0, "").error().message, "Sequence does not exist");
}

// Each clip sits on its own track, so all five are active at 2000001, and the map makes the checks
// independent of layer order. A source time is the source start plus the time since the clip's
// start, multiplied by the speed or, with a mediaLoop effect, wrapped at the loop's length.
TEST(SequenceEvaluation, SourceTimes) {
  json::Value loop = effect_json("l", "custom", {{"role", "mediaLoop"}, {"loopDurationUs", 300000}});
  // A negative loop length must not reach the remainder as it stands; the expected source time is
  // the clip's source start, 10.
  json::Value tiny_loop = effect_json("l", "custom", {{"role", "mediaLoop"}, {"loopDurationUs", -4}});
  // With no loopDurationUs the length comes from the clip: duration 5000000 at speed 0.1 gives
  // 500000, and 2000001 wraps to 1.
  json::Value derived_loop = effect_json("l", "custom", {{"role", "mediaLoop"}});
  DocBuilder b;
  b.sequence("s1", {"A", "B", "C", "D", "E"})
      .track("A", "video", {clip_json("speed", 1000000, 5000000, {{"speed", 1.5}, {"sourceStartUs", 7}})})
      .track("B", "video", {clip_json("loop", 0, 5000000, {{"speed", 3}, {"sourceStartUs", 10}, {"effects", {loop}}})})
      .track("C", "video", {clip_json("tiny", 0, 5000000, {{"sourceStartUs", 10}, {"effects", {tiny_loop}}})})
      .track("D", "video", {clip_json("derived", 0, 5000000, {{"speed", 0.1}, {"effects", {derived_loop}}})})
      .track("E", "video", {clip_json("far", -4000000000000000000, std::numeric_limits<std::int64_t>::max(),
                                      {{"speed", 1e300}, {"sourceStartUs", std::numeric_limits<std::int64_t>::max()}})});
  EvaluatedFrame f = frame_at(b, 2000001);
  std::map<std::string, std::int64_t> source;
  for (const auto& l : f.layers) source[l.clipId] = l.sourceTimeUs;
  EXPECT_EQ(source["speed"], 7 + 1500002);  // round(1000001 * 1.5), halves away from zero
  // 2000001 % 300000 is 200001, so the expected source time is 200011. The clip's speed of 3 would
  // have given a different remainder.
  EXPECT_EQ(source["loop"], 10 + 2000001 % 300000);  // speed does not act inside the loop
  EXPECT_EQ(source["tiny"], 10);
  EXPECT_EQ(source["derived"], 2000001 % 500000);  // 5000000 * 0.1
  EXPECT_EQ(source["far"], std::numeric_limits<std::int64_t>::max());  // saturates, never wraps
}

// An audio crossfade's amount is turned into decibels and added to the clip's gain. An amount of 0
// has no finite decibel value, so it counts as -96.
TEST(SequenceEvaluation, AudioItems) {
  json::Value automation = effect_json("auto", "custom", {{"role", "audioAutomation"}, {"gainDb", 50}, {"pan", -3}});
  DocBuilder b;
  b.sequence("s1", {"M"})
      .track("M", "audio",
             {clip_json("fade", 0, 1000000, {{"transitionIn", {{"kind", "audio-crossfade"}, {"durationUs", 500000}}}}),
              clip_json("quiet", 0, 1000000,
                        {{"audio", {{"gainDb", -96}, {"muted", true}, {"pan", 0}}},
                         {"transitionIn", {{"kind", "audio-crossfade"}, {"durationUs", 0}}}}),
              clip_json("auto", 0, 1000000, {{"effects", {automation}}}),
              clip_json("half", 0, 1000000, {{"transitionOut", {{"kind", "audio-crossfade"}, {"durationUs", 2000000}}}})});
  EvaluatedFrame at0 = frame_at(b, 0);
  ASSERT_EQ(at0.audio.size(), 4u);
  EXPECT_EQ(at0.audio[0].gainDb, -96);   // fade 0 at gain 0
  EXPECT_EQ(at0.audio[1].gainDb, -192);  // fade 0 below a -96 gain
  EXPECT_TRUE(at0.audio[1].muted);
  // The effect asks for gain 50 and pan -3; gain stops at 24 and pan at -1.
  EXPECT_EQ(at0.audio[2].gainDb, 24);  // automation, clamped
  EXPECT_EQ(at0.audio[2].pan, -1);
  // The fade out lasts 2000000 but the clip only 1000000, so at the clip's start the amount is
  // already 1000000 / 2000000 = 0.5, about -6.02 dB.
  EXPECT_NEAR(at0.audio[3].gainDb, 20 * std::log10(0.5), 1e-12);
  EXPECT_NEAR(frame_at(b, 250000).audio[0].gainDb, 20 * std::log10(0.5), 1e-12);
}

// The matrix is stored row by row, with the position in elements 2 and 5. At 90 degrees the cosine
// terms vanish and the sine terms remain: scaleY 3 becomes -3 in element 1 and scaleX 2 becomes 2
// in element 3.
TEST(LayerEvaluation, RotationAndScaleGiveTheMatrix) {
  DocBuilder b;
  b.sequence("s1", {"A", "B"})
      .track("A", "video",
             {clip_json("r", 0, 1000000,
                        {{"transform", {{"positionX", 5}, {"positionY", -7}, {"scaleX", 2}, {"scaleY", 3}, {"rotation", 90}}}})})
      .track("B", "video", {clip_json("plain", 0, 1000000, {{"transform", {{"positionX", 12.5}, {"positionY", 4}}}})});
  EvaluatedFrame f = frame_at(b, 0);
  const auto& rotated = f.layers[1].matrix;
  // The cosine of 90 degrees computed from a rounded pi is a tiny number and not exactly 0, hence
  // the tolerance here and on element 4.
  EXPECT_NEAR(rotated[0], 0, 1e-12);
  EXPECT_EQ(rotated[1], -3);
  EXPECT_EQ(rotated[2], 5);
  EXPECT_EQ(rotated[3], 2);
  EXPECT_NEAR(rotated[4], 0, 1e-12);
  EXPECT_EQ(rotated[5], -7);
  EXPECT_EQ(json::to_compact(write_evaluated_layer(f.layers[0])["matrix"]), "[1.0,0.0,12.5,0.0,1.0,4.0,0.0,0.0,1.0]");
}

// A transform effect's values go before the clip's own transform and opacity, but a value of the
// wrong type falls back to the clip's. The webcam effect ahead of it in the list must not supply
// the position, or x would be 99.
TEST(LayerEvaluation, TransformSourcesScalesAndCrops) {
  json::Value transform = effect_json("t", "transform", {{"scaleX", -2}, {"scaleY", 0}, {"cropLeft", 0.6}, {"cropRight", 0.6},
                                                         {"cropTop", 1.2}, {"opacity", "0.5"}, {"positionX", "9"}});
  json::Value webcam = effect_json("w", "webcam", {{"positionX", 99}});
  DocBuilder b;
  b.sequence("s1", {"A"}).track("A", "video",
                                {clip_json("c", 0, 1000000, {{"opacity", 0.25}, {"effects", {webcam, transform}},
                                                             {"transform", {{"positionX", 3}}}})});
  const EvaluatedLayer layer = frame_at(b, 0).layers.at(0);
  EXPECT_EQ(layer.matrix[0], 2);     // |-2|
  EXPECT_EQ(layer.matrix[4], 0.01);  // lower limit
  EXPECT_EQ(layer.matrix[2], 3);     // "9" is no number: the clip's own position
  // Left and right add up to 1.2, which would leave no picture. Both are shrunk by the same factor
  // until their sum is 0.99: 0.6 * 0.99 / 1.2 = 0.495.
  EXPECT_NEAR(layer.crop.left, 0.495, 1e-12);
  EXPECT_NEAR(layer.crop.right, 0.495, 1e-12);
  // A single side is held to 0.95 by itself, so 1.2 at the top still leaves a strip of picture.
  EXPECT_EQ(layer.crop.top, 0.95);
  // The effect's opacity is the text "0.5", not a number, so the clip's 0.25 stands.
  EXPECT_EQ(layer.opacity, 0.25);
  ASSERT_EQ(layer.effects.size(), 2u);
  EXPECT_EQ(layer.effects[1].kind, "transform");
}

// A colour fade leaves a colour and an opacity on the layer, while a cross-dissolve changes the
// layer's own opacity. At 100000 of a 400000 fade in, a quarter has passed, so the colour still
// covers 0.75.
TEST(LayerEvaluation, TransitionColours) {
  auto layer_with = [](json::Value overrides, std::int64_t t) {
    DocBuilder b;
    b.sequence("s1", {"A"}).track("A", "video", {clip_json("c", 0, 1000000, std::move(overrides))});
    return frame_at(b, t).layers.at(0);
  };
  json::Value in_red{{"transitionIn", {{"kind", "fade-color"}, {"durationUs", 400000}, {"color", "#Ff00aA"}}}};
  EvaluatedLayer start = layer_with(in_red, 100000);
  ASSERT_TRUE(start.transitionColor);
  EXPECT_EQ(start.transitionColor->color, "#Ff00aA");
  EXPECT_EQ(start.transitionColor->opacity, 0.75);
  EXPECT_FALSE(layer_with(in_red, 400000).transitionColor);  // amount exactly 0
  // A colour that is not # with six hex digits becomes black. That holds for the word "red" and
  // for the five digits below.
  EXPECT_EQ(layer_with({{"transitionIn", {{"kind", "fade-color"}, {"durationUs", 400000}, {"color", "red"}}}}, 0)
                .transitionColor->color,
            "#000000");
  EXPECT_EQ(layer_with({{"transitionIn", {{"kind", "fade-color"}, {"durationUs", 400000}, {"color", "#fff00"}}}}, 0)
                .transitionColor->color,
            "#000000");
  // Both carry colours: the out transition's colour, even while the in amount is larger.
  EvaluatedLayer both = layer_with({{"transitionIn", {{"kind", "fade-color"}, {"durationUs", 400000}, {"color", "#111111"}}},
                                    {"transitionOut", {{"kind", "fade-color"}, {"durationUs", 1000000}, {"color", "#222222"}}}},
                                   100000);
  EXPECT_EQ(both.transitionColor->color, "#222222");
  // The in fade has 0.75 left and the out fade has reached 0.1, since 900000 of its 1000000
  // remain. The larger amount is used although the colour comes from the other transition.
  EXPECT_EQ(both.transitionColor->opacity, 0.75);
  // A dissolve of zero length counts as not yet begun at the clip's first instant, so the layer is
  // fully transparent there.
  EXPECT_EQ(layer_with({{"transitionIn", {{"kind", "cross-dissolve"}, {"durationUs", 0}}}}, 0).opacity, 0);
  EXPECT_EQ(layer_with({{"transitionIn", {{"kind", "cross-dissolve"}, {"durationUs", 400000}}}}, 100000).opacity, 0.25);
}

// Positions are offsets of the webcam's centre from the frame's centre. For top-left, x is the 24
// margin minus half the frame, 960, plus half the webcam, 230.4, which gives -705.6.
TEST(LayerEvaluation, WebcamPlacementAndZoomFactor) {
  auto webcam_layer = [](json::Value parameters, json::Value zoom_clip = nullptr) {
    DocBuilder b;
    std::vector<json::Value> video;
    if (!zoom_clip.is_null()) video.push_back(std::move(zoom_clip));
    b.sequence("s1", {"V", "W"})
        .track("V", "video", video)
        .track("W", "overlay", {clip_json("cam", 0, 1000000, {{"effects", {effect_json("w", "webcam", std::move(parameters))}}})});
    // W is the last track, so the webcam is layer 0 whether or not V holds a zoomed clip.
    return frame_at(b, 0).layers.at(0);
  };
  // 24% of 1920 = 460.8 wide, 259.2 high; top-left at the 24 px margin.
  EvaluatedLayer top_left = webcam_layer({{"size", 24}, {"position", "top-left"}});
  EXPECT_NEAR(top_left.matrix[2], 24 - 960 + 230.4, 1e-9);
  EXPECT_NEAR(top_left.matrix[5], 24 - 540 + 129.6, 1e-9);
  EvaluatedLayer centre = webcam_layer({{"size", 24}, {"position", "center"}});
  EXPECT_EQ(centre.matrix[2], 0);
  EXPECT_EQ(centre.matrix[5], 0);
  EvaluatedLayer wide = webcam_layer({{"size", 70}, {"aspectRatio", 0.1}, {"position", "bottom-right"}});
  EXPECT_EQ(wide.matrix[5], 0);  // taller than the frame between its margins: centred
  // A position without a size places nothing; the layer stays at the centre although top-left was
  // asked for.
  EvaluatedLayer no_size = webcam_layer({{"position", "top-left"}});
  EXPECT_EQ(no_size.matrix[2], 0);
  EvaluatedLayer hidden = webcam_layer({{"size", 24}, {"show", false}});
  // With show set to false the layer is still in the frame, at opacity 0, so code that counts
  // layers still meets it.
  EXPECT_EQ(hidden.opacity, 0);
  // A zoomed screen clip halves the webcam and its scale at zoom 2.
  json::Value zoomed = clip_json("screen", 0, 1000000, {{"effects", {effect_json("z", "zoom", {{"scale", 2}})}}});
  EvaluatedLayer reacting = webcam_layer({{"size", 24}, {"position", "top-left"}}, zoomed);
  EXPECT_EQ(reacting.matrix[0], 0.5);
  // At half scale the webcam is 230.4 wide, so its centre lies 115.2 from its edge. The margin
  // stays at 24 and does not shrink with the webcam.
  EXPECT_NEAR(reacting.matrix[2], 24 - 960 + 115.2, 1e-9);
  EvaluatedLayer still = webcam_layer({{"size", 24}, {"position", "top-left"}, {"reactsToZoom", false}}, zoomed);
  EXPECT_EQ(still.matrix[0], 1);
  EXPECT_EQ(still.matrix[2], 0);

  DocBuilder limit;
  limit.sequence("s1", {"V"}).track("V", "video", {clip_json("z", 0, 1000000, {{"effects", {effect_json("z", "zoom", {{"scale", 20}, {"zoomStrength", 2}})}}})});
  const Document view = limit.view();
  // A scale of 20 with strength 2 must come out as 10, so a zoom cannot shrink the webcam without
  // limit.
  EXPECT_EQ(webcam_zoom_factor(view, view.sequences.at("s1"), 0, false), 10);
}

// The same zoom effect is applied in two ways. A plain clip gets a narrower crop and keeps its
// matrix; a clip of the composition keeps its crop and is scaled and moved instead.
TEST(LayerEvaluation, ZoomNarrowsTheCropOrShiftsInsideAComposition) {
  json::Value zoom = effect_json("z", "zoom", {{"scale", 2}, {"centerX", 0.9}, {"centerY", 0.5}});
  DocBuilder b;
  b.sequence("s1", {"A", "B"}, 10000000, side_by_side("left", "right"))
      .track("A", "video", {clip_json("left", 0, 5000000, {{"effects", {zoom}}}), clip_json("plain", 0, 5000000, {{"effects", {zoom}}})})
      .track("B", "video", {clip_json("right", 0, 5000000)});
  EvaluatedFrame f = frame_at(b, 0);
  const EvaluatedLayer& in_composition = f.layers[1];
  const EvaluatedLayer& plain = f.layers[2];
  EXPECT_EQ(in_composition.crop.left, 0);
  EXPECT_EQ(in_composition.matrix[0], 2);
  // At scale 2 half the picture is visible, so the centre may lie between 0.25 and 0.75. The asked
  // 0.9 is held to 0.75, which shifts the layer by 2 * -0.25 * 1920 = -960.
  EXPECT_NEAR(in_composition.matrix[2], 2 * (0.5 - 0.75) * 1920, 1e-9);  // centre held inside the visible half
  // The window is 0.5 wide around the held centre 0.75 and so runs from 0.5 to 1. Vertically,
  // centre 0.5 leaves 0.25 on both sides.
  EXPECT_NEAR(plain.crop.left, 0.5, 1e-12);
  EXPECT_NEAR(plain.crop.right, 0, 1e-12);
  EXPECT_NEAR(plain.crop.top, 0.25, 1e-12);
  EXPECT_NEAR(plain.crop.bottom, 0.25, 1e-12);
  EXPECT_EQ(plain.matrix[2], 0);

  const ParameterMap none;
  // Crop's members are in the order top, right, bottom, left. Empty zoom parameters and a null
  // pointer both leave the checked sides as they were.
  EXPECT_EQ(zoom_crop_window(Crop{0.1, 0.2, 0.3, 0.4}, &none).top, 0.1);
  EXPECT_EQ(zoom_crop_window(Crop{0.1, 0.2, 0.3, 0.4}, nullptr).left, 0.4);
}

// Segments hold their start in milliseconds and a rectangle in pixels, while the lookup takes
// microseconds and returns fractions of the media size. The last segment that has started applies:
// 999999 still uses the first, 1000000 the second, where 480 / 1920 = 0.25.
TEST(LayerEvaluation, CaptureContentRect) {
  TelemetryData telemetry;
  telemetry.captureSegments = {{0, 0, 0, 1920, 1080}, {1000, 480, 270, 960, 540}, {2000, 1000, 0, 1000, 1080}};
  auto rect = [&](std::int64_t us, double w = 1920, double h = 1080) { return capture_content_rect(telemetry, us, w, h); };
  EXPECT_EQ(rect(999999).width, 1);
  const CaptureContentRect quarter = rect(1000000);
  EXPECT_EQ(quarter.left, 0.25);
  EXPECT_EQ(quarter.top, 0.25);
  EXPECT_EQ(quarter.width, 0.5);
  EXPECT_EQ(rect(2500000).left, 0);  // past the media edge: full frame, earlier segments not tried
  // A media width of 0 gives the full frame, as there is nothing to divide the pixels by.
  EXPECT_EQ(rect(1000000, 0, 1080).width, 1);
  telemetry.captureCanvas = TelemetryCaptureCanvas{3840, 2160};
  EXPECT_EQ(rect(1000000).width, 1);  // canvas differs from the media
  telemetry.captureCanvas = TelemetryCaptureCanvas{1920, 1080};
  EXPECT_EQ(rect(1000000).width, 0.5);
  TelemetryData before;
  // The first segment starts at 5 ms, so at 4999 us none has started yet and the full frame
  // applies.
  before.captureSegments = {{5, 0, 0, 10, 10}};
  EXPECT_EQ(capture_content_rect(before, 4999, 100, 100).width, 1);

  // Carried into a layer's crop through the asset's telemetry id.
  DocBuilder b;
  // The clip's source starts at 1000000, so timeline 0 already falls in the segment that begins at
  // 1000 ms. The clip's crop is taken as a share of that segment's content, not of the whole
  // picture.
  b.sequence("s1", {"A"}).track("A", "video", {clip_json("c", 0, 5000000, {{"sourceStartUs", 1000000}, {"crop", {{"left", 0.5}}}})});
  b.doc["assets"]["a1"]["captureTelemetryAssetId"] = "rec";
  b.doc["captureTelemetry"] = {{"rec", {{"captureSegments", {{{"startMs", 1000}, {"outputLeft", 480}, {"outputTop", 270},
                                                              {"outputWidth", 960}, {"outputHeight", 540}}}}}}};
  const EvaluatedLayer layer = frame_at(b, 0).layers.at(0);
  EXPECT_NEAR(layer.crop.left, 0.5, 1e-12);    // 0.25 + 0.5 * 0.5
  EXPECT_NEAR(layer.crop.right, 0.25, 1e-12);
  EXPECT_NEAR(layer.crop.top, 0.25, 1e-12);
  EXPECT_NEAR(layer.crop.bottom, 0.25, 1e-12);
}

// Clip a ends at 10000000 while b goes on. From then on b moves from its own position and scale to
// the centre and a size that fits the frame, and it stays there once the motion is over.
TEST(EndMotion, TheClipThatStaysGlidesToTheCentre) {
  auto build = [](std::int64_t b_end, json::Value composition) {
    DocBuilder b;
    b.sequence("s1", {"A", "B"}, 20000000, std::move(composition))
        .track("A", "video", {clip_json("a", 0, 10000000, {{"transform", {{"positionX", -480}}}})})
        .track("B", "video", {clip_json("b", 0, b_end, {{"transform", {{"positionX", 480}, {"scaleX", 0.5}, {"scaleY", 0.5}}}})});
    return b;
  };
  DocBuilder b = build(12000000, side_by_side("a", "b"));
  const Document view = b.view();
  auto motion = find_side_by_side_end_motion(view, "s1");
  ASSERT_TRUE(motion);
  EXPECT_EQ(motion->clipId, "b");
  EXPECT_EQ(motion->startUs, 10000000);
  EXPECT_EQ(motion->durationUs, 1000000);
  // Track B comes last in the sequence, so b is layer 0 before and after a has ended.
  auto b_layer = [&](std::int64_t t) { return frame_at(b, t).layers.at(0); };
  EXPECT_EQ(b_layer(10000000).matrix[2], 480);
  EXPECT_EQ(b_layer(10500000).matrix[2], 240);
  // Halfway, the factor on b's own scale is 1.5 and the scale 0.75. At the end the factor is the
  // full fit 2, which brings 0.5 to 1.
  EXPECT_NEAR(b_layer(10500000).matrix[0], 0.5 * ((2 - 1) * 0.5 + 1), 1e-12);  // fit 2: 1920 / (1920 * 0.5)
  EXPECT_EQ(b_layer(11000000).matrix[2], 0);
  EXPECT_NEAR(b_layer(11500000).matrix[0], 1, 1e-12);

  // b outlasts a by 400000, less than the motion asks for, so the motion is cut to the time that
  // is left.
  EXPECT_EQ(find_side_by_side_end_motion(build(10400000, side_by_side("a", "b")).view(), "s1")->durationUs, 400000);
  EXPECT_FALSE(find_side_by_side_end_motion(build(10000000, side_by_side("a", "b")).view(), "s1"));
  EXPECT_FALSE(find_side_by_side_end_motion(build(12000000, side_by_side("a", "b", 1000000, false)).view(), "s1"));
  json::Value sequential = side_by_side("a", "b");
  sequential["layout"] = "sequential";
  EXPECT_FALSE(find_side_by_side_end_motion(build(12000000, sequential).view(), "s1"));
  DocBuilder later = build(12000000, side_by_side("a", "b"));
  // b now starts at the very instant a ends, so the two are never on screen together and no motion
  // is found.
  later.doc["tracks"]["B"]["clips"][0]["timelineStartUs"] = 10000000;
  EXPECT_FALSE(find_side_by_side_end_motion(later.view(), "s1"));
  DocBuilder hidden = build(12000000, side_by_side("a", "b"));
  hidden.doc["tracks"]["B"]["visible"] = false;
  EXPECT_FALSE(find_side_by_side_end_motion(hidden.view(), "s1"));
  DocBuilder overflow = build(12000000, side_by_side("a", "b"));
  // Adding the clip's duration to this start would overflow a signed 64-bit integer. The answer
  // must be no motion, not one built on a wrapped end time.
  overflow.doc["tracks"]["B"]["clips"][0]["timelineStartUs"] = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(find_side_by_side_end_motion(overflow.view(), "s1"));
}

// Each case edits one thing in a valid composition. Reading it into the record must succeed first,
// so a refusal comes from the validation and not from a reading error.
TEST(CompositionCheck, Table) {
  auto check = [](auto&& edit) {
    json::Value c = side_by_side("a", "b");
    edit(c);
    auto composition = read_record<PresentationComposition>(c);
    EXPECT_TRUE(composition.ok());
    return validate_presentation_composition(*composition).ok();
  };
  EXPECT_TRUE(validate_presentation_composition(std::nullopt).ok());
  EXPECT_TRUE(check([](json::Value&) {}));
  EXPECT_FALSE(check([](json::Value& c) { c["version"] = 2; }));
  EXPECT_FALSE(check([](json::Value& c) { c["layout"] = "Side-by-side"; }));
  EXPECT_TRUE(check([](json::Value& c) { c["layout"] = "sequential"; }));
  EXPECT_FALSE(check([](json::Value& c) { c["clipIds"] = {"a b", "c"}; }));
  EXPECT_FALSE(check([](json::Value& c) { c["clipIds"] = {"a/b", "c"}; }));
  EXPECT_FALSE(check([](json::Value& c) { c["clipIds"] = {std::string(121, 'a'), "c"}; }));
  // 120 characters is the longest id accepted, and digits, dash, dot, colon, underscore and
  // capitals are allowed, while the space and slash above are not.
  EXPECT_TRUE(check([](json::Value& c) { c["clipIds"] = {std::string(120, 'a'), "c-1.x:y_Z"}; }));
  EXPECT_FALSE(check([](json::Value& c) { c["clipIds"] = {"", "c"}; }));
  EXPECT_FALSE(check([](json::Value& c) { c["endMotion"]["durationUs"] = 0; }));
  EXPECT_TRUE(check([](json::Value& c) { c["endMotion"]["durationUs"] = 9007199254740991; }));
  // The duration in the case above is the largest accepted; one microsecond more is refused, just
  // as 0 is at the lower end.
  EXPECT_FALSE(check([](json::Value& c) { c["endMotion"]["durationUs"] = 9007199254740992; }));
  EXPECT_TRUE(check([](json::Value& c) { c["sound"] = {{"enabled", false}, {"volume", 1}}; }));
  // The volume is checked even when the sound is switched off.
  EXPECT_FALSE(check([](json::Value& c) { c["sound"] = {{"enabled", false}, {"volume", 1.0000001}}; }));
  EXPECT_FALSE(check([](json::Value& c) { c["backgroundParameters"] = {{"x", nullptr}}; }));
  EXPECT_FALSE(check([](json::Value& c) { c["backgroundParameters"] = {{"x", json::Value::array()}}; }));
  // Background parameters may be a boolean, a text or a number; null and lists are refused above.
  EXPECT_TRUE(check([](json::Value& c) { c["backgroundParameters"] = {{"enabled", true}, {"color", "#fff"}, {"blur", 0.5}}; }));
}

// The missing member is reported before the wrong format "x", because the JSON must be read into a
// document before evaluation can check it.
TEST(FrameCommand, ParseFailureIsPrefixed) {
  auto reply = evaluate_frame_value(json::Value{{"format", "x"}}, "s1", 0, "preview");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, "Parse NLE core document: missing field `documentVersion`");
}

}  // namespace
}  // namespace vexlo::nle
