// Every generated time expression goes through the real FFmpeg expression
// evaluator (aevalsrc), and where the track also reads as a typed effect the
// samples FFmpeg computes are compared with the value form at the same times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../core/tool_run.h"
#include "vexlo/nle/document/keyframes.h"

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;

// Linux refuses a single argument above 128 KiB; longer graphs go by file.
constexpr std::size_t kArgumentLimit = 120 * 1024;
// One sample lasts 1000 us. The rate must divide 1000000 evenly, because the comparison derives
// each sample's time by integer division.
constexpr int kSampleRate = 1000;

// The directory is shared by all tracks and reused between runs; creating it again does no harm.
stdfs::path scratch() {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  stdfs::path dir = stdfs::path(tmp ? tmp : "/tmp") / "ffmpeg-expr";
  stdfs::create_directories(dir);
  return dir;
}

using testing::run_tool;
using testing::slurp;
using RunResult = testing::ToolRun;

// The acceptance check as a user would type it; by script file when the
// expression is too long for one argument.
RunResult accept(const std::string& expr, const std::string& name) {
  const stdfs::path dir = scratch();
  // The single quotes keep the commas and semicolons inside the expression from being read as
  // filter graph separators.
  const std::string graph = "aevalsrc='" + expr + "':d=1";
  // The limit is 122880 bytes, which leaves 8192 below what Linux takes for one argument.
  if (graph.size() < kArgumentLimit) {
    // At this log level a good run prints nothing, which the acceptance test relies on when it
    // demands empty error output. The null muxer discards the sound once the expression has been
    // evaluated.
    return run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", graph, "-f", "null", "-"}, dir);
  }
  const stdfs::path script = dir / (name + ".graph");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before ffmpeg opens it.
  std::ofstream(script) << graph;
  return run_tool({"ffmpeg", "-nostdin", "-v", "error", "-filter_complex_script", script.string(), "-f", "null", "-"},
                  dir);
}

// FFmpeg's value of the expression at t = n / 1000 s for n in [0, samples).
std::vector<double> samples_of(const std::string& expr, const std::string& name, double seconds) {
  const stdfs::path dir = scratch();
  const stdfs::path script = dir / (name + ".samples.graph");
  const stdfs::path raw = dir / (name + ".f64");
  std::ofstream(script) << "aevalsrc='" << expr << "':s=" << kSampleRate << ":d=" << seconds << "[out]";
  // The output is headerless little-endian doubles, so on a little-endian host the bytes can be
  // copied straight into the vector. Without -y, a file left by an earlier run would make ffmpeg
  // refuse to write.
  const RunResult r = run_tool({"ffmpeg", "-nostdin", "-y", "-v", "error", "-filter_complex_script", script.string(),
                                "-map", "[out]", "-c:a", "pcm_f64le", "-f", "f64le", raw.string()},
                               dir);
  // A fatal assertion cannot be used in a function that returns a value, so the caller's check on
  // the sample count does the stopping.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = slurp(raw);
  // The division drops an incomplete last value. For 2.5 s, 20000 bytes give 2500 samples.
  std::vector<double> out(bytes.size() / sizeof(double));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
  return out;
}

// The name also forms the scratch file names, so it must be unique among the tracks and valid in a
// path. The effect stays raw JSON so that it can hold entries the typed reader does not take.
struct ExpressionTrack {
  std::string name;
  json::Value effect;
  std::uint64_t offset_us = 0;
  double default_value = 1;
  bool typed = true;  // the same track reads as a typed effect
};

// Members of extra are merged into the keyframe, which is how easing() and tangents() attach their
// wrapped objects. The null default adds nothing.
json::Value keyframe(std::int64_t time, json::Value value, const char* interpolation, json::Value extra = nullptr) {
  json::Value k{{"timeUs", time}, {"value", std::move(value)}, {"interpolation", interpolation}};
  if (extra.is_object()) k.update(extra);
  return k;
}

json::Value effect_with(std::vector<json::Value> keyframes, json::Value parameters = json::Value{{"scale", 1}}) {
  return json::Value{{"id", "e"},
                     {"kind", "zoom"},
                     {"enabled", true},
                     {"parameters", std::move(parameters)},
                     {"keyframes", json::Value::array({json::Value{{"property", "scale"}, {"keyframes", keyframes}}})}};
}

json::Value easing(double x1, double y1, double x2, double y2) {
  return json::Value{{"easing", {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}}}};
}

// Each pair is slope, then weight. A side that is not given is left out of the object altogether,
// so one-sided handles can be tested.
json::Value tangents(std::optional<std::pair<double, double>> in, std::optional<std::pair<double, double>> out) {
  json::Value t = json::Value::object();
  if (in) t["in"] = {{"slope", in->first}, {"weight", in->second}};
  if (out) t["out"] = {{"slope", out->first}, {"weight", out->second}};
  return json::Value{{"tangents", t}};
}

// Deterministic mixed track: times off the sample grid, every interpolation.
json::Value generated_track(int count, std::uint32_t seed) {
  std::vector<json::Value> keyframes;
  std::uint32_t state = seed;
  // Unsigned overflow wraps by definition, so the sequence is well defined. The shift drops the
  // low bits, which repeat with short periods in this type of generator, and leaves 24-bit
  // numbers.
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const char* kinds[] = {"linear", "hold", "bezier", "bezier", "bezier", "step"};
  // Starting at 500 and stepping by whole milliseconds puts each keyframe halfway between two
  // samples. No sample then lands on a boundary, where rounding of the printed time could pick the
  // other segment.
  std::int64_t time = 500;
  for (int i = 0; i < count; ++i) {
    time += 1000 * static_cast<std::int64_t>(1 + next() % 40);
    // The cast to int comes before the subtraction; in unsigned arithmetic a draw below 1000 would
    // wrap. Values run from about -27 to 27.
    const double value = static_cast<double>(static_cast<int>(next() % 2001) - 1000) / 37.0;
    // The index also decides the extras: 2 is a plain bezier, 3 carries easing, 4 carries
    // tangents. The last text, "step", is no known interpolation and reads as linear. Reordering
    // kinds would break the two checks below.
    const int kind = static_cast<int>(next() % 6);
    json::Value extra = nullptr;
    if (kind == 3) extra = easing((next() % 100) / 100.0, (next() % 300) / 100.0 - 1, (next() % 100) / 100.0, (next() % 300) / 100.0 - 1);
    // Weights reach 1.19, so some of them go through the clamp.
    if (kind == 4) extra = tangents(std::make_pair((next() % 400) / 100.0 - 2, (next() % 120) / 100.0),
                                    std::make_pair((next() % 400) / 100.0 - 2, (next() % 120) / 100.0));
    keyframes.push_back(keyframe(time, value, kinds[kind], extra));
  }
  std::reverse(keyframes.begin(), keyframes.end());  // stored order is not time order
  return effect_with(keyframes);
}

std::vector<ExpressionTrack> tracks() {
  std::vector<ExpressionTrack> t;
  // With the offset, the ramp runs from 0.5 s to 1.5 s of FFmpeg's time.
  t.push_back({"worked-example", effect_with({keyframe(0, 1, "linear"), keyframe(1000000, 2, "linear")}), 500000});
  t.push_back({"constant", effect_with({}, json::Value{{"scale", 1.4}})});
  t.push_back({"single", effect_with({keyframe(250500, 3, "linear")})});
  t.push_back({"hold-linear-smooth", effect_with({keyframe(100500, -12, "hold"), keyframe(300500, 4.5, "bezier"),
                                                  keyframe(700500, -0.25, "linear"), keyframe(900500, 1e6, "linear")})});
  t.push_back({"easing", effect_with({keyframe(0, 0, "bezier", easing(0.25, 0.1, 0.25, 1.0)), keyframe(800500, 10, "linear")})});
  t.push_back({"easing-overshoot", effect_with({keyframe(0, 0, "bezier", easing(0.68, -0.6, 0.32, 1.6)), keyframe(900500, 1, "linear")})});
  // The first segment is shaped by the out handle of its first keyframe and the in handle of its
  // second. The next segment has only an in handle, so its other side takes the default.
  t.push_back({"tangents", effect_with({keyframe(50500, 2, "bezier", tangents(std::nullopt, std::make_pair(3.0, 0.2))),
                                        keyframe(450500, -2, "bezier", tangents(std::make_pair(-4.0, 0.9), std::nullopt)),
                                        keyframe(850500, 5, "bezier", tangents(std::make_pair(0.0, 0.5), std::make_pair(1.0, 0.5))),
                                        keyframe(950500, 6, "linear")})});
  // Weights 7 and -1 lie outside the range a handle may have and must be clamped alike on both
  // sides. The first keyframe's in handle has no segment before it.
  t.push_back({"tangent-weights-clamped", effect_with({keyframe(0, 1, "bezier", tangents(std::make_pair(1.0, 0.0), std::make_pair(10.0, 7.0))),
                                                       keyframe(600500, 3, "bezier", tangents(std::make_pair(-10.0, -1.0), std::nullopt))})});
  t.push_back({"equal-times", effect_with({keyframe(400500, 1, "linear"), keyframe(400500, 5, "linear"), keyframe(800500, 2, "linear")})});
  // These times sit on whole milliseconds, but the offset moves them off the grid: 300000 becomes
  // 423500 us.
  t.push_back({"offset", effect_with({keyframe(0, 1, "linear"), keyframe(300000, 2, "bezier"), keyframe(600000, 0, "hold")}), 123500});
  t.push_back({"tiny-and-huge", effect_with({keyframe(0, 1e-9, "linear"), keyframe(500500, 1e15, "bezier"), keyframe(999500, -1e15, "linear")})});
  t.push_back({"generated-40", generated_track(40, 7)});
  t.push_back({"generated-300", generated_track(300, 11)});

  // Tracks only the lenient export side takes: unusable entries, partial
  // easing, missing interpolation.
  ExpressionTrack lenient{"lenient", effect_with({keyframe(-5, 9, "linear"), keyframe(200500, "9", "linear"),
                                        json::Value{{"timeUs", 100500}, {"value", 2}},
                                        keyframe(300500, 4, "bezier", json::Value{{"easing", {{"x1", 1.5}, {"y2", "x"}}}}),
                                        json::Value{{"timeUs", 100.5}, {"value", 1}}, keyframe(700500, 1, "linear")})};
  lenient.typed = false;
  t.push_back(lenient);
  ExpressionTrack limit{"limit-4096", nullptr};
  std::vector<json::Value> many;
  // This is the largest count the export accepts. The last time is 4095 * 250 + 100 = 1023850 us,
  // so the one second of the acceptance run passes through nearly all segments.
  for (int i = 0; i < 4096; ++i) many.push_back(keyframe(i * 250 + 100, (i % 7) - 3, i % 3 == 0 ? "bezier" : "linear"));
  limit.effect = effect_with(many);
  limit.typed = false;  // sampled below only for acceptance: the text is large
  t.push_back(limit);
  ExpressionTrack far{"far-offset", effect_with({keyframe(0, 1, "linear"), keyframe(10, 2, "linear")}), 18446744073709551610ull};
  // The value test casts the offset to int64, and this one does not fit.
  far.typed = false;
  t.push_back(far);
  return t;
}

TEST(FfmpegTimeExpressions, EveryExpressionIsAcceptedByFfmpeg) {
  for (const ExpressionTrack& track : tracks()) {
    auto expr = keyframe_track_to_ffmpeg_expr(track.effect, "scale", track.default_value, track.offset_us);
    ASSERT_TRUE(expr.ok()) << track.name << ": " << expr.error().message;
    const RunResult r = accept(*expr, track.name);
    EXPECT_EQ(r.exit_code, 0) << track.name << ": " << r.err;
    // FFmpeg can complain and still exit with zero, so the error text is checked as well.
    EXPECT_TRUE(r.err.empty()) << track.name << ": " << r.err;
  }
}

TEST(FfmpegTimeExpressions, FfmpegSamplesMatchTheValueForm) {
  for (const ExpressionTrack& track : tracks()) {
    if (!track.typed) continue;
    auto effect = read_record<Effect>(track.effect);
    ASSERT_TRUE(effect.ok()) << track.name << ": " << effect.error().message;
    auto expr = keyframe_track_to_ffmpeg_expr(track.effect, "scale", track.default_value, track.offset_us);
    ASSERT_TRUE(expr.ok());
    // Values differ by rounding only (numbers go into the text with nine
    // decimals), which scales with the largest value.
    double magnitude = 1;
    for (const KeyframeTrack& t : effect->keyframes)
      for (const Keyframe& k : t.keyframes) magnitude = std::max(magnitude, std::abs(k.value.get<double>()));
    // The window ends after the last keyframe of each handwritten track, so the constant tail is
    // compared too.
    const std::vector<double> samples = samples_of(*expr, track.name, 2.5);
    ASSERT_EQ(samples.size(), 2500u) << track.name;
    for (std::size_t n = 0; n < samples.size(); ++n) {
      const std::int64_t t_us = static_cast<std::int64_t>(n) * (1000000 / kSampleRate);
      // The expression has the offset built into its times, while the value form wants time local
      // to the effect. For the worked example, sample 750 is 250000 us local, and both sides give
      // 1.25. Earlier samples are negative and give the first value.
      const std::int64_t local_us = t_us - static_cast<std::int64_t>(track.offset_us);
      const json::Value value = evaluate_effect_parameters(*effect, local_us).at("scale");
      ASSERT_TRUE(value.is_number()) << track.name;
      const double expected = value.get<double>();
      ASSERT_NEAR(samples[n], expected, 1e-6 * magnitude)
          << track.name << " at " << t_us << " us";
    }
  }
}

}  // namespace
}  // namespace vexlo::nle
