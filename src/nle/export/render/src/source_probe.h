#pragma once
// The codec of a source file's first video stream, for documents that do not
// name it: read from the container's headers, nothing is decoded.

#include <optional>
#include <string>

namespace vexlo::nle::export_render {

// "h264", "vp9", "prores" or FFmpeg's own short name of another codec
// ("hevc"); none when the file cannot be opened or holds no video stream.
std::optional<std::string> probe_video_codec(const std::string& path);

}  // namespace vexlo::nle::export_render
