#pragma once
// The two line groups of the subtitle file that this library samples or
// selects itself: text overlays and the cursor and click drawings.

#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/subtitles/ass_writer.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::burned_subtitles::telemetry_lines {

using vexlo::nle::subtitles::AssWriter;

Status write_text_overlays(AssWriter& writer, const Document& document, const Sequence& sequence,
                          const LibraryFontFamilies& library_fonts = {});
Status write_cursor_lines(AssWriter& writer, const json::Value& document_value, const Document& document,
                          std::string_view sequence_id, const Sequence& sequence);

}  // namespace vexlo::nle::burned_subtitles::telemetry_lines
