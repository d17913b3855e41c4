// The redrawn cursor at one instant of a recording: the recorded path inside
// the current capture segment, smoothed by a damped spring over a short
// window, snapped back onto the path around clicks, with press, sway, blur
// and the rings of recent left clicks. Every call stands alone, so frames can
// be evaluated in any order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "vexlo/nle/document/cursor.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {
namespace {

// About 8.33 ms: the spring is advanced along the path at 120 steps per second, whatever the frame
// rate.
constexpr double kSubStepMs = 1000.0 / 120;
constexpr double kVelocityLookBackMs = 1000.0 / 60;
constexpr double kSwayReferenceSpeed = 1400;     // pixels per second
constexpr double kSwayAngle = 0.17453292519943295;  // 10 degrees
constexpr double kBlurFactor = 0.08;
constexpr double kSquashFloor = 0.72;
constexpr double kRingBase = 24;  // logical pixels at cursor scale 1

double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

// Matches "left" in any letter case. Setting bit 0x20 turns an ASCII capital into its small
// letter, and the size test comes first so that the indexing stays inside the string.
bool is_left(const TelemetryClick& click) {
  const std::string& b = click.button;
  return b.size() == 4 && (b[0] | 0x20) == 'l' && (b[1] | 0x20) == 'e' && (b[2] | 0x20) == 'f' && (b[3] | 0x20) == 't';
}

// Press length in milliseconds, from two straight lines that meet at speed 100. Speed 50 gives
// 500, 100 gives 350 and 200 gives 210.
double press_duration(double speed) { return speed <= 100 ? 500 - 3 * (speed - 50) : 350 - 1.4 * (speed - 100); }

// The run of a time-ordered list between the first entry not before lo and
// the first not before hi. A list out of order gives an odd run, never one
// outside the list.
template <class T>
std::span<const T> run_between(const std::vector<T>& list, double lo, double hi) {
  // The run is half-open: with lo 100 and hi 200, entries at 100 and 199 belong to it and one at
  // 200 goes to the next run.
  const auto begin = std::partition_point(list.begin(), list.end(), [lo](const T& e) { return e.timeMs < lo; });
  auto end = std::partition_point(list.begin(), list.end(), [hi](const T& e) { return e.timeMs < hi; });
  if (end < begin) end = begin;
  return std::span<const T>(list.data() + (begin - list.begin()), static_cast<std::size_t>(end - begin));
}

struct Point {
  double x = 0;
  double y = 0;
};

// A view of the recorded samples, which must outlive it. It must not be empty, because at() reads
// a sample without checking.
struct RawPath {
  std::span<const TelemetryCursorSample> samples;

  // Interpolation between the sample at or before t and the next one.
  std::pair<Point, bool> at(double t) const {
    const auto after = std::partition_point(samples.begin(), samples.end(),
                                            [t](const TelemetryCursorSample& s) { return s.timeMs <= t; });
    // Before the first sample this picks index 0 and the fraction clamps to 0, so the first
    // position is held. After the last sample, next equals prev and the last position is held.
    const std::size_t j = after == samples.begin() ? 0 : static_cast<std::size_t>(after - samples.begin()) - 1;
    const TelemetryCursorSample& prev = samples[j];
    const TelemetryCursorSample& next = j + 1 < samples.size() ? samples[j + 1] : prev;
    // The gap counts as at least 1 ms, so two samples with the same time do not cause a division
    // by zero. Between samples at 100 and 200, t = 125 gives 0.25. Visibility cannot be blended,
    // so it switches halfway.
    const double f = std::clamp((t - prev.timeMs) / std::max(next.timeMs - prev.timeMs, 1.0), 0.0, 1.0);
    return {Point{prev.x + f * (next.x - prev.x), prev.y + f * (next.y - prev.y)}, f < 0.5 ? prev.visible : next.visible};
  }
  Point position(double t) const { return at(t).first; }
};

struct SpringConstants {
  double zeta;
  double omega;
};

// Turns the smoothing amount into damping c, mass m and stiffness k, then into the damping ratio
// and natural frequency that spring_step takes. More smoothing means a slower, more damped spring:
// s = 0.25 gives c 46, m 1.125 and k 616, so zeta is about 0.87 and omega about 23.4, while s =
// 0.5 gives about 1.26 and 16.5.
SpringConstants spring_for(double s) {
  double c, m, k;
  if (s <= 0.5) {
    const double q = std::min(2 * s, 1.0);
    c = 34 + 24 * q;
    m = 0.85 + 0.55 * q;
    k = (760 - 420 * q) * 1.12;
  } else {
    const double q = std::clamp((s - 0.5) / 1.5, 0.0, 1.0);
    c = 58 + 22 * q;
    m = 1.35 + 0.45 * q;
    k = (340 - 180 * q) * 1.12;
  }
  return SpringConstants{c / (2 * std::sqrt(m * k)), std::sqrt(k / m)};
}

// How strongly the cursor is held on its recorded path d ms after a click:
// easing in over 110 ms before it, out over 100 ms after.
double snap_weight(double d) {
  // d is negative before the click. The weight is 0.5 at d = -105, full from -50 to 80, and back
  // to 0.5 at d = 130.
  if (d < -160 || d > 180) return 0;
  if (d < -50) return smoothstep((d + 160) / 110);
  if (d <= 80) return 1;
  return 1 - smoothstep((d - 80) / 100);
}

// r runs from 1 for a new ring down to 0 for a spent one. Radii grow with 1 - r while opacities
// and stroke fade with r, the stroke never going below 1. For an unlisted style with base 24 and
// sigma 1, r = 0.5 gives a radius of 23.4 and an opacity of 0.3 times o.
ClickRing make_ring(const std::string& style, const std::string& color, const TelemetryClick& click, double r, double base,
                    double sigma, double o) {
  ClickRing ring;
  ring.style = style;
  ring.color = color;
  ring.x = click.x;
  ring.y = click.y;
  const double g = 1 - r;
  ring.strokeWidth = std::max(2 * r, 1.0);
  if (style == "pulse") {
    // The ring starts at this radius instead of zero, and the lower bound keeps it visible at
    // small cursor scales.
    const double v = std::max(0.45 * base * sigma, 10.0);
    ring.primaryRadius = g * base * 1.22 * sigma + v;
    ring.secondaryRadius = std::max(0.58 * v, 0.62 * ring.primaryRadius);
    ring.fillRadius = std::max(0.18 * v, 2.0);
    ring.primaryOpacity = 0.72 * r * o;
    ring.secondaryOpacity = 0.42 * r * o;
    ring.fillOpacity = 0.14 * r * o;
  } else if (style == "wave") {
    const double v = std::max(0.55 * base * sigma, 12.0);
    ring.primaryRadius = g * base * sigma + v;
    ring.secondaryRadius = std::max(0.72 * v, 0.76 * ring.primaryRadius);
    ring.primaryOpacity = 0.28 * r * o;
    ring.secondaryOpacity = 0.5 * r * o;
  } else {
    ring.primaryRadius = g * base * 1.95 * sigma;
    ring.primaryOpacity = 0.6 * r * o;
  }
  return ring;
}

struct SegmentRuns {
  std::span<const TelemetryCursorSample> samples;
  std::span<const TelemetryClick> clicks;
};

// The capture segment holding t bounds the samples and clicks that count.
SegmentRuns segment_runs(const TelemetryData& telemetry, double t) {
  SegmentRuns runs{telemetry.cursorSamples, telemetry.clicks};
  if (const auto& segments = telemetry.captureSegments; !segments.empty()) {
    const auto begun = std::partition_point(segments.begin(), segments.end(),
                                            [t](const TelemetryCaptureSegment& s) { return s.startMs <= t; });
    // With segments starting at 0 and 5000, t = 4000 uses entries from 0 up to 5000 and t = 6000
    // those from 5000 on. Keeping to one segment stops the path from being interpolated across a
    // cut in the recording.
    const double lo = begun == segments.begin() ? 0 : (begun - 1)->startMs;
    const double hi = begun == segments.end() ? std::numeric_limits<double>::infinity() : begun->startMs;
    runs.samples = run_between(telemetry.cursorSamples, lo, hi);
    runs.clicks = run_between(telemetry.clicks, lo, hi);
  }
  return runs;
}

struct Press {
  double squash = 1;
  double grow = 1;
};

// The squash (or growth) of the cursor through the press of the last click.
Press press_of(const std::vector<const TelemetryClick*>& relevant, double t, double press, double bounce) {
  Press out;
  if (!relevant.empty()) {
    const double p = std::clamp((t - relevant.back()->timeMs) / press, 0.0, 1.0);
    const double k = std::sin(std::numbers::pi * p);
    out.squash = std::max(1 - 0.008 * bounce * k, kSquashFloor);
    out.grow = 1 + (0.12 + 0.002 * bounce) * k;
  }
  return out;
}

struct Motion {
  Point position;
  Point velocity;
};

// The cursor led along the recorded path by the damped spring, from a short
// window before t.
Motion smoothed_motion(const RawPath& raw, double t, double s) {
  Motion m;
  // Practically no smoothing returns the recorded position with zero velocity, so sway and blur
  // then appear only where snap_to_path adds velocity.
  if (s <= 0.001) {
    m.position = raw.position(t);
    return m;
  }
  // The spring starts at rest on the path, 80 to 440 ms and more back as s grows; s = 0.5 gives
  // 300 ms. Starting anew in each call is what makes the result independent of earlier frames.
  const double start = std::max(raw.samples.front().timeMs, t - (80 + 440 * s));
  m.position = raw.position(start);
  const SpringConstants spring = spring_for(s);
  for (double cur = start; cur < t;) {
    // The last step is cut short to end exactly at t. If t is not after the first sample, the loop
    // does not run and the first position stands.
    const double next = std::min(cur + kSubStepMs, t);
    const double dt = (next - cur) / 1000;
    const Point target = raw.position(next);
    const SpringState x = spring_step(spring.zeta, spring.omega, m.position.x, m.velocity.x, target.x, dt);
    const SpringState y = spring_step(spring.zeta, spring.omega, m.position.y, m.velocity.y, target.y, dt);
    m.position = {x.position, y.position};
    m.velocity = {x.velocity, y.velocity};
    cur = next;
  }
  // An underdamped spring may overshoot the frame, whose coordinates run from 0 to 1. Only the
  // position is clamped, not the velocity.
  m.position = {std::clamp(m.position.x, 0.0, 1.0), std::clamp(m.position.y, 0.0, 1.0)};
  return m;
}

// Around a left click the cursor is drawn back onto its recorded path.
void snap_to_path(Motion& m, const RawPath& raw, std::span<const TelemetryClick> clicks, double t) {
  double w = 0;
  for (const TelemetryClick& c : clicks) {
    // The strongest weight wins. Adding the weights of close clicks could exceed 1 and throw the
    // cursor past its path.
    if (is_left(c)) w = std::max(w, snap_weight(t - c.timeMs));
  }
  if (w <= 0) return;
  const Point r = raw.position(t);
  const double t2 = std::max(raw.samples.front().timeMs, t - kVelocityLookBackMs);
  const Point back = raw.position(t2);
  // At the first sample t and t2 coincide, and the 1 ms minimum avoids dividing by zero.
  const double seconds = std::max(t - t2, 1.0) / 1000;
  const Point rate{(r.x - back.x) / seconds, (r.y - back.y) / seconds};
  // Position and velocity are blended by the same weight, so at full weight both come from the
  // recorded path alone.
  m.position = {m.position.x + (r.x - m.position.x) * w, m.position.y + (r.y - m.position.y) * w};
  m.velocity = {m.velocity.x + (rate.x - m.velocity.x) * w, m.velocity.y + (rate.y - m.velocity.y) * w};
}

double motion_blur(const ParameterMap& cursor, double speed) {
  double blur = effect_parameter("cursor", "motionBlur").number;
  if (const std::optional<double> stored = finite_parameter(cursor, "motionBlur")) {
    // Older documents stored the blur in tenths.
    blur = std::clamp(*stored > 2 ? *stored / 10 : *stored, 0.0, 2.0);
  }
  return blur == 0 || speed < 0.01 ? 0 : speed * blur * kBlurFactor;
}

// The rings of the recent left clicks, half a press after each, the newest kept.
void add_click_rings(CursorEffectState& state, const ParameterMap& click,
                     const std::vector<const TelemetryClick*>& relevant, double t, double press, double scale) {
  const std::string click_style = string_parameter(click, effect_parameter("click", "style"));
  if (click_style == "none") return;
  const double base = kRingBase * scale;
  const double offset = press / 2;
  const double duration = number_parameter(click, effect_parameter("click", "effectDurationMs"));
  const double sigma = number_parameter(click, effect_parameter("click", "effectScale"));
  const double opacity = number_parameter(click, effect_parameter("click", "effectOpacity"));
  const std::string color = string_parameter(click, effect_parameter("click", "color"));
  for (const TelemetryClick* c : relevant) {
    // The ring's age starts half a press after the click: with a press of 500 ms, it appears 250
    // ms after the click. A negative age means it is not due yet.
    const double age = t - c->timeMs - offset;
    if (age < 0 || age > duration) continue;
    const double a = std::clamp(age / duration, 0.0, 1.0);
    // The cubic falls quickly at first; halfway through the duration only 0.125 is left.
    const double r = (1 - a) * (1 - a) * (1 - a);
    state.rings.push_back(make_ring(click_style, color, *c, r, base, sigma, opacity));
  }
  if (state.rings.size() > kMaxClickRings) {
    // Rings were added in the order of the click list, so dropping from the front removes the
    // oldest.
    state.rings.erase(state.rings.begin(), state.rings.end() - kMaxClickRings);
  }
}

}  // namespace

// Times below zero are evaluated as zero. The result is empty only when the current segment has no
// cursor samples; a hidden cursor still returns a state, so its rings can be drawn.
std::optional<CursorEffectState> evaluate_cursor_effect(const TelemetryData& telemetry, std::int64_t time_us,
                                                        const ParameterMap& cursor, const ParameterMap& click,
                                                        std::uint32_t width, std::uint32_t height) {
  const double t = static_cast<double>(std::max<std::int64_t>(time_us, 0)) / 1000;
  const SegmentRuns runs = segment_runs(telemetry, t);

  const bool clicks_enabled = bool_parameter(click, effect_parameter("click", "clicksEnabled"));
  const double bounce = number_parameter(click, effect_parameter("click", "bounce"));
  const double speed_parameter = number_parameter(click, effect_parameter("click", "speed"));
  const double press = press_duration(speed_parameter);

  // Holds pointers into the telemetry, for this call only. Clicks after t are left out, and with
  // clicks disabled the list stays empty, which turns off both the press and the rings.
  std::vector<const TelemetryClick*> relevant;
  if (clicks_enabled) {
    for (const TelemetryClick& c : runs.clicks) {
      if (is_left(c) && c.timeMs <= t) relevant.push_back(&c);
    }
  }
  const Press pressed = press_of(relevant, t, press, bounce);

  const double scale = number_parameter(cursor, effect_parameter("cursor", "scale"));
  const double smoothing = number_parameter(cursor, effect_parameter("cursor", "smoothing"));
  // Must come before RawPath is used, since the path code reads the first sample unchecked.
  if (runs.samples.empty()) return std::nullopt;
  const RawPath raw{runs.samples};

  CursorEffectState state;
  state.visible = raw.at(t).second;
  Motion motion = smoothed_motion(raw, t, smoothing / 100);
  snap_to_path(motion, raw, runs.clicks, t);
  const Point position = motion.position;

  // Path velocity is in fractions of the frame per second and becomes pixels per second here. A
  // zero size counts as 1 to keep the factor usable.
  const double pixels_w = width == 0 ? 1 : width;
  const double pixels_h = height == 0 ? 1 : height;
  const Point velocity{motion.velocity.x * pixels_w, motion.velocity.y * pixels_h};
  const double speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);

  // The speed test also protects the division by speed. Moving right at 700 pixels per second with
  // an amount of 1 gives 0.5 * 1 * 0.1745 * 3, about 0.26 radians.
  if (bool_parameter(cursor, effect_parameter("cursor", "sway")) && speed >= 0.01) {
    const double amount = number_parameter(cursor, effect_parameter("cursor", "swayAmount"));
    state.rotation = std::clamp(speed / kSwayReferenceSpeed, 0.0, 1.0) *
                     std::clamp((velocity.x + 0.65 * velocity.y) / speed, -1.0, 1.0) * kSwayAngle * amount * 3;
  }
  state.motionBlur = motion_blur(cursor, speed);

  const bool magnify = bool_parameter(click, effect_parameter("click", "magnify"));
  state.scale = relevant.empty() ? scale : scale * (magnify ? pressed.grow : pressed.squash);
  if (!bool_parameter(cursor, effect_parameter("cursor", "showCursor"))) state.visible = false;
  state.style = string_parameter(cursor, effect_parameter("cursor", "style"));
  state.position = {position.x, position.y};
  state.velocity = {velocity.x, velocity.y};
  // Rings get the plain scale instead of state.scale, so they do not swell or shrink with the
  // press.
  add_click_rings(state, click, relevant, t, press, scale);
  return state;
}

}  // namespace vexlo::nle
