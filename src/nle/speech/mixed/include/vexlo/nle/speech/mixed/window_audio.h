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

namespace vexlo::nle::reels_mixed {

inline constexpr std::uint64_t kMaxWindowWavBytes = 2'097'152;

Result<double, std::string> measure_window_audio_activity(const std::filesystem::path& wav, std::uint64_t core_start_us,
                                                          std::uint64_t core_end_us);
// The same measurement over the file's bytes.
Result<double, std::string> measure_wav_bytes_activity(std::string_view bytes, std::uint64_t core_start_us,
                                                       std::uint64_t core_end_us);

// "... progress = 45%" gives 45; nothing unless 0 <= p <= 100.
std::optional<double> parse_whisper_progress_line(std::string_view line);

}  // namespace vexlo::nle::reels_mixed
