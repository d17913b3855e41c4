// Every keyable property the inspector offers, keyed two values apart and
// exported by each route that takes the document: the frames at the two
// keys and halfway between them show what the keys say, measured on the
// picture (a box's place, size, level) or the sound (its level per side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../render/compositor_fixture.h"
#include "run_fixture.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;

namespace {

constexpr std::uint32_t kKeyedW = 320, kKeyedH = 180;
constexpr std::uint64_t kKeyedDuration = 1'000'000;
// The keys at 0.2 s and 0.8 s: export frames 6 and 24; frame 15 halfway.
constexpr std::uint64_t kKeyedFirst = 200'000, kKeyedSecond = 800'000;
constexpr int kKeyedFrames[3] = {6, 15, 24};

// Black, with a white box of 80 x 46 in the middle (120..200 across,
// 67..113 down), and a 330 Hz tone on both sides.
std::string keyed_box_recording() {
  const stdfs::path path = scratch() / "keyed-box-320.mp4";
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i color=c=black:s=320x180:r=30:d=2 -f lavfi -i sine=f=330:d=2 -vf "
                "drawbox=x=120:y=67:w=80:h=46:color=white:t=fill -c:v libx264 -preset ultrafast -pix_fmt yuv444p "
                "-c:a aac -ac 2 -shortest '" + path.string() + "'");
  return path.string();
}

// The white box of a frame: its columns' and rows' extent, the centre of
// its bright pixels and the level in its middle.
struct KeyedBox {
  double width = 0, height = 0, x = -1, y = -1, level = 0;
  double angle = 0;  // of its long side, degrees clockwise on the screen
  double pointer = 0;  // the square root of the pointer's white fill, top left
};

KeyedBox measure_box(const std::string& rgb) {
  KeyedBox b;
  if (rgb.size() != std::size_t(kKeyedW) * kKeyedH * 3) return b;
  const auto luma = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = reinterpret_cast<const unsigned char*>(&rgb[(std::size_t(y) * kKeyedW + x) * 3]);
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  // A pixel's share of the box: the sequence's own background, which a
  // moved or cropped picture uncovers, stays well below half white.
  std::vector<double> columns(kKeyedW, 0), rows(kKeyedH, 0);
  double sum = 0, sx = 0, sy = 0;
  for (std::uint32_t y = 0; y < kKeyedH; ++y)
    for (std::uint32_t x = 0; x < kKeyedW; ++x) {
      const double v = std::clamp((luma(x, y) / 255 - 0.3) / 0.4, 0.0, 1.0);
      columns[x] += v;
      rows[y] += v;
      sum += v;
      sx += v * (x + 0.5);
      sy += v * (y + 0.5);
    }
  // A column counts as wholly lit by its share of the brightest column.
  const double top_column = *std::max_element(columns.begin(), columns.end());
  const double top_row = *std::max_element(rows.begin(), rows.end());
  for (double c : columns) b.width += top_column > 0 ? c / top_column : 0;
  for (double r : rows) b.height += top_row > 0 ? r / top_row : 0;
  if (sum > 0) {
    b.x = sx / sum;
    b.y = sy / sum;
    double xx = 0, yy = 0, xy = 0;
    for (std::uint32_t y = 0; y < kKeyedH; ++y)
      for (std::uint32_t x = 0; x < kKeyedW; ++x) {
        const double v = std::clamp((luma(x, y) / 255 - 0.3) / 0.4, 0.0, 1.0);
        const double dx = x + 0.5 - b.x, dy = y + 0.5 - b.y;
        xx += v * dx * dx;
        yy += v * dy * dy;
        xy += v * dx * dy;
      }
    b.angle = 0.5 * std::atan2(2 * xy, xx - yy) * 180 / M_PI;
  }
  // The box's middle against the recording's black beside it: a
  // translucent picture lays both over the same background.
  double middle = 0, beside = 0;
  for (std::uint32_t y = 82; y < 98; ++y)
    for (std::uint32_t x = 152; x < 168; ++x) {
      middle += luma(x, y);
      beside += luma(x - 120, y);
    }
  b.level = (middle - beside) / (16 * 16);
  double fill = 0;
  for (std::uint32_t y = 20; y < 110; ++y)
    for (std::uint32_t x = 30; x < 115; ++x) fill += std::clamp((luma(x, y) - 160) / 60.0, 0.0, 1.0);
  b.pointer = std::sqrt(fill);
  return b;
}

// The sound's level in dB on each side over 40 ms about a time.
std::pair<double, double> side_levels(const std::string& file, std::uint64_t at_us) {
  // Whole microseconds: a decimal fraction would be written in the test's
  // locale, which FFmpeg does not read under a comma.
  const std::uint64_t from_us = at_us > 20'000 ? at_us - 20'000 : 0;
  const std::string raw = capture_output("ffmpeg -v error -ss " + std::to_string(from_us) + "us -t 40000us -i '" +
                                         file + "' -map 0:a -ac 2 -ar 48000 -f s16le -");
  double l = 0, r = 0;
  const std::size_t frames = raw.size() / 4;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto sample = [&](std::size_t k) {
      return double(std::int16_t(std::uint16_t(std::uint8_t(raw[k])) | std::uint16_t(std::uint8_t(raw[k + 1])) << 8));
    };
    l += sample(i * 4) * sample(i * 4);
    r += sample(i * 4 + 2) * sample(i * 4 + 2);
  }
  const auto db = [&](double s) { return 10 * std::log10(std::max(s / std::max<std::size_t>(frames, 1), 1e-9)); };
  return {db(l), db(r)};
}

json::Value keyed_track(const std::string& property, double first, double second) {
  return json::Value{{"property", property},
                     {"keyframes",
                      {json::Value{{"id", "k0"}, {"timeUs", kKeyedFirst}, {"value", first}, {"interpolation", "linear"}},
                       json::Value{{"id", "k1"}, {"timeUs", kKeyedSecond}, {"value", second}, {"interpolation", "linear"}}}}};
}

// One keyable property: its effect, the two key values and what a frame
// (or the sound) shows for a value.
struct KeyedCase {
  const char* name;
  const char* kind;  // "transform", "zoom" or "audioAutomation"
  const char* property;
  double first, second;
  json::Value parameters;  // the effect's static values
  std::function<double(const KeyedBox&)> read;
  std::function<double(double)> expected;
  double tolerance;
};

std::vector<KeyedCase> keyed_cases() {
  const auto width = [](const KeyedBox& b) { return b.width; };
  const auto height = [](const KeyedBox& b) { return b.height; };
  const auto cx = [](const KeyedBox& b) { return b.x; };
  const auto cy = [](const KeyedBox& b) { return b.y; };
  // Crops cut the box from its side: its visible part is what lies inside.
  return {
      {"opacity", "transform", "opacity", 0.3, 1, json::Value::object(), [](const KeyedBox& b) { return b.level; },
       [](double v) { return 255 * v; }, 6},
      {"position x", "transform", "positionX", 0, 60, json::Value::object(), cx, [](double v) { return 160 + v; }, 1.5},
      {"position y", "transform", "positionY", 0, 40, json::Value::object(), cy, [](double v) { return 90 + v; }, 1.5},
      {"scale x", "transform", "scaleX", 1, 1.5, json::Value::object(), width, [](double v) { return 80 * v; }, 3},
      {"scale y", "transform", "scaleY", 1, 1.5, json::Value::object(), height, [](double v) { return 46 * v; }, 3},
      // The box's long side turns with the clip (an eighth of a turn to a
      // quarter: a box on its side has no long-side angle to read at 0).
      {"rotation", "transform", "rotation", 10, 50, json::Value::object(), [](const KeyedBox& b) { return b.angle; },
       [](double v) { return v; }, 2},
      {"crop left", "transform", "cropLeft", 0.4, 0.5, json::Value::object(), width,
       [](double v) { return (0.625 - v) * 320; }, 3},
      {"crop right", "transform", "cropRight", 0.4, 0.5, json::Value::object(), width,
       [](double v) { return (0.625 - v) * 320; }, 3},
      {"crop top", "transform", "cropTop", 0.4, 0.5, json::Value::object(), height,
       [](double v) { return (113.0 / 180 - v) * 180; }, 3},
      {"crop bottom", "transform", "cropBottom", 0.4, 0.5, json::Value::object(), height,
       [](double v) { return (113.0 / 180 - v) * 180; }, 3},
      // The pointer's fill grows with the square of its scale: some 200
      // pixels at scale 1.
      {"cursor scale", "cursor", "scale", 1, 2,
       json::Value{{"telemetryAssetId", "t1"}, {"style", "vexlo"}, {"scale", 1}, {"smoothing", 0}, {"motionBlur", 0}},
       [](const KeyedBox& b) { return b.pointer; }, [](double v) { return std::sqrt(200.0) * v; }, 1.5},
      {"zoom scale", "zoom", "scale", 1, 2, json::Value{{"scale", 1}}, width, [](double v) { return 80 * v; }, 3},
      // At zoom 2 the picture about the centre point fills the frame.
      {"zoom centre x", "zoom", "centerX", 0.45, 0.55, json::Value{{"scale", 2}}, cx,
       [](double v) { return 160 + (0.5 - v) * 640; }, 2},
      {"zoom centre y", "zoom", "centerY", 0.45, 0.55, json::Value{{"scale", 2}}, cy,
       [](double v) { return 90 + (0.5 - v) * 360; }, 2},
  };
}

json::Value keyed_document(const KeyedCase& c) {
  ExportDoc d;
  const bool sound = std::string(c.kind) == "audioAutomation";
  d.sequence(sound ? std::vector<std::string>{"v1", "au"} : std::vector<std::string>{"v1"}, kKeyedDuration, kKeyedW,
             kKeyedH);
  d.asset("a1", "video", keyed_box_recording(),
          {{"width", kKeyedW}, {"height", kKeyedH}, {"durationUs", 2'000'000}, {"codec", "h264"}});
  if (std::string(c.kind) == "cursor") {
    // The pointer rests at (0.15, 0.2) of the recording, over its black.
    json::Value t{{"cursorSamples", json::Value::array()}, {"clicks", json::Value::array()},
                  {"captureSegments", json::Value::array()}};
    for (int ms = 0; ms <= 1200; ms += 50)
      t["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.15}, {"y", 0.2}, {"visible", true}});
    const stdfs::path telemetry = scratch() / "keyed-cursor-telemetry.json";
    write_export_text(telemetry, json::to_compact(t));
    d.asset("t1", "telemetry", telemetry.string(), {{"width", kKeyedW}, {"height", kKeyedH}});
  }
  json::Value e = sound ? effect("custom", {{"role", "audioAutomation"}}) : effect(c.kind, c.parameters);
  e["keyframes"] = json::Value::array({keyed_track(c.property, c.first, c.second)});
  json::Value keyed = clip(sound ? "s1" : "c1", "a1", 0, kKeyedDuration);
  keyed["effects"] = json::Value::array({e});
  if (sound) {
    d.track("v1", "video", {clip("c1", "a1", 0, kKeyedDuration)});
    d.track("au", "audio", {keyed});
  } else {
    d.track("v1", "video", {keyed});
  }
  return d.doc;
}

// The file of the document through a route, or nothing when the route
// does not take the document (the compositor refuses what it cannot draw).
struct KeyedExport : ExportRun {
  std::optional<std::string> export_by(const json::Value& doc, const std::string& name, const std::string& pipeline) {
    if (pipeline == "vaderaziz") env->worker_program = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo";
    const std::string out = (dir / (name + ".mp4")).string();
    auto started = start(request(doc, out, kKeyedW, kKeyedH, 30, pipeline, "quality", pipeline == "vaderaziz"));
    if (!started.ok()) {
      EXPECT_NE(started.error().message.find("VEXLO_FULL_GPU_UNAVAILABLE"), std::string::npos)
          << started.error().message;
      return std::nullopt;
    }
    const JobProgress done = wait_end(started->job_id);
    EXPECT_EQ(done.phase, "completed") << done.error.value_or("");
    return out;
  }
};

TEST_F(KeyedExport, EveryKeyablePropertyMovesThePictureAsItsKeysSay) {
  for (const KeyedCase& c : keyed_cases()) {
    const json::Value doc = keyed_document(c);
    int routes = 0;
    for (const std::string pipeline : {"compatible", "vaderaziz"}) {
      SCOPED_TRACE(std::string(c.name) + " by " + pipeline);
      const auto file = export_by(doc, std::string(c.property) + "-" + pipeline, pipeline);
      if (!file) continue;
      ++routes;
      const double values[3] = {c.first, (c.first + c.second) / 2, c.second};
      double read[3];
      const std::vector<std::string> frames = frames_rgb(*file, kKeyedFrames[2] + 1, kKeyedW, kKeyedH);
      for (int k = 0; k < 3; ++k) {
        read[k] = c.read(measure_box(kKeyedFrames[k] < int(frames.size()) ? frames[kKeyedFrames[k]] : std::string()));
        EXPECT_NEAR(read[k], c.expected(values[k]), c.tolerance) << "frame " << kKeyedFrames[k];
      }
      std::printf("%s by %s: %.2f %.2f %.2f (keys say %.2f %.2f %.2f)\n", c.name, pipeline.c_str(), read[0], read[1],
                  read[2], c.expected(values[0]), c.expected(values[1]), c.expected(values[2]));
    }
    EXPECT_GE(routes, 1) << c.name;
  }
}

// The clip's sound keyed: gain from -20 dB to 0, then the balance from the
// left to the right.
TEST_F(KeyedExport, KeyedGainAndBalanceMoveTheSoundAsTheirKeysSay) {
  const KeyedCase gain{"gain", "audioAutomation", "gainDb", -20, 0, json::Value::object(), {}, {}, 0};
  const KeyedCase pan{"pan", "audioAutomation", "pan", -1, 1, json::Value::object(), {}, {}, 0};
  const auto file = export_by(keyed_document(gain), "gain", "compatible");
  ASSERT_TRUE(file);
  const auto at_first = side_levels(*file, kKeyedFirst), halfway = side_levels(*file, 500'000),
             at_second = side_levels(*file, kKeyedSecond);
  std::printf("gain: %.1f %.1f %.1f dB\n", at_first.first, halfway.first, at_second.first);
  EXPECT_NEAR(at_second.first - at_first.first, 20, 1.5);
  EXPECT_NEAR(halfway.first - at_first.first, 10, 1.5);
  const auto panned = export_by(keyed_document(pan), "pan", "compatible");
  ASSERT_TRUE(panned);
  const auto left = side_levels(*panned, kKeyedFirst), middle = side_levels(*panned, 500'000),
             right = side_levels(*panned, kKeyedSecond);
  std::printf("pan: L-R %.1f %.1f %.1f dB\n", left.first - left.second, middle.first - middle.second,
              right.first - right.second);
  // Full left and full right lean the sound as far each way (the power
  // balance leaves the far side some 12 dB down), the middle even.
  EXPECT_GT(left.first - left.second, 6);
  EXPECT_NEAR(middle.first - middle.second, 0, 1.5);
  EXPECT_NEAR(right.first - right.second, -(left.first - left.second), 1.5);
}

}  // namespace
}  // namespace vexlo::nle::testing
