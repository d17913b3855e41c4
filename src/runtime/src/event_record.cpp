#include "vexlo/runtime/event_log.h"

#include "vexlo/core/json.h"

namespace vexlo::runtime {
namespace {

// Compact JSON with the keys in ascending byte order at every level (the
// value type keeps them sorted); text that is not valid UTF-8 comes out with
// replacement characters rather than failing the record.
std::string to_compact_json(const nlohmann::json& value) { return json::to_compact(value); }

}  // namespace

std::string serialize_event_record(const EventRecordFields& fields, nlohmann::json data) {
  nlohmann::json record = nlohmann::json::object();
  record["component"] = std::string(fields.component);
  record["elapsedMs"] = fields.elapsed_ms;
  record["event"] = std::string(fields.event);
  record["processId"] = fields.process_id;
  record["thread"] = fields.thread ? nlohmann::json(*fields.thread) : nlohmann::json(nullptr);
  record["threadId"] = "ThreadId(" + std::to_string(fields.thread_serial) + ")";
  record["timeUtc"] = fields.time_utc;
  record["data"] = std::move(data);
  std::string line = to_compact_json(record);
  if (line.size() > kEventRecordLimit) {
    const std::size_t original = line.size();
    record["data"] = nlohmann::json{{"omitted", "record exceeds size limit"}, {"originalBytes", original}};
    line = to_compact_json(record);
  }
  line.push_back('\n');
  return line;
}

std::optional<std::string> native_stderr_message(std::string_view line) {
  // The progress keys the encoder children print many times a second.
  if (line.starts_with("out_time_us=") || line.starts_with("frame=")) return std::nullopt;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (starts_char && chars++ == kNativeStderrMessageChars) return std::string(line.substr(0, i));
  }
  return std::string(line);
}

}  // namespace vexlo::runtime
