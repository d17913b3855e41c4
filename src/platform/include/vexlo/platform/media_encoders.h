#pragma once
// Which FFmpeg video encoders this operating system can have at all,
// whatever the machine: an encoder built on another system's media
// interfaces is in no FFmpeg for this one, so trying it only costs a start of
// FFmpeg that fails on its first option. Hardware that may simply be absent
// (a graphics card's encoder) is not decided here: its trial tells.

#include <string_view>

namespace vexlo::platform {

// `encoder` is FFmpeg's name for it ("h264_nvenc", "libx264", ...).
bool platform_can_have_encoder(std::string_view encoder);

}  // namespace vexlo::platform
