/*
 * Reads typed values out of a caption style's JSON, giving nothing or a fallback when a member is
 * absent or of the wrong type.
 */
#include "vexlo/nle/captions/style_values.h"

#include "vexlo/nle/document/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vexlo::nle::captions::style_values {

std::optional<double> number(const json::Value& style, std::string_view key) {
  const json::Value* v = member(style, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<bool> boolean(const json::Value& style, std::string_view key) {
  const json::Value* v = member(style, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// Points into the style itself, so the result is good only while that style is alive and
// unchanged.
const std::string* text(const json::Value& style, std::string_view key) {
  const json::Value* v = member(style, key);
  if (v == nullptr || !v->is_string()) return nullptr;
  return &v->get_ref<const std::string&>();
}

bool is_colour(std::string_view s) { return is_hex_color(s); }

std::string colour(const json::Value& style, std::string_view key, std::string_view fallback) {
  const std::string* s = text(style, key);
  return s != nullptr && is_colour(*s) ? *s : std::string(fallback);
}

std::int64_t saturating_round(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // As a double this literal is 2^63, one past INT64_MAX, so the test also stops values whose cast
  // would overflow. Halves round away from zero: 2.5 gives 3.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

}  // namespace vexlo::nle::captions::style_values
