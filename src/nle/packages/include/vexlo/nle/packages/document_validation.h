#pragma once
// The one gate every editor document passes before the back end relies on
// it. Works on the JSON form, changes nothing, and answers with the first
// rule broken, in a fixed walk order (document, assets, sequences with their
// tracks and clips, then tracks no sequence owns).

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::packages {

inline constexpr const char* kInvalidDocumentCode = "NLE_DOCUMENT_INVALID";
inline constexpr std::size_t kDocumentIdMaxBytes = 120;

// 1 to 120 bytes of ASCII letters, digits, "-", ".", ":" and "_".
bool is_valid_document_id(std::string_view id);
// A JSON integer 0..2^64-1 written without fraction or exponent.
bool is_document_integer(const json::Value& value);
// Its value, or none for anything else.
std::optional<std::uint64_t> as_document_integer(const json::Value& value);

Status validate_nle_document(const json::Value& document);

// A clip's transitions (1 us up to the clip's length) and the times of its
// effects' keyframes (below 2^53), checked after the clip's own timing.
Status check_clip_transitions_and_keyframes(const json::Value& clip, std::string_view clip_id,
                                           std::uint64_t duration_us);

}  // namespace vexlo::nle::packages
