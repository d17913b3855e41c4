#pragma once
// One running speech worker process and the three threads on its standard
// streams: a writer of request lines, a reader of event lines and a reader of
// its free-text standard error. One request is in flight at a time; each
// waits under a deadline, the caller's cancel flag and checks on the
// worker's replies. Destroying the worker kills its process group and
// reports how it ended.
//
// The process runs in a group of its own, dies with the thread that spawned
// it (spawn on the thread that owns the worker), may commit at most 4 GiB of
// data, and is held through a process descriptor so that its id is never
// mistaken for a later process.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/protocol.h"
#include "vexlo/nle/speech/speech_error.h"

namespace vexlo::nle::speech {

inline constexpr std::uint64_t kWorkerDataLimitBytes = 4294967296ULL;
inline constexpr std::size_t kStderrTailBytes = 65536;
inline constexpr std::size_t kStderrLogLimitBytes = 1048576;
inline constexpr std::size_t kStderrChunkBytes = 4096;
inline constexpr std::size_t kFailureTailBytes = 8192;

// (stage, percent) of the request in flight.
using SpeechProgressSink = std::function<void(std::string_view stage, double percent)>;

class SpeechWorker {
 public:
  static Result<std::unique_ptr<SpeechWorker>> spawn(const std::filesystem::path& executable);
  ~SpeechWorker();
  SpeechWorker(const SpeechWorker&) = delete;
  SpeechWorker& operator=(const SpeechWorker&) = delete;

  int pid() const;
  std::uint64_t sequence() const;
  // Request ids are this prefix, "-" and the sequence number.
  const std::string& request_id_prefix() const;

  Result<Ready> initialize(const std::filesystem::path& model, Backend backend,
                           const std::atomic<bool>& cancel, const SpeechProgressSink& sink);
  Result<nlohmann::json> recognize(const std::filesystem::path& wav, std::string_view language,
                                   std::string_view prompt, std::uint64_t duration_us,
                                   const std::atomic<bool>& cancel,
                                   const SpeechProgressSink& sink);
  // The request object's own parameters; `id` and `protocolVersion` are added.
  Result<nlohmann::json> send_request(nlohmann::json parameters, const std::atomic<bool>& cancel,
                                      std::uint64_t deadline_seconds,
                                      const SpeechProgressSink& sink);
  // Diagnostics of a failed request (nothing for "cancelled").
  void record_failure(const Error& error);
  // The last bytes the worker wrote to its standard error.
  std::string stderr_tail() const;

  struct State;

 private:
  explicit SpeechWorker(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Set on the calling thread when a worker's end could not be confirmed (a
// failed wait, a thread that ended abnormally); never cleared by the worker.
bool speech_cleanup_unconfirmed();
void clear_speech_cleanup_marker();

}  // namespace vexlo::nle::speech
