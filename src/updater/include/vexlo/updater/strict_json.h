#pragma once
// How every updater record is read: one whole buffer holding exactly one JSON
// value, no byte-order mark, nothing but whitespace after it, arrays and
// objects nested at most 127 deep (a budget of 128 units, one spent per open
// bracket, the last one never). Members are matched exactly; unknown,
// repeated and missing members, and numbers of the wrong kind, fail the read.

#include <filesystem>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::updater {

inline constexpr std::size_t kRecordNestingBudget = 128;

inline json::ParseOptions record_parse_options() {
  json::ParseOptions options;
  // The budget's last unit is never spent: an opening bracket met with one
  // unit left fails, so 127 containers nest and the 128th is refused.
  options.max_depth = kRecordNestingBudget - 1;
  options.allow_bom = false;
  return options;
}

// True when the text holds the number -0 outside of strings. The JSON layer
// reads it as the integer 0, but every number in an updater record is an
// unsigned integer and -0 is not one.
bool has_minus_zero(std::string_view text);

// A path member: a JSON string taken as it stands, with no normalisation;
// whoever uses the path decides whether it is acceptable.
Status read_path(const json::Node& n, std::filesystem::path& out);
// Its text as it stands; the record's writer has checked it is UTF-8.
void write_path(const std::filesystem::path& path, json::Writer& w);

template <class R>
Result<R> read_record(std::string_view bytes) {
  auto record = json::read_text<R>(bytes, record_parse_options());
  if (record.ok() && has_minus_zero(bytes))
    return make_error(json::kJsonErrorCode, "invalid type: floating point `-0`, expected an unsigned integer");
  return record;
}

}  // namespace vexlo::updater
