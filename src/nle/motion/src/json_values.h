#pragma once
// Reading manifest and request values: members of objects, and the
// non-negative integers that a manifest writes (a value parsed from text
// keeps non-negative integers unsigned; one built in code may hold them
// signed, and both count).
#include <cstdint>
#include <optional>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle::motion {

using detail::member;

inline std::optional<std::uint64_t> non_negative_integer(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace vexlo::nle::motion
