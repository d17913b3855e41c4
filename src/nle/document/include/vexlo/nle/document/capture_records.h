#pragma once
// The telemetry a presentation recording keeps beside its video, as the
// recorder produces it and a presentation project stores it: cursor samples,
// clicks and the stretches of captured area. These readers are strict (every
// key once, exact integer widths, any order, or the positional array form);
// the editor's lenient view of the same arrays is in telemetry.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>

#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"

namespace vexlo::nle {

// Media time in milliseconds; positions are fractions 0..1 of the output frame.
struct CursorSample {
  std::uint64_t timeMs = 0;
  float x = 0;
  float y = 0;
  bool visible = false;
  bool operator==(const CursorSample&) const = default;
};

struct ClickEvent {
  std::uint64_t timeMs = 0;
  float x = 0;
  float y = 0;
  std::string button;  // the recorder writes "left"
  bool operator==(const ClickEvent&) const = default;
};

// One canvas from `startMs` until the next segment's start: the desktop
// rectangle recorded and where its picture lies in the output frame.
struct CaptureSegment {
  std::uint64_t startMs = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t outputLeft = 0;
  std::uint32_t outputTop = 0;
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  bool operator==(const CaptureSegment&) const = default;
};

inline constexpr auto kCursorSampleFields = [](auto& r, auto&& field) {
  field("timeMs", r.timeMs, json::Absent::Fails);
  field("x", r.x, json::Absent::Fails);
  field("y", r.y, json::Absent::Fails);
  field("visible", r.visible, json::Absent::Fails);
};

inline constexpr auto kClickEventFields = [](auto& r, auto&& field) {
  field("timeMs", r.timeMs, json::Absent::Fails);
  field("x", r.x, json::Absent::Fails);
  field("y", r.y, json::Absent::Fails);
  field("button", r.button, json::Absent::Fails);
};

inline constexpr auto kCaptureSegmentFields = [](auto& r, auto&& field) {
  field("startMs", r.startMs, json::Absent::Fails);
  field("x", r.x, json::Absent::Fails);
  field("y", r.y, json::Absent::Fails);
  field("width", r.width, json::Absent::Fails);
  field("height", r.height, json::Absent::Fails);
  field("outputLeft", r.outputLeft, json::Absent::Fails);
  field("outputTop", r.outputTop, json::Absent::Fails);
  field("outputWidth", r.outputWidth, json::Absent::Fails);
  field("outputHeight", r.outputHeight, json::Absent::Fails);
};

// The position of `key` in the capture segment's key list, byte for byte.
std::optional<std::size_t> capture_segment_field_from_str(std::string_view key);

Status read_json(const json::Node& node, CursorSample& out);
Status read_json(const json::Node& node, ClickEvent& out);
Status read_json(const json::Node& node, CaptureSegment& out);

// Keys in the order of the records above; compact or pretty by the writer.
void write_json(const CursorSample& r, json::Writer& w);
void write_json(const ClickEvent& r, json::Writer& w);
void write_json(const CaptureSegment& r, json::Writer& w);

// The value form (members by key, floats widened exactly to 64 bits).
json::Value to_json_value(const CursorSample& r);
json::Value to_json_value(const ClickEvent& r);
json::Value to_json_value(const CaptureSegment& r);

}  // namespace vexlo::nle
