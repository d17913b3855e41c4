#pragma once
// The command handlers. `request` is the whole request object: a command's
// parameters are its top-level keys. Failures are thrown as WorkerError;
// nlohmann::json's own exceptions mean a parameter of the wrong JSON type.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "vexlo/speech_worker/protocol.h"
#include "vexlo/speech_worker/worker_state.h"

namespace vexlo::speech_worker {

nlohmann::json handle_initialize(WorkerState& state, const WorkerRuntime& runtime,
                                 const nlohmann::json& request, const ProgressCallback& progress);

nlohmann::json handle_recognize(WorkerState& state, const WorkerRuntime& runtime,
                                const nlohmann::json& request, const ProgressCallback& progress);

// Absolute path parameter `key`: 1 to 16,384 bytes, no NUL.
std::filesystem::path read_path_param(const nlohmann::json& request, const std::string& key);

struct DecodingSettings {
  bool beam_search = false;
  int beam_size = 0;
  int best_of = 0;
};
// What default_decoding_params() of the recogniser amounts to.
DecodingSettings default_decoding_settings();

// Checks of recognize's `prompt`: no NUL, at most 4,000 bytes and 1,000 code
// points. Throws WorkerError("invalid-request", ...).
void check_prompt(const std::string& prompt);

// A detector segment [t0, t1] (10 ms units, fractional) cut to whole units
// inside the audio; false when nothing of it is left.
bool clip_speech_segment(float t0, float t1, std::size_t sample_count, std::int64_t& from,
                         std::int64_t& to);

// (i × 100 + clamp(percent)) / m with m = n when n ≥ 2, else 1.
int scale_segment_progress(int index, int count, int percent);

}  // namespace vexlo::speech_worker
