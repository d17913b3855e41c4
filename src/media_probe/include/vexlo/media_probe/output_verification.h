#pragma once
// The check of a produced file before it is published: FFprobe counts its
// packets and the result is compared with what the producer meant to write.
// The answer is nothing (sound) or one message naming the first mismatch.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::media_probe {

inline constexpr const char* kOutputInvalidCode = "NLE_OUTPUT_INVALID";

struct EncodedOutputExpectation {
  std::optional<std::uint64_t> frame_timing_tolerance_us;
  std::uint64_t duration_us = 0;
  std::uint64_t frame_count = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate_numerator = 0;
  std::uint32_t rate_denominator = 1;
  bool audio_expected = false;
  bool declared_rate_check = false;
};

// Counting packets reads the whole file: 30 s, and 15 s more per GiB.
std::chrono::milliseconds packet_count_deadline(std::uint64_t byte_length);

// The checks on FFprobe's JSON, in their fixed order.
Status check_encoded_output(const json::Value& probe, const std::optional<EncodedOutputExpectation>& expectation);
// Runs FFprobe on `path` (killed at `deadline`, by default the one for its
// size) and checks what it reports.
Status verify_encoded_output(const std::string& path, const std::optional<EncodedOutputExpectation>& expectation,
                             std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace vexlo::media_probe
