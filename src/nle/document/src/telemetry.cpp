// Capture telemetry readers. Samples and clicks are strict: one bad element
// fails the whole telemetry. Segments and the canvas come from older and
// foreign recorders in many shapes, so what does not qualify is left out.
#include "vexlo/nle/document/telemetry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vexlo/nle/document/evaluated.h"
#include "document_fields.h"

namespace vexlo::nle {
namespace {

std::optional<double> whole_start_ms(const json::Node& node) {
  switch (node.kind) {
    case json::Kind::Unsigned:
      if (node.unsigned_value > 9007199254740991ULL) return std::nullopt;
      return static_cast<double>(node.unsigned_value);
    case json::Kind::Float: {
      const double v = node.float_value;
      // -0.0 is not below 0, so it passes this test and is dealt with by the return.
      if (!std::isfinite(v) || v < 0 || v > kMaxSegmentStartMs || std::trunc(v) != v) return std::nullopt;
      // -0.0 would sort before 0.0 yet compare equal to it; keep one zero.
      return v + 0.0;
    }
    default:
      return std::nullopt;  // negative integers and every other kind
  }
}

// Only integer literals below 2^32 count; 1920.0 does not.
std::optional<std::uint32_t> output_edge(const json::Node& segment, std::string_view key) {
  const json::Node* member = segment.find(key);
  if (member == nullptr || member->kind != json::Kind::Unsigned) return std::nullopt;
  // Without this bound the cast would wrap: 4294967296 would become an edge of 0.
  if (member->unsigned_value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(member->unsigned_value);
}

}  // namespace

Status read_json(const json::Node& node, TelemetryCursorSample& out) {
  json::RecordReader reader("TelemetryCursorSample");
  reader.required("timeMs", out.timeMs).required("x", out.x).required("y", out.y).required("visible", out.visible);
  return reader.read(node);
}

Status read_json(const json::Node& node, TelemetryClick& out) {
  json::RecordReader reader("TelemetryClick");
  reader.required("timeMs", out.timeMs).required("x", out.x).required("y", out.y).required("button", out.button);
  return reader.read(node);
}

Status read_json(const json::Node& node, TelemetryCaptureCanvas& out) {
  json::RecordReader reader("TelemetryCaptureCanvas");
  reader.required("width", out.width).required("height", out.height);
  return reader.read(node);
}

Status read_json(const json::Node& node, CaptureContentRect& out) {
  return json::read_record("CaptureContentRect", node, out, kCaptureContentRectFields);
}

// Everything in `out` is emptied before reading, so a reused object cannot keep samples, segments
// or a canvas from an earlier read. The two callbacks hold `out` by reference, which is sound
// because the reader is used up before this function returns.
Status read_json(const json::Node& node, TelemetryData& out) {
  out.cursorSamples = {};
  out.clicks = {};
  json::RecordReader reader("TelemetryData");
  out.captureSegments.clear();
  out.captureCanvas.reset();
  reader.defaulted("cursorSamples", out.cursorSamples)
      .defaulted("clicks", out.clicks)
      .field("captureSegments", json::Presence::Defaulted,
             [&out](const json::Node& value) {
               // The callback reports success whatever the value was: a captureSegments that is
               // not an array just leaves the list empty. The canvas callback does the same,
               // leaving no canvas.
               out.captureSegments = read_capture_segments(value);
               return Status{};
             })
      .field("captureCanvas", json::Presence::Defaulted, [&out](const json::Node& value) {
        out.captureCanvas = deserialize_telemetry_capture_canvas(value);
        return Status{};
      });
  return reader.read(node);
}

// Only startMs decides whether a segment is kept. Each edge is judged by itself, so {"startMs": 5,
// "outputLeft": -1} gives a segment at 5 with no left edge, and users of a segment must expect any
// of the four to be unset.
std::optional<TelemetryCaptureSegment> read_telemetry_capture_segment(const json::Node& element) {
  if (element.kind != json::Kind::Object) return std::nullopt;
  const json::Node* start = element.find("startMs");
  if (start == nullptr) return std::nullopt;
  const std::optional<double> start_ms = whole_start_ms(*start);
  if (!start_ms) return std::nullopt;
  TelemetryCaptureSegment segment;
  segment.startMs = *start_ms;
  segment.outputLeft = output_edge(element, "outputLeft");
  segment.outputTop = output_edge(element, "outputTop");
  segment.outputWidth = output_edge(element, "outputWidth");
  segment.outputHeight = output_edge(element, "outputHeight");
  return segment;
}

std::vector<TelemetryCaptureSegment> read_capture_segments(const json::Node& value) {
  std::vector<TelemetryCaptureSegment> segments;
  if (value.kind != json::Kind::Array) return segments;
  // The limit counts elements looked at, not segments kept. Malformed elements use up places, and
  // a good one past the limit is not reached.
  const std::size_t judged = std::min(value.items.size(), kCaptureSegmentLimit);
  segments.reserve(judged);
  for (std::size_t i = 0; i < judged; ++i) {
    if (auto segment = read_telemetry_capture_segment(value.items[i])) segments.push_back(std::move(*segment));
  }
  // The sort must be stable and come before the unique step, which compares neighbours only and
  // keeps the first of each run. Starts 20, 10 (A), 10 (B) become 10 (A), 10 (B), 20 and then 10
  // (A), 20. Callers get strictly rising starts.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const TelemetryCaptureSegment& a, const TelemetryCaptureSegment& b) {
                     return a.startMs < b.startMs;
                   });
  // Of segments sharing a start, the one listed first holds.
  segments.erase(std::unique(segments.begin(), segments.end(),
                             [](const TelemetryCaptureSegment& kept, const TelemetryCaptureSegment& next) {
                               return kept.startMs == next.startMs;
                             }),
                 segments.end());
  return segments;
}

// Same rules as the node overload, which does the work; the kind is tested first so that a value
// of another kind is not converted for nothing.
std::vector<TelemetryCaptureSegment> read_capture_segments(const json::Value& value) {
  if (!value.is_array()) return {};
  return read_capture_segments(json::node_from_value(value));
}

std::optional<TelemetryCaptureCanvas> deserialize_telemetry_capture_canvas(const json::Node& value) {
  if (value.kind != json::Kind::Object && value.kind != json::Kind::Array) return std::nullopt;
  // An array stands for the canvas only with exactly two elements; other lengths are turned away
  // before the record reader sees them.
  if (value.kind == json::Kind::Array && value.items.size() != 2) return std::nullopt;
  // The canvas is judged as a generic value: a key repeated in the text keeps
  // its last value here instead of failing the whole telemetry.
  TelemetryCaptureCanvas canvas;
  if (!read_json(json::node_from_value(json::value_from_node(value)), canvas).ok()) return std::nullopt;
  // A zero edge makes the canvas count as absent, so a canvas that is returned can be divided by.
  if (canvas.width == 0 || canvas.height == 0) return std::nullopt;
  return canvas;
}

std::optional<TelemetryCaptureCanvas> deserialize_telemetry_capture_canvas(const json::Value& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return deserialize_telemetry_capture_canvas(json::node_from_value(value));
}

Result<TelemetryData> parse_telemetry_data(std::string_view text) {
  return json::read_text<TelemetryData>(text);
}

// Uses the same field table as the rectangle's read_json, so a field added to the table is both
// read and written.
json::Value write_capture_content_rect(const CaptureContentRect& rect) {
  return json::record_value(rect, kCaptureContentRectFields);
}

}  // namespace vexlo::nle
