#pragma once
// Keyframed effect parameters in the two forms the program needs them:
//  * a value at one clip-local time, for frame evaluation;
//  * an FFmpeg expression in `t` (output seconds), so an export filter graph
//    animates the parameter frame by frame inside FFmpeg.
// Both use the same curve maths: "hold", "bezier" (tangent handles, else the
// keyframe's easing, else a smooth step) and linear for any other text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// A track that lists more entries than this cannot be exported; the count is
// taken before unusable entries are dropped.
inline constexpr std::size_t kKeyframeExportLimit = 4096;
inline constexpr const char* kTooManyKeyframesCode = "NLE_EXPORT_TOO_MANY_KEYFRAMES";

// ---- Order ----------------------------------------------------------------

// Usable entries of a track's "keyframes" member (absent, null or not an array:
// none) in ascending time order; equal times keep the track's order. Fails with
// "Export effect <property> has too many keyframes" above the limit.
Result<std::vector<json::Value>> prepare_keyframe_values(std::string_view property,
                                                         const json::Value* keyframes);
// Keeps, in order, the entries with a JSON integer "timeUs" of 0 or more and a
// numeric "value".
void retain_usable_keyframes(std::vector<json::Value>& values);
// Stable, by "timeUs" as an unsigned 64-bit key (0 for entries without one).
void sort_keyframe_values(std::vector<json::Value>& values);
// References to the records, stable by signed `timeUs`.
std::vector<const Keyframe*> sort_keyframe_records(const std::vector<Keyframe>& records);

// ---- Values at one time ---------------------------------------------------

// The effect's parameters with every keyframed property resolved at local_us
// (a later track for one property wins). A numeric result that is not finite
// becomes null. Never fails.
ParameterMap evaluate_effect_parameters(const Effect& effect, std::int64_t local_us);

// Eased value progress for time progress x on the curve (0,0) (x1,y1) (x2,y2)
// (1,1): five Newton steps on x, then y at the found parameter.
double cubic_bezier_ease(double x, double x1, double y1, double x2, double y2);

// ---- FFmpeg time expressions ----------------------------------------------

struct BezierControlPoints {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

// The expression of one parameter of an effect's JSON value: keyframe times
// shifted by offset_us, the parameter's stored number (else default_value)
// where no keyframe applies. Fails only above the keyframe limit.
Result<std::string> keyframe_track_to_ffmpeg_expr(const json::Value& effect_value,
                                                  std::string_view property,
                                                  double default_value, std::uint64_t offset_us);

// Control points of the "bezier" segment from keyframe to next_keyframe (JSON
// values): from their tangent handles, else keyframe's easing, else none.
std::optional<BezierControlPoints> bezier_control_points(const json::Value& keyframe,
                                                         const json::Value& next_keyframe);

// A balanced choice among pieces by the time bounds between them (bounds has
// one entry fewer than pieces; pieces is not empty).
std::string join_time_segments(std::span<const std::string> pieces,
                               std::span<const double> bounds);

// Fixed point, nine decimals, never an exponent, independent of the locale.
std::string format_expr_number(double value);

}  // namespace vexlo::nle
