/*
 * Hands the codec lookup straight to the platform layer and returns its answer unchanged.
 */
#include "source_probe.h"

#include "vexlo/platform/video_decode.h"

namespace vexlo::nle::export_render {

std::optional<std::string> probe_video_codec(const std::string& path) { return platform::probe_video_codec_name(path); }

}  // namespace vexlo::nle::export_render
