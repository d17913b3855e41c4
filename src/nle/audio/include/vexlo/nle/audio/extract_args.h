#pragma once
// FFmpeg arguments that cut one stretch of a clip's sound into a 16 kHz mono
// 16-bit PCM WAV for speech recognition.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/held_media_child.h"

namespace vexlo::nle::audio {

// Microseconds as seconds with six decimals: 12500000 gives "12.500000".
std::string ffmpeg_seconds(std::uint64_t us);

// Appends, in order: -y -progress pipe:2 -nostats, "-ss" start (only when
// start is not 0, before the input so FFmpeg seeks), the input (a held input
// reads from `stdin_fd`, which becomes the child's standard input), "-t"
// duration (only when given), the first audio stream resampled to 16 kHz
// mono PCM, and the output. Only the input step fails; its error is returned
// and the caller does not start the command.
Status build_speech_audio_extract_args(std::vector<std::string>& args, const media::MediaInputRef& input,
                                       fs::UniqueFd& stdin_fd, const std::string& output, std::uint64_t start_us,
                                       std::optional<std::uint64_t> duration_us);

}  // namespace vexlo::nle::audio
