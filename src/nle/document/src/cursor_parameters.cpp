// Cursor and click effect parameters and the damped spring of the cursor path.
#include <cmath>

#include "vexlo/nle/document/cursor.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {
namespace {

// Stands in for the parameters of an absent effect, so the code below can read both effects the
// same way.
const ParameterMap kNoParameters;

// Present on a map: its value when a string, else the empty string.
std::optional<std::string> telemetry_id_on(const ParameterMap& parameters) {
  const json::Value* value = find_parameter(parameters, "telemetryAssetId");
  if (value == nullptr) return std::nullopt;
  return value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

// One of the two effects is enough for a result; the missing one is read from an empty map.
std::optional<CursorClickParameters> cursor_click_parameters(const EvaluatedEffect* cursor, const EvaluatedEffect* click) {
  if (cursor == nullptr && click == nullptr) return std::nullopt;
  const ParameterMap& c = cursor != nullptr ? cursor->parameters : kNoParameters;
  const ParameterMap& k = click != nullptr ? click->parameters : kNoParameters;
  CursorClickParameters out{.cursorValues = EffectValues<"cursor">(c), .clickValues = EffectValues<"click">(k)};
  const EffectValues<"cursor">& cv = out.cursorValues;
  const EffectValues<"click">& kv = out.clickValues;
  // The cursor's id takes precedence as soon as its key is present. A value there that is not a
  // string counts as an empty id and still keeps the click's id from being used.
  out.telemetryAssetId = telemetry_id_on(c).value_or(telemetry_id_on(k).value_or(std::string()));
  out.showCursor = cv.flag<"showCursor">();
  out.style = cv.text<"style">();
  out.scale = cv.number<"scale">();
  out.smoothing = cv.number<"smoothing">();
  out.motionBlur = cv.number<"motionBlur">();
  out.sway = cv.flag<"sway">();
  out.swayAmount = cv.number<"swayAmount">();
  // Without a click effect clicks stay off, whatever the parameter's default says.
  out.clicksEnabled = click != nullptr && kv.flag<"clicksEnabled">();
  out.clickStyle = kv.text<"style">();
  out.color = kv.text<"color">();
  out.bounce = kv.number<"bounce">();
  out.speed = kv.number<"speed">();
  out.magnify = kv.flag<"magnify">();
  return out;
}

// Moves position x and velocity v toward a fixed target g over dt seconds. It evaluates the exact
// solution of the damped spring instead of adding up small increments, so a long step does not
// make it unstable.
SpringState spring_step(double zeta, double omega, double x, double v, double g, double dt) {
  const double d = g - x;
  constexpr double kCriticalBand = 0.000000001;
  constexpr double kMaxHyperbolicArgument = 300;  // cosh and sinh stay finite
  constexpr double kVelocityStep = 0.0001;
  const bool underdamped = zeta < 1;
  const double omega_o = omega * std::sqrt(std::max(zeta * zeta - 1, 0.0));
  // Close to zeta = 1 omega_o goes to zero, and the hyperbolic form below divides by it. This band
  // takes the critical formula instead.
  const bool critical = !underdamped && (zeta - 1 < kCriticalBand || omega_o == 0);
  // Remaining distance to the target after time t.
  auto remaining = [&](double t) {
    if (underdamped) {
      const double omega_d = omega * std::sqrt(1 - zeta * zeta);
      // Chosen so that the curve leaves x with exactly the velocity v.
      const double k = (zeta * omega * d - v) / omega_d;
      return std::exp(-zeta * omega * t) * (d * std::cos(omega_d * t) + k * std::sin(omega_d * t));
    }
    if (critical) return std::exp(-omega * t) * (d + (omega * d - v) * t);
    // Only the hyperbolic argument is capped; the decay uses the full product.
    const double s = std::min(omega_o * t, kMaxHyperbolicArgument);
    return std::exp(-zeta * omega * t) * (omega_o * d * std::cosh(s) + (zeta * omega * d - v) * std::sinh(s)) / omega_o;
  };
  const double p = g - remaining(dt);
  // A spring that is not underdamped stops at the target instead of crossing it: from x = 0.2 with
  // g = 0.5, a computed 0.51 returns 0.5 at rest. An underdamped one keeps its overshoot.
  if (!underdamped && ((x <= g && p > g) || (x >= g && p < g))) return SpringState{g, 0};
  // The velocity is a forward difference over 0.1 ms of the same curve, so one formula serves all
  // three damping cases.
  return SpringState{p, (g - remaining(dt + kVelocityStep) - p) / kVelocityStep};
}

}  // namespace vexlo::nle
