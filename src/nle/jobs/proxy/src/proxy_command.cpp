/*
 * Builds the FFmpeg argument list for a proxy. Global options and the input come first, then the
 * options of either the H.264 or the VP9 form, and the output path last, because FFmpeg applies
 * options to the file that follows them. The encoder's own options are kept in one function so
 * that a trial encode can use the same ones.
 */
#include "vexlo/nle/jobs/proxy_command.h"

#include "vexlo/media_probe/media_tools.h"

namespace vexlo::nle::media_jobs {

using vexlo::media_probe::build_media_tool_command;
using vexlo::media_probe::kFfmpeg;

std::vector<std::string> proxy_encoder_args(std::string_view encoder) {
  if (encoder == "h264_mf") return {"-rate_control", "pc_vbr", "-scenario", "display_remoting"};
  if (encoder == "libopenh264") return {"-rc_mode", "timestamp", "-allow_skip_frames", "0"};
  if (encoder == kProxyH264Encoder) return {"-preset", "ultrafast"};
  return {};
}

Result<ProxyEncodeCommand> build_proxy_encode_command(const media::MediaInputRef& input,
                                                      std::optional<std::string_view> encoder,
                                                      std::uint32_t height_limit, const std::string& output,
                                                      std::optional<std::uint32_t> frame_rate_cap) {
  VX_ASSIGN_OR_RETURN(auto command, build_media_tool_command(kFfmpeg));
  ProxyEncodeCommand out{std::move(command), {}};
  out.command.below_normal_priority = false;
  auto& args = out.command.arguments;
  // Progress goes to standard error (pipe 2), so one pipe carries both the progress and the error
  // messages.
  args = {"-y", "-progress", "pipe:2", "-nostats", "-threads", "4", "-filter_threads", "2"};
  VX_TRY(media::append_ffmpeg_input_args(input, args, out.stdin_fd));
  // In the scale filter, -2 derives an even width from the aspect ratio, which yuv420p needs;
  // setpts makes the timestamps begin at zero.
  if (encoder) {
    // The backslash keeps the comma inside min() from ending the filter.
    std::string filter = "scale=-2:min(" + std::to_string(height_limit) + "\\,ih):flags=lanczos,setsar=1,setpts=PTS-STARTPTS";
    if (frame_rate_cap) filter += ",fps=" + std::to_string(*frame_rate_cap);
    // A limit of 720 gets 8M with a 12M peak, 1080 gets 16M with a 24M peak; the buffer is twice
    // the target rate in both.
    const bool small = height_limit <= 720;
    args.insert(args.end(), {"-vf", filter, "-c:v", std::string(*encoder), "-b:v", small ? "8M" : "16M", "-maxrate",
                             small ? "12M" : "24M", "-bufsize", small ? "16M" : "32M"});
    const std::vector<std::string> own = proxy_encoder_args(*encoder);
    args.insert(args.end(), own.begin(), own.end());
    args.insert(args.end(), {"-g", "60", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-video_track_timescale",
                             "90000", "-movflags", "+faststart", "-an"});
  } else {
    // There is no scaling here, so the picture keeps its size; yuva420p carries the alpha plane
    // that yuv420p would drop.
    args.insert(args.end(), {"-map", "0:v:0", "-an", "-sn", "-dn", "-vf", "setsar=1,setpts=PTS-STARTPTS", "-c:v",
                             "libvpx-vp9", "-lossless", "1", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt",
                             "yuva420p", "-auto-alt-ref", "0", "-row-mt", "1", "-threads", "2", "-g", "24",
                             "-fps_mode", "passthrough"});
  }
  args.push_back(output);
  return out;
}

std::optional<std::uint32_t> proxy_frame_rate_cap(const std::optional<FrameRate>& rate) {
  // Also keeps a zero denominator out of the division.
  if (!rate || rate->denominator < 1) return std::nullopt;
  const double fps = static_cast<double>(rate->numerator) / static_cast<double>(rate->denominator);
  // 60000/1001 (about 59.94) stays uncapped and 120/1 becomes 60; the extra 0.01 lets a rate
  // measured slightly above 60 pass through.
  if (fps > 60.01 && fps <= 240.0) return kProxyFrameRateCap;
  return std::nullopt;
}

}  // namespace vexlo::nle::media_jobs
