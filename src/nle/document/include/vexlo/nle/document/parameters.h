#pragma once
// Lenient reading of effect parameters. A parameter map comes from the page
// and may hold anything; every reader gives its default for a value of the
// wrong kind, so no parameter problem ever fails an evaluation.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// The number under key when it is a JSON number with a finite value.
std::optional<double> finite_parameter(const ParameterMap& parameters, std::string_view key);
// A finite number raised to min, then lowered to max; else the default.
double number_parameter(const ParameterMap& parameters, std::string_view key, double default_value, double min,
                        double max);
// A JSON boolean, else the default.
bool bool_parameter(const ParameterMap& parameters, std::string_view key, bool default_value);
// A JSON string, else the default.
std::string string_parameter(const ParameterMap& parameters, std::string_view key, std::string_view default_value);
// True when the key holds exactly the JSON boolean `value`.
bool parameter_is_bool(const ParameterMap& parameters, std::string_view key, bool value);
// The value under key, or nullptr.
const json::Value* find_parameter(const ParameterMap& parameters, std::string_view key);

// "#" and six hexadecimal digits, either case.
bool is_hex_color(std::string_view text);
// The value under key when it is such a colour string (kept as written), else
// the default.
std::string color_parameter(const ParameterMap& parameters, std::string_view key, std::string_view default_value);

}  // namespace vexlo::nle
