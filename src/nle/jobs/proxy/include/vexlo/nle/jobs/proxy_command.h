#pragma once
// The FFmpeg command line of a proxy encode: an H.264 MP4 scaled to a height
// limit, or a lossless VP9 WebM that keeps an alpha channel. Which form,
// which limit and where the output goes is the proxy job's choice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::media_jobs {

// The software H.264 encoder this system's FFmpeg offers for proxies.
inline constexpr std::string_view kProxyH264Encoder = "libx264";
inline constexpr std::uint32_t kProxyFrameRateCap = 60;

// The options of one H.264 encoder besides the bit rates: Media
// Foundation's VBR for display content, OpenH264's timestamp control without
// skipped frames; libx264 rates by the bit rates alone (OpenH264's options
// would make it refuse the command line) at its ultrafast preset. A proxy is
// a light copy made while the person edits, at a bit rate generous for its
// size: at that rate the slower presets' searches buy no PSNR (veryfast
// measured within a tenth of a decibel of ultrafast on noisy 1080p, for
// nearly half as much processor time again), and ultrafast's pictures
// decode faster as well.
// The lossless VP9 form is the same file at libvpx's realtime speed: lossless
// pictures do not depend on the search, only the size does (about 1% more).
std::vector<std::string> proxy_encoder_args(std::string_view encoder);

struct ProxyEncodeCommand {
  runtime::MediaCommand command;
  // The held input's reader, to become the child's standard input; invalid
  // for a plain path.
  fs::UniqueFd stdin_fd;
};

// `encoder` set: the H.264 form; none: the VP9 form (height limit and frame
// rate cap unused). The encoder runs at normal priority. Fails only when the
// input cannot be added (the held input's reader cannot be made), with that
// error as it is.
Result<ProxyEncodeCommand> build_proxy_encode_command(const media::MediaInputRef& input,
                                                      std::optional<std::string_view> encoder,
                                                      std::uint32_t height_limit, const std::string& output,
                                                      std::optional<std::uint32_t> frame_rate_cap);

// 60 for a known source rate above 60.01 and at most 240 frames per second;
// none otherwise (a faster source or an unknown rate is not capped).
std::optional<std::uint32_t> proxy_frame_rate_cap(const std::optional<FrameRate>& rate);

}  // namespace vexlo::nle::media_jobs
