#pragma once
// The desktop clipboard: an image or a text offered to other programs.
//
// On Linux the clipboard belongs to the toolkit's main loop (GTK), which
// answers other programs' requests for as long as the program runs. Calls
// may come from any thread: they are carried out on the main loop and wait
// for it, up to a bound, so a blocked main loop fails a copy instead of
// hanging its caller.

#include <cstdint>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// 8-bit RGBA rows, top to bottom; offered as image/png and the toolkit's
// other image types.
Status set_clipboard_image(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
Status set_clipboard_text(std::string_view utf8);

}  // namespace vexlo::platform
