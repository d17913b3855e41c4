#pragma once
// The caption events of the export's subtitle file: every caption clip of
// a sequence, its caption document read under the document limits, each
// cue mapped to the timeline, fitted into lines, timed word by word, cut
// into segments and animation steps, and written as Dialogue lines on
// layers 3 to 5.

#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/subtitles/ass_writer.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::captions {

using vexlo::nle::subtitles::AssWriter;

inline constexpr const char* kCaptionTooLarge = "Caption asset exceeds the 32 MiB safety limit";
inline constexpr const char* kCaptionNoPath = "Caption asset has no path";

// Appends the caption lines of the sequence; lines written before a failure
// stay in the writer. Failure texts: "Caption sequence does not exist",
// "Caption asset has no path", "Read caption asset: <system text>", "Caption
// asset exceeds the 32 MiB safety limit", "Parse caption asset: <reader
// text>", "Write caption overlay: <system text>".
Status write_caption_events(AssWriter& writer, const json::Value& document_value, const Document& document,
                            std::string_view sequence_id);

// The text at /assets/<id>/location/path of the document value, when it is
// a string.
const std::string* asset_location_path(const json::Value& document_value, std::string_view asset_id);

}  // namespace vexlo::nle::captions
