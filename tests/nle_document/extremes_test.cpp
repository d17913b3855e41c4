// Documents whose numbers sit at the ends of their ranges: reading and
// evaluating them must give values (or the evaluation's own errors), never
// undefined behaviour. Run under the sanitizers this catches any overflow.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "doc_builder.h"
#include "vexlo/nle/document/document.h"

namespace vexlo::nle {
namespace {

using testing::clip_json;
using testing::DocBuilder;
using testing::effect_json;
using testing::side_by_side;

// Both ends matter: kMin has no positive counterpart in the type, so negating it overflows just as
// kMax + 1 does.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The flag picks the JSON number kind as well as the table: an int64 stays an integer, a double a
// float. Both tables mix range ends with small ordinary values, so one field can be extreme while
// its neighbours let the arithmetic go on.
json::Value extreme(std::mt19937& rng, bool integer) {
  static const std::int64_t integers[] = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax, 1000000, -1000000};
  // Every entry is finite, but 1.7e308 minus -1.7e308 passes the largest double, so a plain
  // difference of two draws can already be infinite.
  static const double floats[] = {-1.7e308, -1e-300, 0.0, 1e-300, 0.5, 1, 2, 1e15, 1.7e308};
  if (integer) return integers[rng() % std::size(integers)];
  return floats[rng() % std::size(floats)];
}

// The four times are drawn independently, so a track can be unsorted, repeat a time or start below
// zero. Easing and the out handle each appear in about half of the keyframes.
json::Value keyframes(std::mt19937& rng, const char* property) {
  json::Value list = json::Value::array();
  const char* kinds[] = {"linear", "hold", "bezier"};
  for (int i = 0; i < 4; ++i) {
    json::Value k{{"timeUs", extreme(rng, true)}, {"value", extreme(rng, false)}, {"interpolation", kinds[rng() % 3]}};
    if (rng() % 2) k["easing"] = {{"x1", extreme(rng, false)}, {"y1", extreme(rng, false)}, {"x2", extreme(rng, false)}, {"y2", extreme(rng, false)}};
    if (rng() % 2) k["tangents"] = {{"out", {{"slope", extreme(rng, false)}, {"weight", extreme(rng, false)}}}};
    list.push_back(std::move(k));
  }
  return json::Value{{"property", property}, {"keyframes", std::move(list)}};
}

json::Value wild_clip(std::mt19937& rng, const std::string& id) {
  json::Value effects = json::Value::array();
  for (const char* kind : {"zoom", "transform", "webcam", "background", "cursor", "click", "custom"}) {
    // Each kind gets the same parameters, whether or not it reads them. The id "rec" has to match
    // the captureTelemetry key the test adds.
    json::Value parameters{{"scale", extreme(rng, false)},     {"zoomStrength", extreme(rng, false)},
                           {"centerX", extreme(rng, false)},   {"size", extreme(rng, false)},
                           {"aspectRatio", extreme(rng, false)}, {"margin", extreme(rng, false)},
                           {"positionX", extreme(rng, false)}, {"scaleY", extreme(rng, false)},
                           {"cropLeft", extreme(rng, false)},  {"loopDurationUs", extreme(rng, false)},
                           {"role", rng() % 2 ? "mediaLoop" : "audioAutomation"},
                           {"gainDb", extreme(rng, false)},    {"telemetryAssetId", "rec"}};
    json::Value e = effect_json(kind, kind, std::move(parameters));
    // The test later exports these two properties by name, so the names must agree in both places.
    e["keyframes"] = json::Value::array({keyframes(rng, "scale"), keyframes(rng, "gainDb")});
    effects.push_back(std::move(e));
  }
  // Source start and duration are drawn apart, so both can be kMax, and their plain sum would
  // overflow.
  return clip_json(id, extreme(rng, true).get<std::int64_t>(), extreme(rng, true).get<std::int64_t>(),
                   {{"sourceStartUs", extreme(rng, true)},
                    {"sourceDurationUs", extreme(rng, true)},
                    {"speed", extreme(rng, false)},
                    {"transform", {{"rotation", extreme(rng, false)}, {"scaleX", extreme(rng, false)}}},
                    {"crop", {{"left", extreme(rng, false)}, {"top", extreme(rng, false)}}},
                    {"opacity", extreme(rng, false)},
                    {"audio", {{"gainDb", extreme(rng, false)}, {"muted", false}, {"pan", extreme(rng, false)}}},
                    {"effects", std::move(effects)},
                    {"transitionIn", {{"kind", rng() % 2 ? "fade-color" : "cross-dissolve"}, {"durationUs", extreme(rng, true)}}},
                    {"transitionOut", {{"kind", rng() % 2 ? "audio-crossfade" : "fade-color"}, {"durationUs", extreme(rng, true)}}}});
}

TEST(Extremes, EvaluationNeverFailsAbnormally) {
  // A fixed seed lets a failing round be reproduced with the same build.
  std::mt19937 rng(20261216);
  std::size_t layers = 0;
  std::size_t cursors = 0;
  for (int round = 0; round < 60; ++round) {
    DocBuilder b;
    // The mask brings the draw into 0 to 16777215: kMin becomes 0 and -1 becomes 16777215. The
    // next line turns a 0 into 1.
    json::Value composition = side_by_side("a", "b", extreme(rng, true).get<std::int64_t>() & 0xffffff);
    if (composition["endMotion"]["durationUs"] == 0) composition["endMotion"]["durationUs"] = 1;
    b.sequence("s1", {"V", "W", "M"}, extreme(rng, true).get<std::int64_t>(), composition)
        .track("V", "video", {wild_clip(rng, "a"), wild_clip(rng, "b")})
        .track("W", "overlay", {wild_clip(rng, "c")})
        .track("M", "audio", {wild_clip(rng, "d")});
    b.doc["sequences"]["s1"]["width"] = rng() % 2 ? 0 : 4294967295u;
    b.doc["assets"]["a1"]["captureTelemetryAssetId"] = "rec";
    // The figures are picked to strain conversions: outputLeft plus outputWidth no longer fits 32
    // bits, and a click time of 1e300 fits no integer type.
    b.doc["captureTelemetry"] = {{"rec",
                                  {{"cursorSamples", {{0, 0.1, 0.1, true}, {1e15, 1e308, -1e308, false}}},
                                   {"clicks", {{5, 0, 0, "left"}, {1e300, 1, 1, "LEFT"}}},
                                   {"captureSegments", {{{"startMs", 0}, {"outputLeft", 4294967295u}, {"outputTop", 0},
                                                         {"outputWidth", 4294967295u}, {"outputHeight", 1}}}},
                                   {"captureCanvas", {4294967295u, 1}}}}};
    const Document doc = b.view();
    for (std::int64_t t : {kMin, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{5000000}, kMax / 2, kMax}) {
      // An error is an accepted outcome here, so only successful scenes are checked further and
      // counted.
      auto scene = evaluate_sequence_scene(doc, "s1", t, "export");
      if (scene.ok()) {
        layers += scene->layers.size();
        // The text is thrown away; the call only has to get through whatever opacity came out.
        for (const StyledLayer& layer : scene->layers) json::to_compact(json::Value(layer.opacity));
        // This goes through the raw JSON instead of the typed document. Where the typed scene
        // succeeded, the frame must succeed too.
        auto frame = evaluate_frame_value(b.doc, "s1", t, "preview");
        ASSERT_TRUE(frame.ok());
        EXPECT_FALSE(json::to_compact(*frame).empty());
      }
      // The cursor is evaluated outside the scene check, so it runs at each time even when the
      // scene gave an error.
      auto cursor = evaluate_cursor_effect(doc.captureTelemetry.at("rec"), t, {{"smoothing", 100}, {"sway", true}},
                                           {{"speed", 250}, {"style", "wave"}}, 4294967295u, 0);
      if (cursor) {
        EXPECT_LE(cursor->rings.size(), kMaxClickRings);
        ++cursors;
      }
      for (const char* property : {"scale", "gainDb"}) {
        // The cast makes negative times huge offsets: -1 becomes 18446744073709551615. With four
        // keyframes the track is far below the 4096 limit, so an error is not expected.
        auto expr = keyframe_track_to_ffmpeg_expr(doc.tracks.at("V").clips.empty() ? json::Value() : b.doc["tracks"]["V"]["clips"][0]["effects"][0],
                                                  property, 1, static_cast<std::uint64_t>(t));
        EXPECT_TRUE(expr.ok());
      }
    }
    find_side_by_side_end_motion(doc, "s1");
  }
  // The rounds must reach the arithmetic, not stop at the checks.
  EXPECT_GT(layers, 20u);
  // Without these floors the test would pass even if each document were refused early.
  EXPECT_GT(cursors, 20u);
}

}  // namespace
}  // namespace vexlo::nle
