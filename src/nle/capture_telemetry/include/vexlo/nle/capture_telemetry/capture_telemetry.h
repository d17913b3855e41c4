#pragma once
// The capture telemetry an export needs beside the timeline: the cursor,
// clicks, capture segments and canvas of each recording the clips use, read
// from the recordings' telemetry files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle::capture_telemetry {

// A recording's telemetry file may be long but never this long; a file of
// exactly this size is still read.
inline constexpr std::uint64_t kCaptureTelemetryLimit = 134'217'728;
inline constexpr const char* kCaptureTelemetryTooLarge = "Capture telemetry exceeds the 128 MiB safety limit";

using CaptureTelemetryMap = std::map<std::string, TelemetryData>;

// The clip's asset's captureTelemetryAssetId, else the first effect's
// /parameters/telemetryAssetId that is text.
std::optional<std::string> clip_capture_telemetry_asset_id(const json::Value& document, const json::Value& clip);

// Every telemetry file the clips use, each read once. A missing file is
// passed over; an oversized or unreadable one fails the whole load.
Result<CaptureTelemetryMap> load_capture_telemetry(const json::Value& document);

// The typed document with its telemetry loaded from the files (whatever the
// value held under captureTelemetry is dropped).
Result<Document> document_from_value(const json::Value& document);

}  // namespace vexlo::nle::capture_telemetry
