/*
 * Turns one WAV recording into a JSON transcript by running Whisper on just the stretches where a
 * voice-activity detector finds speech. handle_recognize checks the request first, then reads the
 * audio, locates the bundled detector model and splits the samples into speech segments. Each
 * usable segment goes through whisper_full separately, and build_segment_result moves its times
 * back onto the recording's time line. Times count units of 10 ms until they are written out as
 * milliseconds. The detector context stays in WorkerState between requests, while one
 * SegmentProgress tells Whisper's callback which segment is running.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <whisper.h>

#include "vexlo/speech_worker/commands.h"
#include "vexlo/speech_worker/device_choice.h"
#include "vexlo/speech_worker/runtime_directory.h"
#include "vexlo/speech_worker/segment_records.h"
#include "vexlo/speech_worker/wav_reader.h"
#include "vexlo/speech_worker/worker_error.h"
#include "whisper_params.h"
#include "whisper_segment_source.h"

namespace vexlo::speech_worker {
namespace {

// 1000 code points of at most 4 bytes each fill 4000 bytes, so well-formed UTF-8 meets the code
// point limit first. The byte limit still bounds malformed text made of continuation bytes, which
// are not counted.
constexpr std::size_t kMaxPromptBytes = 4000;
constexpr std::size_t kMaxPromptCodePoints = 1000;
// 16000 samples per second / 100. This relies on read_wav_pcm16 accepting no other sample rate.
constexpr std::int64_t kSamplesPer10Ms = 160;

// An absent key gives an empty string, but a key that is present with null is still a type error.
std::string read_optional_string(const nlohmann::json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end()) return {};
  return it->get<std::string>();  // a non-string is a JSON type error
}

// The recogniser's progress inside one speech segment, scaled into the
// request's progress.
struct SegmentProgress {
  const ProgressCallback* progress = nullptr;
  int index = 0;
  int count = 0;

  void report(int percent) const {
    (*progress)("transcribing", scale_segment_progress(index, count, percent));
  }
};

void on_whisper_progress(whisper_context*, whisper_state*, int percent, void* user_data) {
  static_cast<const SegmentProgress*>(user_data)->report(std::clamp(percent, 0, 100));
}

struct VadSegmentsFree {
  void operator()(whisper_vad_segments* s) const { whisper_vad_free_segments(s); }
};

}  // namespace

// Counts the bytes that do not have the form 10xxxxxx, which gives one per UTF-8 character: C3 A9
// is two bytes but one code point.
void check_prompt(const std::string& prompt) {
  std::size_t code_points = 0;
  for (const char c : prompt) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++code_points;
  }
  // The prompt is handed to Whisper as a C string, so a NUL inside it would cut it short.
  if (prompt.find('\0') != std::string::npos || prompt.size() > kMaxPromptBytes ||
      code_points > kMaxPromptCodePoints) {
    throw WorkerError("invalid-request", "Prompt exceeds 1000 Unicode characters", false);
  }
}

// Turns detector times into whole 10 ms units that lie inside the recording, and returns false
// when nothing is left. With 32000 samples the limit is 200, so 12.7 to 250.9 becomes 12 to 200.
bool clip_speech_segment(float t0, float t1, std::size_t sample_count, std::int64_t& from,
                         std::int64_t& to) {
  const auto whole = [](float v) -> std::int64_t {
    // NaN and minus infinity become 0. Plus infinity becomes a huge value that the sample limit
    // then cuts down when it is an end time; as a start time it makes the segment empty.
    if (!std::isfinite(v)) return v > 0 ? INT64_MAX / 2 : 0;
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(v)));
  };
  from = std::max<std::int64_t>(whole(t0), 0);
  to = std::min<std::int64_t>(whole(t1), static_cast<std::int64_t>(sample_count) / kSamplesPer10Ms);
  return to > from;
}

// Gives each segment an equal share of 0 to 100, rounded down: index 1 of 4 at 50 percent is 150 /
// 4 = 37. A count of 0 divides by 1 instead.
int scale_segment_progress(int index, int count, int percent) {
  const int m = count >= 2 ? count : 1;
  return (index * 100 + std::clamp(percent, 0, 100)) / m;
}

namespace {

std::filesystem::path bundled_vad_model() {
  const std::filesystem::path vad_path = runtime_directory() / kVadModelFileName;
  std::error_code ec;
  const auto vad_status = std::filesystem::status(vad_path, ec);
  // A file that does not exist may also set ec, so it is let through to the clearer error below.
  // Other failures, such as denied access, are thrown as system errors, which make the request
  // loop exit.
  if (ec && vad_status.type() != std::filesystem::file_type::not_found) {
    throw std::system_error(ec, "voice-activity model status");
  }
  if (vad_status.type() != std::filesystem::file_type::regular) {
    throw WorkerError("runtime-invalid", "Bundled speech timing model is missing", false);
  }
  return vad_path;
}

// The strings and the progress the parameters point at outlive the
// recognition that reads them.
whisper_full_params recognition_params(const WorkerState& state, const std::string& language,
                                       const std::string& prompt, SegmentProgress& segment_progress) {
  whisper_full_params params = default_decoding_params();
  params.n_threads = state.thread_count;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.print_special = false;
  // build_segment_result needs these times; tokens without them get no offsets.
  params.token_timestamps = true;
  params.language = language.c_str();
  // "auto" as the language already makes Whisper detect it and go on to transcribe. Setting this
  // flag would stop after detection.
  params.detect_language = false;
  params.initial_prompt = prompt.c_str();
  params.progress_callback = on_whisper_progress;
  // Whisper gets the address, so later changes to index and count reach the callback although
  // params itself is const.
  params.progress_callback_user_data = &segment_progress;
  return params;
}

// The voice-activity detector is loaded once and kept for the worker's life.
void open_vad_context(WorkerState& state, const std::filesystem::path& vad_path) {
  // A failed load leaves the pointer empty, so a later request tries again.
  if (state.vad_context) return;
  whisper_vad_context_params vparams = whisper_vad_default_context_params();
  vparams.n_threads = state.thread_count;
  vparams.use_gpu = false;  // the detector always runs on the CPU
  state.vad_context.reset(whisper_vad_init_from_file_with_params(vad_path.c_str(), vparams));
  if (!state.vad_context) {
    throw WorkerError("runtime-invalid", "Cannot initialize speech timing model", false);
  }
}

}  // namespace

nlohmann::json handle_recognize(WorkerState& state, const WorkerRuntime& runtime,
                                const nlohmann::json& request, const ProgressCallback& progress) {
  if (!state.initialized) {
    throw WorkerError("invalid-request", "Initialize model first", false);
  }
  const std::string language = read_optional_string(request, "language");
  const std::string prompt = read_optional_string(request, "prompt");
  // An absent language reads as an empty string and is refused here, so the field is required.
  if (language != "auto" && language != "ru" && language != "uk" && language != "en") {
    throw WorkerError("invalid-request", "Unsupported language", false);
  }
  check_prompt(prompt);

  const std::filesystem::path wav_path = read_path_param(request, "wavPath");
  const std::vector<float> samples = read_wav_pcm16(wav_path);

  const std::filesystem::path vad_path = bundled_vad_model();
  SegmentProgress segment_progress{&progress, 0, 0};
  const whisper_full_params params = recognition_params(state, language, prompt, segment_progress);
  progress("transcribing", 0);
  open_vad_context(state, vad_path);

  const std::unique_ptr<whisper_vad_segments, VadSegmentsFree> segments(
      whisper_vad_segments_from_samples(state.vad_context.get(), whisper_vad_default_params(),
                                        samples.data(), static_cast<int>(samples.size())));
  if (!segments) {
    throw WorkerError("backend-failure", "Speech timing detection failed", false);
  }

  nlohmann::json speech_segments = nlohmann::json::array();
  nlohmann::json transcription = nlohmann::json::array();
  // When no segment is transcribed, the reply carries the requested language, which may be "auto".
  std::string detected = language;

  const int n = whisper_vad_segments_n_segments(segments.get());
  // Skipped segments count too, so progress may jump past them but does not run backwards from one
  // segment to the next.
  segment_progress.count = n;
  for (int i = 0; i < n; ++i) {
    std::int64_t t0 = 0;
    std::int64_t t1 = 0;
    if (!clip_speech_segment(whisper_vad_segments_get_segment_t0(segments.get(), i),
                             whisper_vad_segments_get_segment_t1(segments.get(), i), samples.size(),
                             t0, t1)) {
      continue;
    }
    speech_segments.push_back({{"from", t0 * 10}, {"to", t1 * 10}});
    segment_progress.index = i;

    // Read just before inference, so that the check afterwards sees the difference made by this
    // segment alone.
    const std::uint64_t before = runtime.gpu_matmul_count();
    // Whisper sees just the slice: t0 = 150 starts at sample 24000. Its times therefore start from
    // zero at t0, which is why t0 and t1 are passed on below.
    if (whisper_full(state.model_context.get(), params, samples.data() + t0 * kSamplesPer10Ms,
                     static_cast<int>((t1 - t0) * kSamplesPer10Ms)) != 0) {
      // With GPU offload the error is marked retryable, and the request loop ends the worker after
      // any retryable error.
      throw WorkerError("backend-failure", "Whisper inference failed", state.gpu_offload);
    }
    check_segment_gpu_execution(state.gpu_offload, whisper_full_n_segments(state.model_context.get()),
                                before, runtime.gpu_matmul_count());

    // The results are read out of the model context here because the next whisper_full call on it
    // replaces them.
    auto [segment_language, items] =
        build_segment_result(WhisperSegmentSource(state.model_context.get()), t0, t1);
    // The last transcribed segment decides the language reported for the whole recording.
    detected = std::move(segment_language);
    for (auto& item : items) transcription.push_back(std::move(item));
    segment_progress.report(100);
  }

  progress("transcribing", 100);

  return {
      {"result",
       {{"language", detected}, {"timingPolicy", "vad-source-v1"}, {"speechSegments", speech_segments}}},
      {"params", {{"language", language}, {"translate", false}}},
      {"transcription", std::move(transcription)},
  };
}

}  // namespace vexlo::speech_worker
