#pragma once
// One value of a document read leniently, once its member is found: a value
// of another JSON type is simply absent. The export's routes read parameter
// values and keyframe values through these; members are found by the
// lenient records, never by the routes themselves.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle::lenient {

inline const std::string* text(const json::Value* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

inline bool text_is(const json::Value* v, std::string_view expected) {
  const std::string* t = text(v);
  return t != nullptr && *t == expected;
}

// Any JSON number read as a double; not finite counts as absent.
inline std::optional<double> finite_number(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A non-negative JSON integer.
inline std::optional<std::uint64_t> whole_number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace vexlo::nle::lenient
