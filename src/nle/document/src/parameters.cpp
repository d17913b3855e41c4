/*
 * Typed reads from an effect's parameter map, whose values are loose JSON. Every reader goes
 * through find_parameter, and an absent key is treated the same as a value of the wrong type: it
 * yields the default, an empty optional or false. Nothing is converted between types, so the
 * string "5" is not a number here.
 */
#include "vexlo/nle/document/parameters.h"

#include <algorithm>
#include <cmath>

namespace vexlo::nle {

// The pointer refers into the map and lasts only as long as that entry does.
const json::Value* find_parameter(const ParameterMap& parameters, std::string_view key) {
  const auto it = parameters.find(std::string(key));
  return it == parameters.end() ? nullptr : &it->second;
}

std::optional<double> finite_parameter(const ParameterMap& parameters, std::string_view key) {
  const json::Value* value = find_parameter(parameters, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Only a stored number is clamped; the default is returned as given, even outside the range. With
// a range of 0 to 1, a stored 1.7 gives 1.
double number_parameter(const ParameterMap& parameters, std::string_view key, double default_value, double min,
                        double max) {
  const std::optional<double> number = finite_parameter(parameters, key);
  if (!number) return default_value;
  return std::min(std::max(*number, min), max);
}

bool bool_parameter(const ParameterMap& parameters, std::string_view key, bool default_value) {
  const json::Value* value = find_parameter(parameters, key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : default_value;
}

// An absent or non-boolean value matches neither true nor false, so this is not the negation of
// the opposite test.
bool parameter_is_bool(const ParameterMap& parameters, std::string_view key, bool expected) {
  const json::Value* value = find_parameter(parameters, key);
  return value != nullptr && value->is_boolean() && value->get<bool>() == expected;
}

std::string string_parameter(const ParameterMap& parameters, std::string_view key, std::string_view default_value) {
  const json::Value* value = find_parameter(parameters, key);
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  return std::string(default_value);
}

// Accepts exactly # and six hex digits in either case: "#1a2B3c" passes, while the short "#fff"
// and an eight-digit form with alpha do not.
bool is_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string color_parameter(const ParameterMap& parameters, std::string_view key, std::string_view default_value) {
  const json::Value* value = find_parameter(parameters, key);
  if (value != nullptr && value->is_string() && is_hex_color(value->get_ref<const std::string&>())) {
    return value->get<std::string>();
  }
  return std::string(default_value);
}

}  // namespace vexlo::nle
