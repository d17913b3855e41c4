#pragma once
// Runs the real vexlo-whisper-worker as a child process over pipes, from a
// runtime folder of its own (the worker, its libraries and a voice-activity
// model), and generates the models it loads.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace speech_test {

std::filesystem::path build_dir();
std::filesystem::path source_dir();
// A fresh folder under VEXLO_TEST_TMP.
std::filesystem::path scratch(const std::string& name);

// kShipped: the converted Silero detector of the assembled runtime; the
// others are generated stand-ins that answer the same for every frame.
enum class Vad { kShipped, kAlways, kNever, kMissing };

// The voice-activity model the assembled CPU runtime ships.
std::filesystem::path shipped_vad_model();

// Copies the worker and its libraries into `dir` and puts the voice-activity
// model the worker expects beside itself. Returns the worker's path.
std::filesystem::path make_runtime(const std::filesystem::path& dir, Vad vad);

// Runs a program to completion; throws unless it exits with 0.
void run_tool(const std::vector<std::string>& argv);

// Runs tools/make-test-models; `args` follow the tool's own.
void make_model(const std::vector<std::string>& args);
// The small scripted whisper model (cached per test program).
std::filesystem::path test_model();

// Writes a WAV of espeak-ng speech resampled by ffmpeg to 16 kHz mono PCM16,
// padded or cut to `seconds`.
std::filesystem::path speech_wav(const std::filesystem::path& dir, double seconds);

// Spoken English with three 2 s silences (tools/make-test-models/paused_speech.py)
// and where its speech is, in milliseconds.
struct PausedSpeech {
  std::filesystem::path wav;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
};
PausedSpeech paused_speech(const std::filesystem::path& dir);

struct WorkerRun {
  std::string out;               // everything the worker wrote to standard output
  std::vector<std::string> lines;  // `out` split at LF (the LF removed)
  int exit_code = -1;
  std::string err;
};

// Starts `worker`, writes `input` to its standard input (from another thread,
// so large inputs and outputs cannot block each other), closes it, and
// collects standard output until the worker ends.
WorkerRun run_worker(const std::filesystem::path& worker, const std::string& input);

nlohmann::json request(const std::string& id, const std::string& command,
                       nlohmann::json params = nlohmann::json::object());
std::string line(const nlohmann::json& request);
std::string initialize_line(const std::string& id, const std::filesystem::path& model,
                            int threads = 2);

bool is_valid_utf8(const std::string& text);

}  // namespace speech_test
