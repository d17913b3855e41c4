#pragma once
// Whether a QuickTime or MP4 source's video track carries a clean-aperture
// box ('clap') in its sample description. FFmpeg 5.1 skips that box when it
// demuxes, so the stream shows no trace of it; the box is looked up in the
// file itself. A file whose boxes cannot be read counts as carrying none.

#include <cstdint>
#include <string>

namespace vexlo::nle::export_render {

// `track_id` is the track's own id (the demuxer's stream id).
bool source_has_clean_aperture(const std::string& path, std::uint32_t track_id);

}  // namespace vexlo::nle::export_render
