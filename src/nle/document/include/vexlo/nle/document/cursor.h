#pragma once
// The redrawn cursor and click marks of a screen recording: the parameters of
// the cursor and click effects, the damped spring that smooths the path, and
// the cursor's state at one instant of the recording.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/effect_values.h"
#include "vexlo/nle/document/evaluated.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {

// Every entry of each table (an absent effect reads as one without
// parameters); the fields below are read from them.
struct CursorClickParameters {
  EffectValues<"cursor"> cursorValues;
  EffectValues<"click"> clickValues;
  std::string telemetryAssetId{};
  std::string style{};       // the cursor effect's
  std::string clickStyle{};  // the click effect's
  std::string color{};       // the click colour
  double scale = effect_parameter("cursor", "scale").number;
  double smoothing = effect_parameter("cursor", "smoothing").number;
  double motionBlur = effect_parameter("cursor", "motionBlur").number;
  double swayAmount = effect_parameter("cursor", "swayAmount").number;
  double bounce = effect_parameter("click", "bounce").number;
  double speed = effect_parameter("click", "speed").number;
  bool showCursor = effect_parameter("cursor", "showCursor").flag;
  bool sway = effect_parameter("cursor", "sway").flag;
  bool clicksEnabled = false;  // no click effect, no clicks
  bool magnify = effect_parameter("click", "magnify").flag;
};

// Absent only when both effects are absent.
std::optional<CursorClickParameters> cursor_click_parameters(const EvaluatedEffect* cursor, const EvaluatedEffect* click);

struct SpringState {
  double position = 0;
  double velocity = 0;
};

// A damped harmonic oscillator after dt (in the reciprocal unit of omega),
// solved in closed form: damping ratio zeta, angular frequency omega, from x
// with velocity v towards g. Critically and over-damped motion never passes g.
SpringState spring_step(double zeta, double omega, double x, double v, double g, double dt);

struct ClickRing {
  std::string style;
  std::string color;
  double x = 0;
  double y = 0;
  double primaryRadius = 0;
  double secondaryRadius = 0;
  double fillRadius = 0;
  double primaryOpacity = 0;
  double secondaryOpacity = 0;
  double fillOpacity = 0;
  double strokeWidth = 0;
};

inline constexpr std::size_t kMaxClickRings = 4;

struct CursorEffectState {
  std::vector<ClickRing> rings;  // oldest first, at most four
  std::string style;
  std::pair<double, double> position;  // canvas fractions
  double scale = 1;
  double rotation = 0;  // radians
  double motionBlur = 0;
  std::pair<double, double> velocity;  // pixels per second
  bool visible = true;
};

// The cursor at time_us on the capture's clock (negative counts as 0); absent
// when the capture segment of that time holds no cursor sample.
std::optional<CursorEffectState> evaluate_cursor_effect(const TelemetryData& telemetry, std::int64_t time_us,
                                                        const ParameterMap& cursor_parameters,
                                                        const ParameterMap& click_parameters, std::uint32_t width,
                                                        std::uint32_t height);

}  // namespace vexlo::nle
