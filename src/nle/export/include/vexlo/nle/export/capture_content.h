#pragma once
// Capture telemetry for the export: which telemetry a clip uses, loading the
// files the document's clips use, the content rectangle planning puts on a
// clip, and the split of recorded clips at their capture segments.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {

using CaptureTelemetryMap = std::map<std::string, TelemetryData>;

// The asset's `captureTelemetryAssetId`, else the first effect's
// "/parameters/telemetryAssetId" text.
std::optional<std::string> clip_capture_telemetry_id(const json::Value& document, const json::Value& clip);
// Every telemetry file the clips of `tracks` use, each read once. A file that
// cannot be examined is passed over; one over 128 MiB, unreadable or not
// parseable ends the load with its text.
Result<CaptureTelemetryMap> load_capture_telemetry(const json::Value& document);
// The typed document with its telemetry loaded from the files.
Result<Document> document_from_value(const json::Value& document);
// `_captureContent` of a clip, else the whole frame.
CaptureContentRect read_clip_capture_content(const json::Value& clip);
// The rectangle of the last segment begun at `source_us`, as fractions of
// the asset frame, when it lies inside the asset and the canvas matches.
CaptureContentRect capture_content_rect_at(const TelemetryData& telemetry, std::int64_t source_us,
                                           std::uint32_t width, std::uint32_t height);

// Cuts every video and overlay clip with loaded telemetry where a capture
// segment begins; each piece records its content rectangle and the clip's
// original start and length (keys that live only in the export document).
Result<json::Value> split_capture_content(const json::Value& document);

}  // namespace vexlo::nle
