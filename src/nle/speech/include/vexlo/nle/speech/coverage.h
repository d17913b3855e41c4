#pragma once
// Every recognition result is checked against the audio window prepared for
// it before any of its words is used: speech segments may end at most 10 ms
// and words at most 250 ms after the window's end.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/speech_error.h"

namespace vexlo::nle::speech {

inline constexpr std::uint64_t kSegmentEndToleranceUs = 10000;
inline constexpr std::uint64_t kTokenEndToleranceUs = 250000;

// invalid-result with the parser's text, "Speech coverage exceeds prepared
// audio" or "Speech timestamps exceed prepared audio".
Result<void> check_speech_coverage(const nlohmann::json& recognition,
                                   std::uint64_t prepared_duration_us);

}  // namespace vexlo::nle::speech
