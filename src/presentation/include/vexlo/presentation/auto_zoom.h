#pragma once
// Automatic zoom segments of a presentation: stretches of the recording that
// zoom in where the user clicked. Clicks close together share one segment,
// centred on the click the cursor's movement after it ranks highest. Pure:
// no I/O, no shared state.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/nle/document/capture_records.h"

namespace vexlo::presentation {

using nle::ClickEvent;
using nle::CursorSample;

// Also the element of the edit settings' `zoomRegions` ("auto" or "manual").
struct AutoZoomSegment {
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  float centerX = 0;
  float centerY = 0;
  float scale = 0;
  std::string mode = "auto";
  bool operator==(const AutoZoomSegment&) const = default;
};

inline constexpr auto kAutoZoomSegmentFields = [](auto& r, auto&& field) {
  field("startMs", r.startMs, json::Absent::Fails);
  field("endMs", r.endMs, json::Absent::Fails);
  field("centerX", r.centerX, json::Absent::Fails);
  field("centerY", r.centerY, json::Absent::Fails);
  field("scale", r.scale, json::Absent::Fails);
  field("mode", r.mode);
};

Status read_json(const json::Node& node, AutoZoomSegment& out);
void write_json(const AutoZoomSegment& r, json::Writer& w);
json::Value to_json_value(const AutoZoomSegment& r);

// Clicks at most this far apart (ms) share a segment.
inline constexpr std::uint64_t kClickGroupGapMs = 2500;
// A segment opens this long before its first click and closes this long
// after its last; a click closer than this to the end is left out.
inline constexpr std::uint64_t kZoomLeadMs = 500;
inline constexpr float kAutoZoomScale = 1.5f;

std::vector<AutoZoomSegment> build_auto_zoom_segments(std::span<const ClickEvent> clicks,
                                                      std::span<const CursorSample> cursorSamples,
                                                      std::uint64_t durationMs);

// How well the cursor's movement in the two seconds after `click` marks it
// as the place to zoom: only the order of the scores matters.
std::uint16_t click_focus_score(const ClickEvent& click, std::span<const CursorSample> cursorSamples);

}  // namespace vexlo::presentation
