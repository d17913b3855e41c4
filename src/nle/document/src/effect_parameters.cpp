/*
 * Turns the value written for an effect parameter into one its spec allows. The number_value,
 * flag_value and text_value functions hold the rules: a missing value or one of the wrong JSON
 * type gives the spec's default. The ParameterMap and json::Value overloads differ only in how
 * they find the value by spec.name before handing it on. given_number alone reports absence to its
 * caller instead of filling in a default.
 */
#include "vexlo/nle/document/effect_parameters.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {

double number_value(const json::Value* value, const ParameterSpec& spec) {
  if (value == nullptr || !value->is_number()) return spec.number;
  const double number = value->get<double>();
  // Tested before the clamp: NaN compares false with both limits and would pass through std::max
  // and std::min, and an infinity would become a limit instead of the default.
  if (!std::isfinite(number)) return spec.number;
  return std::min(std::max(number, spec.min), spec.max);
}

bool flag_value(const json::Value* value, const ParameterSpec& spec) {
  return value != nullptr && value->is_boolean() ? value->get<bool>() : spec.flag;
}

std::string text_value(const json::Value* value, const ParameterSpec& spec) {
  if (spec.type == ParameterType::Copied) return std::string();
  if (value == nullptr || !value->is_string()) return std::string(spec.text);
  const std::string& written = value->get_ref<const std::string&>();
  switch (spec.type) {
    case ParameterType::Colour:
      return is_hex_color(written) ? written : std::string(spec.text);
    case ParameterType::Choice:
      // The empty test matters: without it a written "" would match a spec that has no alias.
      if (!spec.alias.empty() && written == spec.alias) return std::string(spec.alias_of);
      return std::find(spec.choices.begin(), spec.choices.end(), written) != spec.choices.end()
                 ? written
                 : std::string(spec.text);
    default:
      return written;
  }
}

double number_parameter(const ParameterMap& parameters, const ParameterSpec& spec) {
  return number_value(find_parameter(parameters, spec.name), spec);
}
std::optional<double> given_number(const ParameterMap& parameters, const ParameterSpec& spec) {
  // Clamped like number_value, but nullopt lets the caller tell "not written" from "written as the
  // default".
  const std::optional<double> given = finite_parameter(parameters, spec.name);
  if (!given) return std::nullopt;
  return std::min(std::max(*given, spec.min), spec.max);
}
bool bool_parameter(const ParameterMap& parameters, const ParameterSpec& spec) {
  return flag_value(find_parameter(parameters, spec.name), spec);
}
std::string string_parameter(const ParameterMap& parameters, const ParameterSpec& spec) {
  return text_value(find_parameter(parameters, spec.name), spec);
}

double number_parameter(const json::Value* parameters, const ParameterSpec& spec) {
  return number_value(detail::member(parameters, spec.name), spec);
}
bool bool_parameter(const json::Value* parameters, const ParameterSpec& spec) {
  return flag_value(detail::member(parameters, spec.name), spec);
}
std::string string_parameter(const json::Value* parameters, const ParameterSpec& spec) {
  return text_value(detail::member(parameters, spec.name), spec);
}

}  // namespace vexlo::nle
