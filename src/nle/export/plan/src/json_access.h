#pragma once
// Lookups in the document value that never throw and never insert: a missing
// key or a value of another JSON type is simply absent.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle::export_plan::plan_detail {

using detail::member;

inline const std::string* text(const json::Value* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}
inline const std::string* text_member(const json::Value& v, std::string_view key) { return text(member(v, key)); }

inline bool text_is(const json::Value* v, std::string_view expected) {
  const std::string* t = text(v);
  return t != nullptr && *t == expected;
}

// A non-negative JSON integer.
inline std::optional<std::uint64_t> unsigned_value(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}
inline std::uint64_t unsigned_or(const json::Value* v, std::uint64_t fallback) {
  return unsigned_value(v).value_or(fallback);
}

// Any JSON number read as a double; not finite counts as absent.
inline std::optional<double> finite_number(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

inline bool is_false(const json::Value* v) { return v != nullptr && v->is_boolean() && !v->get<bool>(); }
inline bool is_true(const json::Value* v) { return v != nullptr && v->is_boolean() && v->get<bool>(); }
inline std::optional<bool> boolean(const json::Value* v) {
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// Anything but the boolean false in `enabled` keeps an effect.
inline bool enabled(const json::Value& effect) { return !is_false(member(effect, "enabled")); }

inline const json::Value* array_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

}  // namespace vexlo::nle::export_plan::plan_detail
