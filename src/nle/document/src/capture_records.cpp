// Strict readers and the writers of the recorder's telemetry records.
#include "vexlo/nle/document/capture_records.h"

namespace vexlo::nle {

// The lookup goes through the same table as the reader and writers, so names accepted here stay in
// step with the record.
std::optional<std::size_t> capture_segment_field_from_str(std::string_view key) {
  return json::field_position<CaptureSegment>(kCaptureSegmentFields, key);
}

// One field table per record drives its reader and both of its writers, so a field added to the
// table reaches all of them together.
Status read_json(const json::Node& node, CursorSample& out) {
  return json::read_record("CursorSample", node, out, kCursorSampleFields);
}
Status read_json(const json::Node& node, ClickEvent& out) {
  return json::read_record("ClickEvent", node, out, kClickEventFields);
}
Status read_json(const json::Node& node, CaptureSegment& out) {
  return json::read_record("CaptureSegment", node, out, kCaptureSegmentFields);
}

void write_json(const CursorSample& r, json::Writer& w) { json::write_record(r, w, kCursorSampleFields); }
void write_json(const ClickEvent& r, json::Writer& w) { json::write_record(r, w, kClickEventFields); }
void write_json(const CaptureSegment& r, json::Writer& w) { json::write_record(r, w, kCaptureSegmentFields); }

// Builds a value tree, where write_json above sends the record to a writer. Sharing the table
// keeps the two forms alike.
json::Value to_json_value(const CursorSample& r) { return json::record_value(r, kCursorSampleFields); }
json::Value to_json_value(const ClickEvent& r) { return json::record_value(r, kClickEventFields); }
json::Value to_json_value(const CaptureSegment& r) { return json::record_value(r, kCaptureSegmentFields); }

}  // namespace vexlo::nle
