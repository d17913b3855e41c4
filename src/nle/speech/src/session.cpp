/*
 * Runs speech recognition window by window on a worker process that is started when needed and
 * kept in the session for later windows. Creating a session resolves the runtimes and picks Vulkan
 * when its runtime was found, with the CPU runtime required in either case. A run validates the
 * request, makes an attempt and, if a Vulkan attempt fails with one of the listed codes, repeats
 * the window on the CPU. The switch to CPU, its reason and a final failure stay in the session and
 * affect later windows. Cancellation is tested between steps and takes precedence over an
 * attempt's outcome.
 */
#include "vexlo/nle/speech/session.h"

#include <system_error>

#include "vexlo/nle/speech/coverage.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::speech {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;

namespace {

namespace stdfs = std::filesystem;

void record(std::string_view event, nlohmann::json data) {
  runtime::record_diagnostic_event("speech", event, std::move(data));
}

nlohmann::json text_or_null(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Counts UTF-8 characters by skipping continuation bytes, so a two-byte letter counts once.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// These codes allow a Vulkan failure to be retried on the CPU. A failure with any other code ends
// recognition for the session, because the same window is not tried again.
bool falls_back(std::string_view code) {
  for (std::string_view c : {"worker-crashed", "worker-timeout", "gpu-unavailable", "gpu-device-lost", "backend-failure",
                             "gpu-out-of-memory", "gpu-initialization"})
    if (code == c) return true;
  return false;
}

bool cancel_requested(SpeechSession& s) { return is_speech_cancel_requested(*s.job); }

void report(SpeechSession& s, const SessionProgressSink& sink, WindowPosition pos, std::string stage,
            std::optional<Backend> backend, double percent) {
  if (!sink) return;
  // Device and fallback reason are taken from the session at the moment of reporting, so they
  // follow a backend switch without being passed in.
  SpeechProgressDetail d{std::move(stage), backend, s.device, pos.window_index, pos.window_count, pos.attempt,
                         s.fallback_reason};
  sink(d, percent);
}

// Worker progress as the template detail with the worker's stage put in.
SpeechProgressSink forward(SpeechSession& s, const SessionProgressSink& sink, WindowPosition pos,
                           std::optional<Backend> backend) {
  // The session and sink are captured by reference, so the returned callback must not outlive the
  // attempt that created it. The position is copied.
  return [&s, &sink, pos, backend](std::string_view stage, double percent) {
    report(s, sink, pos, std::string(stage), backend, percent);
  };
}

// One attempt: a linked worker (started and initialised when missing) asked
// for the window, its answer checked.
Result<nlohmann::json> attempt(SpeechSession& s, const stdfs::path& wav, std::string_view language,
                               std::string_view prompt, std::uint64_t duration_us,
                               WindowPosition pos, const SessionProgressSink& sink) {
  const Error cancelled = speech_runtime_error(kCancelled, "cancelled");
  if (!s.worker) {
    if (cancel_requested(s)) return cancelled;
    // The Vulkan runtime can be dereferenced because a new session selects that backend only when
    // the runtime is present, and the only later switch is to the CPU.
    const SpeechRuntime& runtime = s.backend == Backend::Vulkan ? *s.vulkan_runtime : s.cpu_runtime;
    VX_ASSIGN_OR_RETURN(auto spawned, SpeechWorker::spawn(runtime.worker_path));
    // The new worker stays local until initialisation succeeds. An early return then destroys it
    // and leaves the session without a worker, so a half-started one is never reused.
    std::unique_ptr<SpeechWorker> worker = std::move(spawned);
    record("session_worker_linked", {{"jobId", s.job_id}, {"pid", worker->pid()},
                                     {"backend", backend_name(s.backend)}, {"modelPath", s.model_path.string()},
                                     {"windowIndex", pos.window_index}, {"windowCount", pos.window_count},
                                     {"attempt", pos.attempt}});
    // Progress during initialisation carries no backend, since the worker has not yet confirmed
    // which one it runs.
    VX_ASSIGN_OR_RETURN(auto ready, worker->initialize(s.model_path, runtime.backend, s.job->cancel_requested,
                                                       forward(s, sink, pos, std::nullopt)));
    if (cancel_requested(s)) return cancelled;
    s.device = ready.device;
    s.runtime_build = runtime.runtime_build;
    s.runtime_fingerprint = runtime.fingerprint;
    record("session_ready", {{"jobId", s.job_id}, {"pid", worker->pid()}, {"backend", backend_name(s.backend)},
                             {"device", text_or_null(s.device)}, {"runtimeBuild", s.runtime_build},
                             {"fallbackReason", text_or_null(s.fallback_reason)}});
    s.worker = std::move(worker);
  }
  // This test also covers a worker kept from an earlier window, which skips the whole block above.
  // The caller tests for cancellation itself before it reads the returned error.
  if (cancel_requested(s)) return cancelled;
  report(s, sink, pos, "transcribing", s.backend, 0);
  VX_ASSIGN_OR_RETURN(auto result, s.worker->recognize(wav, language, prompt, duration_us, s.job->cancel_requested,
                                                       forward(s, sink, pos, s.backend)));
  // The answer is an object with its own nested "result" object, and the timing policy is looked
  // up in that inner one. A missing level or a different policy refuses the answer, even if it
  // holds recognised text.
  const nlohmann::json* inner = result.is_object() && result.contains("result") ? &(result)["result"] : nullptr;
  const bool policy_ok = inner != nullptr && inner->is_object() && inner->contains("timingPolicy") &&
                         (*inner)["timingPolicy"] == std::string(kTimingPolicy);
  if (!policy_ok)
    return speech_runtime_error(kRuntimeInvalid, "Speech runtime requires an updated package with source-aligned word timing");
  VX_TRY(check_speech_coverage(result, duration_us));
  return result;
}

}  // namespace

bool valid_speech_request(std::string_view language, std::string_view prompt, std::uint64_t duration_us) {
  // The prompt limit counts characters, not bytes, so Cyrillic text gets the same allowance as
  // Latin. An embedded NUL and a zero duration are refused.
  const bool language_ok = language == "auto" || language == "ru" || language == "uk" || language == "en";
  return language_ok && count_chars(prompt) <= kMaxPromptChars && prompt.find('\0') == std::string_view::npos &&
         duration_us >= 1 && duration_us <= kMaxWindowUs;
}

Result<std::unique_ptr<SpeechSession>> create_speech_session(const SpeechRuntimeRoots& roots,
                                                             std::shared_ptr<BackgroundJob> job, const stdfs::path& model_path,
                                                             bool cpu_only) {
  auto s = std::make_unique<SpeechSession>();
  bool vulkan_invalid = false;
  bool vulkan_absent = false;
  if (!cpu_only) {
    auto vulkan = resolve_speech_runtime(roots, Backend::Vulkan);
    // Resolving has three outcomes: an error, success with nothing found, and a runtime. The first
    // two do not stop creation for Vulkan; they are remembered and become the fallback reason.
    if (!vulkan) {
      vulkan_invalid = true;
    } else if (!*vulkan) {
      vulkan_absent = true;
    } else {
      s->vulkan_runtime = std::move(**vulkan);
    }
  }
  // The CPU runtime is resolved even when Vulkan was found, because a later fallback switches to
  // it without resolving again.
  auto cpu = resolve_speech_runtime(roots, Backend::Cpu);
  if (!cpu) return speech_failure(kSpeechRuntimeInvalid, cpu.error());
  if (!*cpu) {
    // The legacy lookup only chooses which error is returned; a legacy runtime is not used to
    // start a session.
    auto legacy = resolve_legacy_cpu_runtime(roots);
    if (!legacy) return speech_failure(kSpeechRuntimeMissing, legacy.error());
    return speech_failure(kSpeechRuntimeInvalid,
                          speech_runtime_error(kRuntimeInvalid,
                                               "Speech runtime requires an updated CPU package with source-aligned word timing"));
  }
  s->cpu_runtime = std::move(**cpu);
  std::error_code ec;
  // Resolving the path also proves that the model exists, since canonical fails on a missing file.
  s->model_path = stdfs::canonical(model_path, ec);
  if (ec) return make_error(kSpeechModelUnavailable, ec.message());
  // The id must be read before the next line moves the job pointer away.
  s->job_id = job->with_progress([](JobProgress& p) { return p.job_id; });
  s->job = std::move(job);
  s->backend = s->vulkan_runtime ? Backend::Vulkan : Backend::Cpu;
  // At most one of these flags is set, and neither is when the caller asked for CPU only, so a
  // deliberate CPU choice carries no fallback reason.
  if (vulkan_invalid) s->fallback_reason = "gpu-runtime-invalid";
  if (vulkan_absent) s->fallback_reason = "gpu-runtime-unavailable";
  s->compute_preference = cpu_only ? ComputePreference::Cpu : ComputePreference::Auto;
  return s;
}

Result<nlohmann::json> run_speech_recognition_session(SpeechSession& s, const stdfs::path& wav,
                                                      std::string_view language, std::string_view prompt,
                                                      std::uint64_t duration_us, WindowPosition pos,
                                                      const SessionProgressSink& sink) {
  if (!valid_speech_request(language, prompt, duration_us))
    return make_error(kSpeechRequestInvalid, "Invalid bounded speech request");
  std::error_code ec;
  const stdfs::path resolved = stdfs::canonical(wav, ec);
  if (ec) return make_error(kSpeechAudioUnreadable, ec.message());
  // The size is checked before a worker is started or asked to read the audio.
  const auto size = stdfs::file_size(resolved, ec);
  if (ec) return make_error(kSpeechAudioUnreadable, ec.message());
  if (size > kMaxPreparedWavBytes) return make_error(kSpeechAudioTooLarge, "Prepared speech audio exceeds bounded size");
  record("session_recognition_started", {{"jobId", s.job_id}, {"durationUs", duration_us},
                                         {"language", std::string(language)}, {"backend", backend_name(s.backend)},
                                         {"windowIndex", pos.window_index}, {"windowCount", pos.window_count},
                                         {"attempt", pos.attempt}});
  // The loop makes at most two attempts. A Vulkan failure may set the backend to CPU and continue;
  // a CPU failure cannot meet that condition again and returns.
  for (;;) {
    if (cancel_requested(s)) {
      s.worker.reset();
      return speech_cancelled();
    }
    // A final failure is kept: later windows of this session return the same text at once, without
    // starting a worker.
    if (s.failure) return make_error(kSpeechRecognitionFailed, *s.failure);
    if (s.worker) {
      report(s, sink, pos, "transcribing", s.backend, 0);
    } else {
      report(s, sink, pos, "loading-model", std::nullopt, 0);
    }
    auto result = attempt(s, resolved, language, prompt, duration_us, pos, sink);
    // Cancellation is tested before the result, so a window that finished just as the job was
    // cancelled is discarded. Dropping the worker means that a later attempt would have to start a
    // new one.
    if (cancel_requested(s)) {
      s.worker.reset();
      return speech_cancelled();
    }
    if (result) {
      record("session_recognition_finished", {{"jobId", s.job_id}, {"durationUs", duration_us},
                                              {"backend", backend_name(s.backend)}, {"windowIndex", pos.window_index},
                                              {"windowCount", pos.window_count}, {"attempt", pos.attempt}});
      return std::move(*result);
    }
    const Error& error = result.error();
    record("session_recognition_failed", {{"jobId", s.job_id}, {"backend", backend_name(s.backend)},
                                          {"windowIndex", pos.window_index}, {"windowCount", pos.window_count},
                                          {"attempt", pos.attempt}, {"errorCode", error.code},
                                          {"error", error.message}});
    // A worker that failed is not reused, whatever the error was. The CPU retry depends on this,
    // since an attempt picks a runtime only when the session has no worker.
    s.worker.reset();
    if (s.backend == Backend::Vulkan && falls_back(error.code)) {
      record("session_fallback", {{"jobId", s.job_id}, {"from", "vulkan"}, {"to", "cpu"}, {"reason", error.code},
                                  {"windowIndex", pos.window_index}, {"attempt", pos.attempt}});
      s.backend = Backend::Cpu;
      // The device described the Vulkan worker, so it is cleared until the CPU worker names its
      // own. The reason is set before the report below so that the "fallback" progress already
      // carries it.
      s.device.reset();
      s.fallback_reason = error.code;
      report(s, sink, pos, "fallback", std::nullopt, 0);
      continue;
    }
    s.failure = speech_runtime_text(error);
    return make_error(kSpeechRecognitionFailed, *s.failure);
  }
}

// Describes the session as it stands now, not a single window. After a fallback the backend reads
// as CPU while the compute preference stays as it was at creation. The build and fingerprint are
// filled in once a worker has become ready.
nlohmann::json speech_execution_summary(const SpeechSession& s) {
  return {{"runtimeBuild", s.runtime_build},
          {"runtimeFingerprint", s.runtime_fingerprint},
          {"backend", backend_name(s.backend)},
          {"device", text_or_null(s.device)},
          {"computePreference", compute_preference_name(s.compute_preference)},
          {"fallbackReason", text_or_null(s.fallback_reason)}};
}

}  // namespace vexlo::nle::speech
