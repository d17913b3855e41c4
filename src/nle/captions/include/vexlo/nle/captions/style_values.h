#pragma once
// Lenient readers of caption style keys: a value of another JSON type, or a
// number that is not finite, counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle::captions::style_values {

using detail::member;
inline bool has(const json::Value& style, std::string_view key) { return member(style, key) != nullptr; }
std::optional<double> number(const json::Value& style, std::string_view key);
std::optional<bool> boolean(const json::Value& style, std::string_view key);
const std::string* text(const json::Value& style, std::string_view key);
// "#" and six hexadecimal digits of either case.
bool is_colour(std::string_view text);
// The colour as written when valid, else the fallback.
std::string colour(const json::Value& style, std::string_view key, std::string_view fallback);
// Half away from zero (std::round) saturated into the signed 64-bit range; NaN gives 0.
std::int64_t saturating_round(double value);

}  // namespace vexlo::nle::captions::style_values
