#pragma once
// The field tables of the document's records that are both read (from the
// document or a plan) and written (into a frame reply or a plan's clip): one
// list of members for the reader and the writer.

#include "vexlo/core/json_fields.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {

inline constexpr auto kCropFields = [](auto& r, auto&& field) {
  field("top", r.top, json::Absent::Fails);
  field("right", r.right, json::Absent::Fails);
  field("bottom", r.bottom, json::Absent::Fails);
  field("left", r.left, json::Absent::Fails);
};

inline constexpr auto kCaptureContentRectFields = [](auto& r, auto&& field) {
  field("left", r.left, json::Absent::Fails);
  field("top", r.top, json::Absent::Fails);
  field("width", r.width, json::Absent::Fails);
  field("height", r.height, json::Absent::Fails);
};

}  // namespace vexlo::nle
