// FFmpeg time expressions of keyframed parameters. An export filter graph
// evaluates the text per frame in the variable t (output seconds), so the
// animation needs no per-frame work on our side. The Bezier solver is written
// out as the same five Newton steps the value form takes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "bezier.h"
#include "json_pointer.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle {
namespace {

using namespace detail;

constexpr double kMicrosecondsPerSecond = 1000000.0;
// Members of an "easing" object that are missing or not finite.
constexpr BezierControlPoints kDefaultEasing{0.22, 1.0, 0.36, 1.0};

// Joins pieces of expression text with one allocation.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

// Integers count and are converted; numbers written as strings do not.
std::optional<double> finite_number(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> finite_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? std::nullopt : finite_number(&*it);
}

// One side of a keyframe's tangents. The weight is how far the control point reaches along the
// segment's time, and slope times weight is how far it reaches along its value.
struct Handle {
  double slope;
  double weight;
};

// A handle needs both members. With one missing or not finite it counts as absent, and
// bezier_control_points goes on as if it had not been written.
std::optional<Handle> handle_at(const json::Value& keyframe, std::string_view pointer) {
  const json::Value* handle = find_pointer(keyframe, pointer);
  if (handle == nullptr || !handle->is_object()) return std::nullopt;
  const auto slope = finite_member(*handle, "slope");
  const auto weight = finite_member(*handle, "weight");
  if (!slope || !weight) return std::nullopt;
  return Handle{*slope, std::clamp(*weight, kMinHandleWeight, kMaxHandleWeight)};
}

std::uint64_t keyframe_time(const json::Value& keyframe) {
  // Preparation kept only non-negative integer times.
  return keyframe.at("timeUs").get<std::uint64_t>();
}

// Nullopt for a value that is not a finite number; the callers then put the base or the
// neighbouring keyframe's value in its place.
std::optional<double> keyframe_value(const json::Value& keyframe) {
  return finite_number(&keyframe.at("value"));
}

std::string seconds(std::uint64_t microseconds) {
  return format_expr_number(static_cast<double>(microseconds) / kMicrosecondsPerSecond);
}

// "(3*(1-(u))*(1-(u))*(u)*p1+3*(1-(u))*(u)*(u)*p2+(u)*(u)*(u))"
std::string bezier_text(const std::string& u, double p1, double p2) {
  // Brackets keep u whole where it is pasted next to "-" and "*". The curve's ends are fixed at 0
  // and 1, so only p1 and p2 appear: u = 0.5 with p1 = 0 and p2 = 1 gives 0.375 + 0.125 = 0.5.
  const std::string w = cat({"(", u, ")"});
  return cat({"(3*(1-", w, ")*(1-", w, ")*", w, "*", format_expr_number(p1), "+3*(1-", w, ")*", w, "*", w, "*",
              format_expr_number(p2), "+", w, "*", w, "*", w, ")"});
}

// Variables: 0 progress, 1 curve parameter, 2 and 3 scratch.
std::string newton_solver_text(const std::string& progress, const BezierControlPoints& c) {
  // st stores into a variable and ld loads it. Keeping the progress in variable 0 means its text
  // is written and evaluated once, and it also serves as the first guess for the curve parameter.
  std::string text = cat({"(st(0,", progress, ");st(1,ld(0))"});
  const std::string at = bezier_text("ld(1)", c.x1, c.x2);
  const std::string ahead = bezier_text("min(1,ld(1)+0.001)", c.x1, c.x2);
  // One step: variable 2 takes x at the current parameter, 3 the slope by forward difference, and
  // 1 the corrected parameter. Where cubic_bezier_ease breaks off on a flat slope, this text
  // leaves variable 1 as it is, so the remaining steps repeat without effect. The two small
  // literals act as kDerivativeStep and kFlatDerivative do there and have to change with them.
  const std::string step_text =
      cat({";st(2,", at, ");st(3,((", ahead,
           ")-ld(2))/0.001);st(1,if(lt(abs(ld(3)),0.00001),ld(1),clip(ld(1)-(ld(2)-ld(0))/ld(3),0,1)))"});
  for (int step = 0; step < kNewtonSteps; ++step) text.append(step_text);
  // The last expression after ";" is the value of the whole bracket, here y at the parameter
  // found.
  text.append(";").append(bezier_text("ld(1)", c.y1, c.y2)).append(")");
  return text;
}

std::string eased_progress_text(const json::Value& keyframe, const json::Value& next, const std::string& progress) {
  const auto interpolation = keyframe.find("interpolation");
  if (interpolation == keyframe.end() || !interpolation->is_string()) return progress;
  const std::string& name = interpolation->get_ref<const std::string&>();
  // A progress of 0 keeps the segment at its starting value until the next piece takes over. Any
  // name other than "hold" and "bezier" runs linearly.
  if (name == "hold") return "0";
  if (name != "bezier") return progress;
  std::optional<BezierControlPoints> control = bezier_control_points(keyframe, next);
  if (!control) {
    const std::string p = cat({"(", progress, ")"});
    return cat({"(", p, "*", p, "*(3-2*", p, "))"});
  }
  // Outside 0..1 on x the curve is no function of time; y may overshoot.
  control->x1 = std::clamp(control->x1, 0.0, 1.0);
  control->x2 = std::clamp(control->x2, 0.0, 1.0);
  return newton_solver_text(progress, *control);
}

const json::Value* find_track(const json::Value& effect_value, std::string_view property) {
  if (!effect_value.is_object()) return nullptr;
  const auto tracks = effect_value.find("keyframes");
  if (tracks == effect_value.end() || !tracks->is_array()) return nullptr;
  for (const json::Value& track : *tracks) {
    if (!track.is_object()) continue;
    const auto name = track.find("property");
    if (name != track.end() && name->is_string() && name->get_ref<const std::string&>() == property) return &track;
  }
  return nullptr;
}

// Needs at least one piece and exactly one bound fewer, where bounds[i] is the time piece i ends.
// Halving keeps the nesting shallow, three levels for eight pieces. Pieces A to D with bounds 1,
// 2, 3 split at 2: if(lt(t,2),if(lt(t,1),A,B),if(lt(t,3),C,D)). At a bound itself the later piece
// applies.
std::string join_range(std::span<const std::string> pieces, std::span<const double> bounds) {
  if (pieces.size() == 1) return pieces.front();
  const std::size_t h = pieces.size() / 2;
  return cat({"if(lt(t,", format_expr_number(bounds[h - 1]), "),", join_range(pieces.first(h), bounds.first(h - 1)), ",",
              join_range(pieces.subspan(h), bounds.subspan(h)), ")"});
}

}  // namespace

std::string format_expr_number(double value) {
  // The callers never hand over a value that is not finite; should one slip
  // through, 0 keeps the expression parseable instead of "nan".
  if (!std::isfinite(value)) value = 0;
  char buffer[400];  // the largest double in fixed notation needs 309 digits + 10
  // Fixed notation never writes an exponent, and to_chars ignores the locale, so the decimal sign
  // is always a point.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
  return std::string(buffer, result.ptr);
}

std::optional<BezierControlPoints> bezier_control_points(const json::Value& keyframe,
                                                         const json::Value& next_keyframe) {
  const std::optional<Handle> out = handle_at(keyframe, "/tangents/out");
  const std::optional<Handle> in = handle_at(next_keyframe, "/tangents/in");
  // One handle is enough to override the easing; the missing side gets the default handle. Slope 1
  // and weight 0.5 going out, with slope 0 and weight 0.25 coming in, give the points (0.5, 0.5)
  // and (0.75, 1).
  if (out || in) {
    const Handle o = out.value_or(Handle{kDefaultHandleSlope, kDefaultHandleWeight});
    const Handle i = in.value_or(Handle{kDefaultHandleSlope, kDefaultHandleWeight});
    return BezierControlPoints{o.weight, o.slope * o.weight, 1 - i.weight, 1 - i.slope * i.weight};
  }
  if (!keyframe.is_object()) return std::nullopt;
  const auto easing = keyframe.find("easing");
  if (easing == keyframe.end() || !easing->is_object()) return std::nullopt;
  // Each coordinate falls back by itself, so an empty easing object yields the default curve,
  // while no object at all gives nullopt and leads to the smoothstep text.
  return BezierControlPoints{finite_member(*easing, "x1").value_or(kDefaultEasing.x1),
                             finite_member(*easing, "y1").value_or(kDefaultEasing.y1),
                             finite_member(*easing, "x2").value_or(kDefaultEasing.x2),
                             finite_member(*easing, "y2").value_or(kDefaultEasing.y2)};
}

std::string join_time_segments(std::span<const std::string> pieces, std::span<const double> bounds) {
  if (pieces.empty()) return format_expr_number(0);
  // Surplus bounds are dropped to meet join_range's rule. The caller must supply at least one
  // bound fewer than there are pieces.
  return join_range(pieces, bounds.first(std::min(bounds.size(), pieces.size() - 1)));
}

Result<std::string> keyframe_track_to_ffmpeg_expr(const json::Value& effect_value, std::string_view property,
                                                  double default_value, std::uint64_t offset_us) {
  const double fallback = std::isfinite(default_value) ? default_value : 0.0;
  // The parameter's plain value, else the default. It is the whole result when there is no track
  // or no keyframe left, and it stands in for unusable keyframe values.
  const double base =
      finite_number(find_pointer(effect_value, "/parameters/" + std::string(property))).value_or(fallback);

  const json::Value* track = find_track(effect_value, property);
  if (track == nullptr) return format_expr_number(base);
  const auto keyframes_member = track->find("keyframes");
  const json::Value* keyframes = keyframes_member == track->end() ? nullptr : &*keyframes_member;
  VX_ASSIGN_OR_RETURN(std::vector<json::Value> k, prepare_keyframe_values(property, keyframes));
  if (k.empty()) return format_expr_number(base);

  const std::size_t n = k.size();
  std::vector<std::uint64_t> times(n);
  // Moves clip-local times to output time. A sum too large stays at the maximum instead of
  // wrapping round to an early time.
  for (std::size_t i = 0; i < n; ++i) times[i] = saturating_add(offset_us, keyframe_time(k[i]));

  std::vector<std::string> pieces;
  std::vector<double> bounds;
  pieces.reserve(n);
  bounds.reserve(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double a = keyframe_value(k[i]).value_or(base);
    // Falls back to the segment's own start, so an unusable next value gives a level segment.
    const double b = keyframe_value(k[i + 1]).value_or(a);
    const std::uint64_t span = times[i + 1] > times[i] ? times[i + 1] - times[i] : 0;
    const std::string progress =
        cat({"clip((t-", seconds(times[i]), ")/", seconds(std::max<std::uint64_t>(span, 1)), ",0,1)"});
    const std::string eased = eased_progress_text(k[i], k[i + 1], progress);
    const std::string a_text = format_expr_number(a);
    pieces.push_back(cat({"(", a_text, "+(", format_expr_number(b), "-", a_text, ")*(", eased, "))"}));
    bounds.push_back(static_cast<double>(times[i + 1]) / kMicrosecondsPerSecond);
  }
  // Holds the last value from the final keyframe on. It also brings the pieces to n against n - 1
  // bounds, and is the only piece when there is a single keyframe.
  pieces.push_back(format_expr_number(keyframe_value(k[n - 1]).value_or(base)));

  return cat({"if(lt(t,", seconds(times[0]), "),", format_expr_number(keyframe_value(k[0]).value_or(base)), ",",
              join_time_segments(pieces, bounds), ")"});
}

}  // namespace vexlo::nle
