#pragma once
// The reels project document ("reels.json"): its validation, its bounded
// encoding and the bounded reader every reels operation on an existing
// package starts from. Every refusal is one plain English text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::reels {


inline constexpr std::string_view kReelsFileName = "reels.json";
inline constexpr std::uint64_t kReelsByteLimit = 64ull * 1024 * 1024;
inline constexpr std::size_t kMaxMoments = 1000;
inline constexpr std::size_t kMaxTranscriptItems = 250000;

// 1 to 120 bytes of ASCII letters, digits, "-", ".", ":" and "_"; not
// "constructor", "__proto__" or "prototype".
bool is_reels_identifier(const json::Value& value);
// Text not blank once trimmed, at most 200 UTF-16 units as given.
bool is_reels_name(const json::Value& value);
// An RFC 3339 date-time with a zone offset.
bool is_reels_timestamp(std::string_view text);
// A JSON integer written without fraction or exponent, 0 .. 2^53 - 1.
bool is_safe_count(const json::Value& value);
// UTF-16 code units of a UTF-8 text (a malformed byte counts one).
std::size_t utf16_length(std::string_view text);

// Equal JSON values, members in any order; integers of either sign kind
// compare by value, and an integer never equals a fractional number.
bool same_reels_value(const json::Value& a, const json::Value& b);

Status validate_reels_project_document(const json::Value& project);
Status validate_timeline_document(const json::Value& document);

// Compact, keys ascending; "Reels project exceeds size limit" above 64 MiB.
Result<std::string> encode_reels_json(const json::Value& value);

// The package's reels.json read (64 MiB bound) and validated; none when the
// file cannot be found.
Result<std::optional<json::Value>> read_reels_project(const std::filesystem::path& package_path);

}  // namespace vexlo::nle::reels
