#pragma once
// Capture telemetry of a recording: cursor samples, clicks, the stretches of
// captured area and the capture canvas. Read either from the document's
// `captureTelemetry` collection (a JSON value) or straight from the bytes of a
// telemetry file; both paths share one reader. Samples and clicks are strict;
// segments and the canvas are lenient and never fail.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

// Callers refuse telemetry files above this size before parsing them.
inline constexpr std::size_t kTelemetryFileLimitBytes = 134217728;
// Only this many `captureSegments` elements are ever looked at.
inline constexpr std::size_t kCaptureSegmentLimit = 10000;
// Largest whole millisecond a segment start may hold (2^53 - 1, exact in f64).
inline constexpr double kMaxSegmentStartMs = 9007199254740991.0;

struct TelemetryCursorSample {
  double timeMs = 0;
  double x = 0;
  double y = 0;
  bool visible = false;
};

struct TelemetryClick {
  double timeMs = 0;
  double x = 0;
  double y = 0;
  std::string button;  // as the recording side names it
};

struct TelemetryCaptureCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TelemetryCaptureSegment {
  double startMs = 0;  // whole value, 0 to 2^53 - 1
  std::optional<std::uint32_t> outputLeft;
  std::optional<std::uint32_t> outputTop;
  std::optional<std::uint32_t> outputWidth;
  std::optional<std::uint32_t> outputHeight;
};

// After reading: at most 10000 segments, sorted by startMs with no repeats; a
// canvas, when present, has non-zero width and height; samples and clicks in
// their array order.
struct TelemetryData {
  std::vector<TelemetryCursorSample> cursorSamples;
  std::vector<TelemetryClick> clicks;
  std::vector<TelemetryCaptureSegment> captureSegments;
  std::optional<TelemetryCaptureCanvas> captureCanvas;
};

// Fractions of a frame; the whole frame is {0, 0, 1, 1}.
struct CaptureContentRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

Status read_json(const json::Node& node, TelemetryCursorSample& out);
Status read_json(const json::Node& node, TelemetryClick& out);
Status read_json(const json::Node& node, TelemetryCaptureCanvas& out);
Status read_json(const json::Node& node, TelemetryData& out);
Status read_json(const json::Node& node, CaptureContentRect& out);

// One element of `captureSegments`: a segment, or nothing when the element does
// not qualify.
std::optional<TelemetryCaptureSegment> read_telemetry_capture_segment(const json::Node& element);
// The lenient `captureSegments` reader: any value, never fails.
std::vector<TelemetryCaptureSegment> read_capture_segments(const json::Node& value);
std::vector<TelemetryCaptureSegment> read_capture_segments(const json::Value& value);
// The lenient `captureCanvas` reader: any value, never fails.
std::optional<TelemetryCaptureCanvas> deserialize_telemetry_capture_canvas(const json::Node& value);
std::optional<TelemetryCaptureCanvas> deserialize_telemetry_capture_canvas(const json::Value& value);

// The bytes of a telemetry file. A key given twice in one object fails with
// "duplicate field `<key>`"; text failures carry their line and column.
Result<TelemetryData> parse_telemetry_data(std::string_view text);

// Members in byte order (height, left, top, width); a value that is not finite
// is written as null.
json::Value write_capture_content_rect(const CaptureContentRect& rect);

}  // namespace vexlo::nle
