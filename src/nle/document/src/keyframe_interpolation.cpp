// Value of keyframed effect parameters at one clip-local time.
#include <algorithm>
#include <cmath>

#include "bezier.h"
#include "vexlo/nle/document/evaluated.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle {
namespace {

using namespace detail;

double eased_progress(const Keyframe& prev, const Keyframe& next, double p) {
  const KeyframeTangent* out = prev.tangents && prev.tangents->out ? &*prev.tangents->out : nullptr;
  const KeyframeTangent* in = next.tangents && next.tangents->in ? &*next.tangents->in : nullptr;
  if (out != nullptr || in != nullptr) {
    const double out_slope = out ? out->slope : kDefaultHandleSlope;
    const double out_weight = std::clamp(out ? out->weight : kDefaultHandleWeight, kMinHandleWeight, kMaxHandleWeight);
    const double in_slope = in ? in->slope : kDefaultHandleSlope;
    const double in_weight = std::clamp(in ? in->weight : kDefaultHandleWeight, kMinHandleWeight, kMaxHandleWeight);
    return cubic_bezier_ease(p, out_weight, out_slope * out_weight, 1 - in_weight, 1 - in_slope * in_weight);
  }
  if (prev.easing) {
    // Stored values, unclamped: the easing editor may place points outside 0..1.
    const Easing& e = *prev.easing;
    return cubic_bezier_ease(p, e.x1, e.y1, e.x2, e.y2);
  }
  return p * p * (3 - 2 * p);
}

json::Value interpolate(const Keyframe& prev, const Keyframe& next, std::int64_t local_us) {
  if (!prev.value.is_number() || !next.value.is_number() || prev.interpolation == "hold") return prev.value;
  const double a = prev.value.get<double>();
  const double b = next.value.get<double>();
  // Distances taken exactly in unsigned arithmetic: any two times fit.
  const std::uint64_t span = span_us(prev.timeUs, next.timeUs);
  const double d = span <= 1 ? 1.0 : static_cast<double>(span);
  double p = std::clamp(static_cast<double>(span_us(prev.timeUs, local_us)) / d, 0.0, 1.0);
  if (prev.interpolation == "bezier") p = eased_progress(prev, next, p);
  return finite_or_null(a + (b - a) * p);
}

template <class Ordered, class Deref>
json::Value value_in(const Ordered& ordered, Deref deref, std::int64_t local_us) {
  const Keyframe& first = deref(ordered.front());
  const Keyframe& last = deref(ordered.back());
  if (local_us <= first.timeUs) return first.value;
  if (local_us >= last.timeUs) return last.value;
  // The first keyframe after local_us; the one before it is at or before it.
  const auto next = std::upper_bound(ordered.begin(), ordered.end(), local_us,
                                     [&deref](std::int64_t t, const auto& k) { return t < deref(k).timeUs; });
  return interpolate(deref(*(next - 1)), deref(*next), local_us);
}

json::Value value_at(const KeyframeTrack& track, std::int64_t local_us) {
  const auto earlier = [](const Keyframe& a, const Keyframe& b) { return a.timeUs < b.timeUs; };
  // Tracks are nearly always stored in time order already; a stable sort of
  // a sorted list is the list itself, so the copy of references is skipped.
  if (std::is_sorted(track.keyframes.begin(), track.keyframes.end(), earlier)) {
    return value_in(track.keyframes, [](const Keyframe& k) -> const Keyframe& { return k; }, local_us);
  }
  return value_in(sort_keyframe_records(track.keyframes), [](const Keyframe* k) -> const Keyframe& { return *k; },
                  local_us);
}

}  // namespace

double cubic_bezier_ease(double x, double x1, double y1, double x2, double y2) {
  double u = x;
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double at = bezier_coordinate(u, x1, x2);
    const double ahead = bezier_coordinate(std::min(u + kDerivativeStep, 1.0), x1, x2);
    // Always divided by the full step, also where it was cut short at 1.
    const double derivative = (ahead - at) / kDerivativeStep;
    if (std::abs(derivative) < kFlatDerivative) break;
    u = std::clamp(u - (at - x) / derivative, 0.0, 1.0);
  }
  return bezier_coordinate(u, y1, y2);
}

ParameterMap evaluate_effect_parameters(const Effect& effect, std::int64_t local_us) {
  ParameterMap parameters = effect.parameters;
  for (const KeyframeTrack& track : effect.keyframes) {
    if (track.keyframes.empty()) {
      // The key exists afterwards either way, holding 0 when it was missing.
      parameters.try_emplace(track.property, 0);
      continue;
    }
    parameters[track.property] = value_at(track, local_us);
  }
  return parameters;
}

}  // namespace vexlo::nle
