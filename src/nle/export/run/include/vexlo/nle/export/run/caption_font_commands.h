#pragma once
// nle_caption_font: a face of one of the program's font families as bytes
// for the editor page, which paints captions in the font the export's
// subtitles name, from the same file.

#include "vexlo/commands/table.h"

namespace vexlo::nle::export_run {

// The largest font file handed to the page.
inline constexpr std::uint64_t kCaptionFontLimit = 10u << 20;

void register_nle_caption_font_commands(commands::CommandTable& table);

}  // namespace vexlo::nle::export_run
