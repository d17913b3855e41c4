/*
 * Turns a caption's style JSON into a CaptionMotion and works out what that motion looks like at a
 * given moment. build_caption_motion replaces unknown words with defaults and clamps numbers to
 * the ranges that is_valid_caption_animation tests, so motions from elsewhere can be held to the
 * same limits. evaluate_caption_animation then combines the entry and exit phases into one
 * opacity, scale and offset. caption_animation_sample_times lists the instants at which those
 * values need sampling, dense during the two phases and empty between them.
 */
#include "vexlo/nle/captions/caption_motion.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/captions/style_values.h"

namespace vexlo::nle::captions {
namespace {

namespace sv = style_values;

constexpr std::int64_t kSampleStepUs = 20000;

// Keys introduced with the configurable animation; a style holding none of
// them predates it and keeps the older 28-pixel slide.
constexpr std::string_view kNewerKeys[] = {"animationDirection", "animationDistance", "animationDurationMs",
                                           "animationEasing",    "animationOpacity",  "animationScale",
                                           "exitAnimation",      "exitDurationMs",    "wordStagger"};

bool one_of(const std::string* value, std::initializer_list<std::string_view> names) {
  if (value == nullptr) return false;
  return std::find(names.begin(), names.end(), *value) != names.end();
}

// The style holds milliseconds but the result and the fallback are microseconds. Rounding happens
// before the multiplication, so 12.6 gives 13000, and 5000 is held to 3000000.
double duration_us(const json::Value& style, std::string_view key, double fallback) {
  const std::optional<double> ms = sv::number(style, key);
  if (!ms) return fallback;
  return std::round(std::clamp(*ms, 0.0, 3000.0)) * 1000;
}

// A NaN fails both comparisons, so it counts as out of range.
bool in(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Saturating a + b for the sample loop.
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Signed addition overflows only when both operands have the same sign, so the sign of b alone
  // tells which end to saturate to.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

// from, from + 20 ms, ... while below `until`, then `until`; only instants
// within [lo, hi] are kept.
void add_steps(std::vector<std::int64_t>& out, std::int64_t from, std::int64_t until, std::int64_t lo, std::int64_t hi) {
  std::int64_t t = from;
  if (lo > from) {
    // Skip the steps before the window without walking them.
    const __int128 gap = static_cast<__int128>(lo) - from;
    // Rounds the step count up so that the first sample is not before lo: from 0 with lo 50000
    // gives 3 steps and starts at 60000. The 128-bit type is needed because lo - from can exceed
    // 64 bits when the signs differ.
    const __int128 steps = (gap + kSampleStepUs - 1) / kSampleStepUs;
    const __int128 first = static_cast<__int128>(from) + steps * kSampleStepUs;
    t = first > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(first);
  }
  for (; t < until && t <= hi; t = add_sat(t, kSampleStepUs)) {
    out.push_back(t);
    if (t == INT64_MAX) break;
  }
  // The end point is appended without a window test; caption_animation_sample_times relies on its
  // own later filter to drop it when it lies outside.
  out.push_back(until);
}

}  // namespace

CaptionMotion build_caption_motion(const json::Value& style) {
  CaptionMotion m;
  // Must be set before the distance below, whose default depends on it: 28 for a style with none
  // of the newer keys, 10 otherwise.
  m.legacy = std::none_of(std::begin(kNewerKeys), std::end(kNewerKeys),
                          [&style](std::string_view key) { return sv::has(style, key); });
  const std::string* animation = sv::text(style, "animation");
  m.entry = one_of(animation, {"pop", "slide", "none"}) ? *animation : "fade";
  const std::string* exit = sv::text(style, "exitAnimation");
  const std::string exit_name = one_of(exit, {"pop", "slide", "fade", "none", "auto"}) ? *exit : "auto";
  // "auto" follows the entry: a caption that appears without animation also leaves without one,
  // and the others fade out.
  m.exit = exit_name != "auto" ? exit_name : (m.entry == "none" ? "none" : "fade");
  const std::string* direction = sv::text(style, "animationDirection");
  m.direction = one_of(direction, {"right", "down", "left"}) ? *direction : "up";
  const std::optional<double> distance = sv::number(style, "animationDistance");
  m.distance = distance ? std::clamp(*distance, 0.0, 400.0) : (m.legacy ? 28 : 10);
  m.durationUs = duration_us(style, "animationDurationMs", 180000);
  m.exitUs = duration_us(style, "exitDurationMs", 120000);
  const std::string* easing = sv::text(style, "animationEasing");
  m.easing = one_of(easing, {"back", "linear", "smooth"}) ? *easing : "cubic";
  m.fade = sv::boolean(style, "animationOpacity").value_or(true);
  const std::optional<double> scale = sv::number(style, "animationScale");
  m.fromScale = scale ? std::clamp(*scale, 0.1, 3.0) : 0.82;
  const std::string* stagger = sv::text(style, "wordStagger");
  m.stagger = stagger != nullptr && *stagger == "word";
  return m;
}

// The word is stored unchecked. One that evaluate_caption_animation doesn't know matches no entry
// branch there, so the caption simply appears. Fields other than entry and exit keep their initial
// values.
CaptionMotion legacy_caption_motion(std::string_view animation) {
  CaptionMotion m;
  m.entry = std::string(animation);
  m.exit = animation == "none" ? "none" : "fade";
  return m;
}

bool is_valid_caption_animation(const CaptionMotion& m) {
  const auto kind = [](const std::string& k) { return k == "pop" || k == "slide" || k == "none" || k == "fade"; };
  return kind(m.entry) && kind(m.exit) &&
         (m.direction == "right" || m.direction == "down" || m.direction == "left" || m.direction == "up") &&
         (m.easing == "back" || m.easing == "linear" || m.easing == "smooth" || m.easing == "cubic") &&
         in(m.distance, 0, 400) && in(m.durationUs, 0, 3'000'000) && in(m.exitUs, 0, 3'000'000) &&
         in(m.fromScale, 0.1, 3);
}

// Each curve maps 0 to 0 and 1 to 1, so phases start and end exactly on their targets. "back"
// overshoots on the way: at 0.5 it gives about 1.088, where the default cubic gives 0.875. Callers
// must therefore accept results above 1.
double ease_caption_progress(std::string_view name, double x) {
  if (name == "back") {
    constexpr double c1 = 1.70158;
    constexpr double c3 = c1 + 1;
    return 1 + c3 * std::pow(x - 1, 3) + c1 * std::pow(x - 1, 2);
  }
  if (name == "linear") return x;
  if (name == "smooth") return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
  return 1 - std::pow(1 - x, 3);
}

CaptionAnimationState evaluate_caption_animation(const CaptionMotion& m, double e, double r) {
  // p runs from 0 to 1 as e grows through the entry. A zero duration would divide by zero, so the
  // entry then counts as finished as soon as e reaches 0.
  const double p = m.durationUs > 0 ? std::clamp(e / m.durationUs, 0.0, 1.0) : (e >= 0 ? 1.0 : 0.0);
  // q stays at 1 until r drops below the exit length, then falls to 0 with it. With a zero exit
  // length it stays 1 and the exit has no visible effect.
  const double q = m.exitUs > 0 ? std::clamp(r / m.exitUs, 0.0, 1.0) : 1.0;
  double dx = 0, dy = -1;
  if (m.direction == "right") dx = 1, dy = 0;
  else if (m.direction == "down") dx = 0, dy = 1;
  else if (m.direction == "left") dx = -1, dy = 0;
  const auto ease = [&m](double x) { return ease_caption_progress(m.easing, x); };

  CaptionAnimationState s;
  if (m.entry == "fade") {
    s.opacity = p;
  } else if (m.entry == "pop") {
    // Opacity runs ahead of the scale and is full at p of about 0.56, so the rest of the pop plays
    // fully opaque.
    s.opacity = m.fade ? std::min(1.0, 1.8 * p) : 1.0;
    s.scale = m.fromScale + (1 - m.fromScale) * ease(p);
  } else if (m.entry == "slide") {
    s.opacity = m.fade ? p : 1.0;
    // The caption starts k behind its resting place and moves along the direction: "right" with
    // distance 10 goes from offsetX -10 to 0. The exit slide adds in the same direction, going on
    // from 0 to 10.
    const double k = m.distance * (1 - ease(p));
    s.offsetX = -dx * k;
    s.offsetY = -dy * k;
  }
  if (m.exit == "fade") {
    // The minimum, not the product, keeps a caption short enough for both phases to overlap from
    // being dimmed twice. Scale and offsets do combine, by multiplying and adding.
    s.opacity = std::min(s.opacity, q);
  } else if (m.exit == "pop") {
    if (m.fade) s.opacity = std::min(s.opacity, q);
    s.scale *= m.fromScale + (1 - m.fromScale) * ease(q);
  } else if (m.exit == "slide") {
    if (m.fade) s.opacity = std::min(s.opacity, q);
    const double k = m.distance * (1 - ease(q));
    s.offsetX += dx * k;
    s.offsetY += dy * k;
  }
  return s;
}

// Phase lengths are divided by speed, so an entry of 180000 lasts 90000 at speed 2. With a and c
// at 0, b and n at 1000000, speed 1, and the default lengths, the result is 0 to 180000 and 880000
// to 1000000 in steps of 20000.
std::vector<std::int64_t> caption_animation_sample_times(const CaptionMotion& m, std::int64_t a, std::int64_t b,
                                                         std::int64_t c, std::int64_t n, double speed) {
  std::vector<std::int64_t> times{a, b};
  if (m.entry != "none") {
    const std::int64_t g = add_sat(c, style_values::saturating_round(m.durationUs / speed));
    add_steps(times, c, g, a, b);
  }
  if (m.exit != "none") {
    const std::int64_t length = style_values::saturating_round(m.exitUs / speed);
    // Negating INT64_MIN would overflow, so that one length is answered directly with the
    // saturated result.
    const std::int64_t h = length == INT64_MIN ? INT64_MAX : add_sat(n, -length);
    add_steps(times, h, n, a, b);
  }
  // Also clears the list when a is greater than b. Sorting must come before unique, which removes
  // only neighbouring duplicates, such as a phase edge equal to a or b.
  std::erase_if(times, [a, b](std::int64_t t) { return t < a || t > b; });
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

}  // namespace vexlo::nle::captions
