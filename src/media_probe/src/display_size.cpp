/*
 * Works out the width and height at which a video stream is shown, from one stream object of
 * FFprobe's JSON. The width is scaled by the sample aspect ratio before a quarter turn exchanges
 * the two, because the ratio belongs to the coded width. The helpers answer malformed input with a
 * neutral or absent value, so there is no error path.
 */
#include "vexlo/media_probe/display_size.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/json_members.h"

namespace vexlo::media_probe {
namespace {

using json_members::member;

std::optional<std::uint32_t> dimension(const json::Value& stream, const char* key) {
  const json::Value* m = member(stream, key);
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  const auto v = m->get<std::uint64_t>();
  if (v < 1 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<double> finite_number(const json::Value& v) {
  std::optional<double> d;
  if (v.is_number()) d = v.get<double>();
  else if (v.is_string()) d = parse_float_text(v.get<std::string>());
  if (d && std::isfinite(*d)) return d;
  return std::nullopt;
}

// The first side-data rotation that is a finite number, else the rotate tag.
double rotation_of(const json::Value& stream) {
  if (const json::Value* list = member(stream, "side_data_list"); list && list->is_array())
    for (const auto& entry : *list)
      if (const json::Value* r = member(entry, "rotation"))
        if (auto d = finite_number(*r)) return *d;
  if (const json::Value* tags = member(stream, "tags"))
    if (const json::Value* r = member(*tags, "rotate"))
      if (auto d = finite_number(*r)) return *d;
  return 0;
}

// FFprobe gives "0:1" for an unknown ratio; it counts as 1, as do other values not above zero.
// "4:3" gives about 1.333, which widens 1440 to 1920.
double aspect_ratio_of(const json::Value& stream) {
  const json::Value* m = member(stream, "sample_aspect_ratio");
  if (!m || !m->is_string()) return 1;
  const std::string& sar = m->get_ref<const std::string&>();
  const auto colon = sar.find(':');
  if (colon == std::string::npos) return 1;
  auto n = parse_float_text(std::string_view(sar).substr(0, colon));
  auto d = parse_float_text(std::string_view(sar).substr(colon + 1));
  if (!n || !d || !std::isfinite(*n) || !std::isfinite(*d) || *n <= 0 || *d <= 0) return 1;
  return *n / *d;
}

}  // namespace

DisplaySize display_size_from_ffprobe_stream(const json::Value& stream) {
  DisplaySize size{dimension(stream, "width"), dimension(stream, "height")};
  if (!size.width || !size.height) return size;
  // std::round takes halves away from zero.
  const double widened = std::round(static_cast<double>(*size.width) * aspect_ratio_of(stream));
  // A result outside 1 to 2^32 - 1 does not fit the field, so the coded width stays.
  if (std::isfinite(widened) && widened >= 1 && widened <= std::numeric_limits<std::uint32_t>::max())
    size.width = static_cast<std::uint32_t>(widened);
  // fmod keeps the sign of its first argument: -90 stays -90 and becomes 90 once 180 is added, 270
  // gives 90 and 180 gives 0. Quarter turns in both directions thus meet one test.
  double turn = std::fmod(rotation_of(stream), 180.0);
  if (turn < 0) turn += 180.0;
  // A quarter turn within a hundredth of a degree: encoders write 89.9999.
  if (std::fabs(turn - 90.0) < 0.01) std::swap(size.width, size.height);
  return size;
}

}  // namespace vexlo::media_probe
