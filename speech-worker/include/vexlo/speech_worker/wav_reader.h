#pragma once
// Reader of the one audio form the worker accepts: RIFF/WAVE, PCM, 16 kHz,
// mono, 16-bit, at most 600 seconds.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vexlo::speech_worker {

inline constexpr std::uint64_t kWavMinBytes = 44;
inline constexpr std::uint64_t kWavMaxDataBytes = 19200000;  // 600 s at 32,000 bytes/s
inline constexpr std::uint64_t kWavMaxBytes = kWavMaxDataBytes + 1048576;

// Samples scaled to [-1, 1). Throws WorkerError("invalid-audio", ...).
std::vector<float> read_wav_pcm16(const std::filesystem::path& path);

// The same checks over a file's bytes already in memory.
std::vector<float> parse_wav_pcm16(std::string_view file);

}  // namespace vexlo::speech_worker
