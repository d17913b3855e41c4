/*
 * Gives rule code access to JSON without a null test at each step. path walks down nested members,
 * and the readers below it accept its pointer even when null, answering with an empty result,
 * false or a fallback. as_text points into the value itself, so the document must outlive what it
 * returns.
 */
#pragma once
// Reading the document value the way every admission rule reads it: members
// by name (nothing on a non-object), unsigned integers only when written as
// non-negative integers, numbers of any form as doubles, flags only when
// they are that boolean.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle::export_render::jsonread {

using detail::member;

// Recurses at compile time, one key per level: path(v, "a", "b") looks up "b" in the member "a" of
// v. A null from one level is handed on to the next lookup.
template <class... Keys>
const json::Value* path(const json::Value* value, std::string_view first, Keys... rest) {
  const json::Value* next = member(value, first);
  if constexpr (sizeof...(rest) == 0) return next;
  else return path(next, rest...);
}

inline std::optional<std::uint64_t> as_unsigned(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Catches non-negative values held in signed form. -1 and 5.0 both give nullopt.
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

inline std::optional<double> as_number(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}
inline double number_or(const json::Value* value, double fallback) { return as_number(value).value_or(fallback); }

inline const std::string* as_text(const json::Value* value) {
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}
inline bool text_is(const json::Value* value, std::string_view text) {
  const std::string* s = as_text(value);
  return s != nullptr && *s == text;
}
inline std::string text_or(const json::Value* value, std::string_view fallback) {
  const std::string* s = as_text(value);
  return s != nullptr ? *s : std::string(fallback);
}

inline bool is_true(const json::Value* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }
inline bool is_false(const json::Value* value) { return value != nullptr && value->is_boolean() && !value->get<bool>(); }
inline bool missing_or_null(const json::Value* value) { return value == nullptr || value->is_null(); }

// The fallback is static so that the returned reference stays valid after the call, and callers
// can loop over it without a test.
inline const json::Value& array_or_empty(const json::Value* value) {
  static const json::Value empty = json::Value::array();
  return value != nullptr && value->is_array() ? *value : empty;
}

// The tolerance is absolute and inclusive, and NaN is never within it.
inline bool within(double x, double v) { return std::abs(x - v) <= 1e-9; }

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares before adding, because the subtraction cannot wrap while the sum could.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace vexlo::nle::export_render::jsonread
