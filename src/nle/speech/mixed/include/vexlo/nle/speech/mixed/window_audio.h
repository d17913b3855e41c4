#pragma once
// The excerpt FFmpeg cut for one window (16 kHz mono 16-bit PCM WAV) checked
// and measured: the share of 20 ms frames of the window's core whose level
// is above -45 dBFS. Also the reader of the command-line recogniser's
// progress lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/mixed/mixed_error.h"

namespace vexlo::nle::speech::mixed {

inline constexpr std::uint64_t kMaxWindowWavBytes = 2'097'152;

// SPEECH_MIXED_AUDIO_UNREADABLE or SPEECH_MIXED_AUDIO_TOO_LARGE for the
// file, else as over its bytes.
Result<double> measure_window_audio_activity(const std::filesystem::path& wav, std::uint64_t core_start_us,
                                             std::uint64_t core_end_us);
// The same measurement over the file's bytes; SPEECH_MIXED_AUDIO_INVALID for
// bytes of another form or a core without samples.
Result<double> measure_wav_bytes_activity(std::string_view bytes, std::uint64_t core_start_us,
                                          std::uint64_t core_end_us);

// "... progress = 45%" gives 45; nothing unless 0 <= p <= 100.
std::optional<double> parse_whisper_progress_line(std::string_view line);

}  // namespace vexlo::nle::speech::mixed
