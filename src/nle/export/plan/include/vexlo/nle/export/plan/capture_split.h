#pragma once
// The capture content split: every video and overlay clip whose recording
// telemetry is loaded is cut where a capture segment begins; each piece
// records the part of its source frame that holds the captured content and
// the clip's original start and length (keys that live only in the export
// document, never saved).

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

Result<json::Value> split_capture_content(const json::Value& document);

}  // namespace vexlo::nle::export_plan
