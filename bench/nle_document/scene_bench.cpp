// Cost of one output frame's evaluation for the export compositor: a
// 10-minute 60 fps screen recording sequence with a keyframed zoom, cursor and
// click effects over one hour of telemetry, a styled background, a webcam
// overlay and sound. The document view is read once, as an export does.
#include <benchmark/benchmark.h>

#include <cmath>

#include "vexlo/nle/document/document.h"

namespace {

using namespace vexlo;
using namespace vexlo::nle;

// Ten minutes in microseconds. kFrames has to describe the same length: 36000 frames at 60 fps,
// the last of them at 599983333 µs, still inside the sequence.
constexpr std::int64_t kSequenceUs = 10LL * 60 * 1000000;
constexpr std::int64_t kFrames = 10LL * 60 * 60;  // 60 fps

// The source start equals the timeline start and the speed is 1, so source time and sequence time
// coincide: the clip that starts at 300 s also reads its source from 300 s.
json::Value clip(const std::string& id, const std::string& asset, std::int64_t start, std::int64_t duration,
                 json::Value effects) {
  return json::Value{{"id", id},
                     {"assetId", asset},
                     {"timelineStartUs", start},
                     {"durationUs", duration},
                     {"sourceStartUs", start},
                     {"speed", 1},
                     {"transform",
                      {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0}, {"anchorX", 0.5}, {"anchorY", 0.5}}},
                     {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                     {"opacity", 1},
                     {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                     {"effects", std::move(effects)}};
}

// The kind doubles as the id, which stays unique within a clip as long as no kind is given to it
// twice.
json::Value effect(const std::string& kind, json::Value parameters, json::Value keyframes = json::Value::array()) {
  return json::Value{{"id", kind}, {"kind", kind}, {"enabled", true}, {"parameters", std::move(parameters)},
                     {"keyframes", std::move(keyframes)}};
}

// Spreads the keyframes evenly from 0, with none at the end of the span: 40 over 60 s fall 1.5 s
// apart, the last at 58.5 s. Scale cycles through 1, 1.5 and 2, other properties through 0.3 to
// 0.7, and linear and bezier alternate so that both kinds of interpolation are run.
json::Value zoom_track(const char* property, int count, std::int64_t span_us) {
  json::Value keyframes = json::Value::array();
  for (int i = 0; i < count; ++i) {
    keyframes.push_back({{"timeUs", span_us * i / count},
                         {"value", property == std::string("scale") ? 1 + (i % 3) * 0.5 : 0.3 + 0.1 * (i % 5)},
                         {"interpolation", i % 2 ? "bezier" : "linear"},
                         {"easing", {{"x1", 0.22}, {"y1", 1}, {"x2", 0.36}, {"y2", 1}}}});
  }
  return json::Value{{"property", property}, {"keyframes", std::move(keyframes)}};
}

// Times here are in milliseconds, unlike the microseconds of clips and keyframes. The 216000
// samples are in ascending order, 60 to a second, with positions between 0.1 and 0.9. The sequence
// spans only the first sixth of them, so the table is far larger than what its frames refer to.
json::Value telemetry_hour() {
  json::Value samples = json::Value::array();
  for (int i = 0; i < 60 * 60 * 60; ++i) {
    const double t = i * 1000.0 / 60;
    samples.push_back(json::Value::array({t, 0.5 + 0.4 * std::sin(t / 3000), 0.5 + 0.4 * std::cos(t / 2100), true}));
  }
  json::Value clicks = json::Value::array();
  // One click a second, 400 ms into it: 400, 1400, 2400 and so on.
  for (int i = 0; i < 3600; ++i) clicks.push_back(json::Value::array({i * 1000.0 + 400, 0.5, 0.5, "left"}));
  json::Value segments = json::Value::array();
  for (int i = 0; i < 60; ++i) {
    segments.push_back({{"startMs", i * 60000}, {"outputLeft", 0}, {"outputTop", 0}, {"outputWidth", 2560}, {"outputHeight", 1440}});
  }
  return json::Value{{"cursorSamples", samples}, {"clicks", clicks}, {"captureSegments", segments},
                     {"captureCanvas", {{"width", 2560}, {"height", 1440}}}};
}

Document make_document() {
  json::Value screen_clips = json::Value::array();
  json::Value webcam_clips = json::Value::array();
  json::Value sound_clips = json::Value::array();
  constexpr std::int64_t kClipUs = 60LL * 1000000;
  // Gives ten clips a track, numbered 0 to 9, that meet without gaps or overlaps, so a frame falls
  // in one screen, one webcam and one sound clip. The prefix keeps the ids apart between tracks.
  for (std::int64_t start = 0; start < kSequenceUs; start += kClipUs) {
    const std::string n = std::to_string(start / kClipUs);
    // The zoom tracks span kClipUs and start at 0 in every clip, so their times count from the
    // clip's start. "rec" must match the key under captureTelemetry below.
    json::Value effects = json::Value::array(
        {effect("background", {{"backgroundType", "gradient"}, {"padding", 0.06}, {"radius", 18}, {"shadow", 55},
                               {"borderEnabled", true}, {"borderStyle", "watercolor"}}),
         effect("zoom", {{"scale", 1}, {"zoomStrength", 1}, {"centerX", 0.5}, {"centerY", 0.5}},
                json::Value::array({zoom_track("scale", 40, kClipUs), zoom_track("centerX", 40, kClipUs),
                                    zoom_track("centerY", 40, kClipUs)})),
         effect("cursor", {{"telemetryAssetId", "rec"}, {"smoothing", 67}, {"sway", true}}),
         effect("click", {{"style", "pulse"}})});
    screen_clips.push_back(clip("screen-" + n, "screen", start, kClipUs, std::move(effects)));
    webcam_clips.push_back(clip("cam-" + n, "cam", start, kClipUs,
                                json::Value::array({effect("webcam", {{"size", 22}, {"position", "bottom-left"}, {"shadow", 40}})})));
    sound_clips.push_back(clip("mic-" + n, "screen", start, kClipUs, json::Value::array()));
  }
  json::Value doc{
      {"format", "vexlo-nle-project"},
      {"documentVersion", 1},
      {"activeSequenceId", "main"},
      {"assets",
       {{"screen", {{"width", 2560}, {"height", 1440}, {"captureTelemetryAssetId", "rec"}}}, {"cam", {{"width", 1280}, {"height", 720}}}}},
      {"sequences",
       {{"main",
         {{"id", "main"}, {"width", 1920}, {"height", 1080}, {"durationUs", kSequenceUs}, {"background", "#000000"},
          {"trackIds", {"screen", "webcam", "mic"}}, {"frameRate", {{"numerator", 60}, {"denominator", 1}}}}}}},
      {"tracks",
       {{"screen", {{"id", "screen"}, {"kind", "video"}, {"visible", true}, {"muted", false}, {"clips", screen_clips}}},
        {"webcam", {{"id", "webcam"}, {"kind", "overlay"}, {"visible", true}, {"muted", false}, {"clips", webcam_clips}}},
        {"mic", {{"id", "mic"}, {"kind", "audio"}, {"visible", true}, {"muted", false}, {"clips", sound_clips}}}}},
      {"captureTelemetry", {{"rec", telemetry_hour()}}}};
  return *read_document(doc);
}

// Built on the first call and shared by both benchmarks. They call it ahead of their loops, so
// generating and reading the telemetry is not timed.
const Document& document() {
  static const Document doc = make_document();
  return doc;
}

// Per output frame, walking the whole sequence as an export does.
void BM_EvaluateSequenceScene(benchmark::State& state) {
  const Document& doc = document();
  std::int64_t frame = 0;
  for (auto _ : state) {
    // Multiplying before dividing keeps the times from drifting: frame 35999 gives 599983333 µs,
    // while a step rounded to 16666 µs would end about 24 ms early.
    auto scene = evaluate_sequence_scene(doc, "main", frame * 1000000 / 60, "export");
    benchmark::DoNotOptimize(scene);
    // Wraps to 0 after frame 35999, so long runs stay inside the sequence.
    frame = (frame + 1) % kFrames;
  }
}
BENCHMARK(BM_EvaluateSequenceScene);

// The compositor's exact-cursor pass, per output frame.
void BM_EvaluateCursorEffect(benchmark::State& state) {
  const Document& doc = document();
  const TelemetryData& telemetry = doc.captureTelemetry.at("rec");
  // The same settings as the document's cursor and click effects. No telemetry id is needed, as
  // the data is passed directly.
  const ParameterMap cursor{{"smoothing", 67}, {"sway", true}};
  const ParameterMap click{{"style", "pulse"}};
  std::int64_t frame = 0;
  for (auto _ : state) {
    // 2560 by 1440 is the capture canvas of the telemetry, not the 1920 by 1080 of the sequence.
    auto cursor_state = evaluate_cursor_effect(telemetry, frame * 1000000 / 60, cursor, click, 2560, 1440);
    benchmark::DoNotOptimize(cursor_state);
    frame = (frame + 1) % kFrames;
  }
}
BENCHMARK(BM_EvaluateCursorEffect);

}  // namespace

BENCHMARK_MAIN();
