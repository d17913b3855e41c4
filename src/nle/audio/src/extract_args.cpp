/*
 * Builds the ffmpeg arguments that extract a stretch of the first audio stream as mono 16 kHz PCM.
 */
#include "vexlo/nle/audio/extract_args.h"

#include <cstdio>

namespace vexlo::nle::audio {

std::string ffmpeg_seconds(std::uint64_t us) {
  char text[48];
  // The fraction is padded to six digits: 1000050 µs becomes "1.000050", not "1.50".
  std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(us / 1'000'000),
                static_cast<unsigned long long>(us % 1'000'000));
  return text;
}

Status build_speech_audio_extract_args(std::vector<std::string>& args, const media::MediaInputRef& input,
                                       fs::UniqueFd& stdin_fd, const std::string& output, std::uint64_t start_us,
                                       std::optional<std::uint64_t> duration_us) {
  for (const char* a : {"-y", "-progress", "pipe:2", "-nostats"}) args.emplace_back(a);
  // ffmpeg applies options to the next file named, so -ss must precede the input to seek in it,
  // while -t follows the input and limits the output.
  if (start_us != 0) {
    args.emplace_back("-ss");
    args.push_back(ffmpeg_seconds(start_us));
  }
  VX_TRY(media::append_ffmpeg_input_args(input, args, stdin_fd));
  if (duration_us) {
    args.emplace_back("-t");
    args.push_back(ffmpeg_seconds(*duration_us));
  }
  // first_pts=0 makes audio that starts late begin with silence, keeping times relative to the
  // start.
  for (const char* a : {"-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-vn", "-ac", "1", "-ar", "16000",
                        "-c:a", "pcm_s16le"})
    args.emplace_back(a);
  args.push_back(output);
  return {};
}

}  // namespace vexlo::nle::audio
