// The encoders no FFmpeg on Linux has: Media Foundation's (h264_mf and its
// kin, "_mf") is a Windows interface. NVENC, Quick Sync and AMF have Linux
// drivers and stay, for their trials to answer on the machine at hand.
#include "vexlo/platform/media_encoders.h"

namespace vexlo::platform {

bool platform_can_have_encoder(std::string_view encoder) { return !encoder.ends_with("_mf"); }

}  // namespace vexlo::platform
