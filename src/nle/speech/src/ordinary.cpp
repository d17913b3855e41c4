/*
 * Runs a whole speech job: it splits the source range into windows, gets an answer for each one,
 * and publishes all cues and words as one caption document. For each window a checkpoint is tried
 * first; otherwise FFmpeg cuts the audio, the session recognises it and the answer is saved.
 * Cached and fresh answers then pass through the same extraction, which shifts window times to
 * range times. Cancellation and a changed source are checked between the long steps, so a stale
 * answer is not stored.
 */
#include "vexlo/nle/speech/ordinary.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/audio/extract_args.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/core/json_members.h"
#include "vexlo/nle/speech/words/whisper_words.h"
#include "vexlo/nle/speech/checkpoint.h"
#include "vexlo/nle/speech/coverage.h"
#include "vexlo/nle/speech/session.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::speech {

using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::MediaWaitFailure;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::QuietPolicy;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

void record(std::string_view event, Json data) { runtime::record_diagnostic_event("speech", event, std::move(data)); }

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The id becomes part of a folder name and a file name, so separators and dots must not get
// through.
bool valid_job_id(const std::string& id) {
  for (unsigned char c : id)
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Saturates instead of wrapping; extract_window then cuts an end time to the window, so a huge
// value cannot turn into a small one.
std::uint64_t saturating_ms_to_us(std::uint64_t ms) {
  return ms > std::numeric_limits<std::uint64_t>::max() / 1000 ? std::numeric_limits<std::uint64_t>::max() : ms * 1000;
}

// Accepts a null pointer, so the result of a member lookup can be passed straight in. Negative and
// fractional numbers give nothing.
std::optional<std::uint64_t> unsigned_of(const Json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto s = v->get<std::int64_t>();
  return s < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(s));
}

using json_members::member;

// The held source's identity object; its reader's error as it is.
Result<Json> source_identity(const media::MediaInputRef& source) {
  VX_ASSIGN_OR_RETURN(const std::string described, media::describe_media_input(source));
  return json::parse_value(described);
}

Error result_refused(const char* message) { return make_error(speech::words::kSpeechResultInvalid, message); }

// The work folder goes when the job ends, whatever the outcome: a window's
// audio is up to 19 MB that nothing reads again.
struct WorkFolder {
  stdfs::path path;
  // Uses the error-code overload, since a destructor must not throw; a folder that cannot be
  // removed is left behind. Copying this object would remove the folder twice, the first time
  // perhaps while it is still in use.
  ~WorkFolder() {
    std::error_code ec;
    if (!path.empty()) stdfs::remove_all(path, ec);
  }
};

// Collects over all windows: the same object goes into each extract_window call, which appends to
// it.
struct Extracted {
  Json cues = Json::array();
  Json tokens = Json::array();
};

// The window's cues and words in range time, clipped to the window.
Status extract_window(const Json& raw, std::uint64_t index, std::uint64_t start, std::uint64_t len, Extracted& out) {
  // Runs for cached and fresh answers alike, before anything is appended to out.
  if (auto covered = check_speech_coverage(raw, len); !covered)
    return speech_failure(speech::words::kSpeechResultInvalid, covered.error());
  VX_ASSIGN_OR_RETURN(const Json parsed, speech::words::parse_whisper_transcription(raw));
  const Json* segments = member(raw, "transcription");
  if (segments == nullptr || !segments->is_array()) return result_refused("Missing speech segments");
  const std::string chunk = "chunk-" + std::to_string(index);
  for (std::size_t j = 0; j < segments->size(); ++j) {
    const Json& segment = (*segments)[j];
    const Json* text = member(segment, "text");
    if (text == nullptr || !text->is_string()) return result_refused("Missing speech text");
    const std::string trimmed(speech::words::trim_unicode_space(text->get_ref<const std::string&>()));
    // Blank segments are skipped but still use up a number, so in window 1 the third segment is
    // "chunk-1:cue-2" whether or not the first two had text.
    if (trimmed.empty()) continue;
    const Json* offsets = member(segment, "offsets");
    auto from = offsets ? unsigned_of(member(*offsets, "from")) : std::nullopt;
    auto to = offsets ? unsigned_of(member(*offsets, "to")) : std::nullopt;
    if (!from || !to) return result_refused("Missing speech time");
    // Offsets are milliseconds from the start of the window. With len 5000000 and start 60000000,
    // a segment from 4000 to 5200 becomes 4000000 to 5000000 after clipping, and is stored as
    // 64000000 to 65000000. Clipping comes before the shift, so a saturated end cannot overflow.
    const std::uint64_t s = saturating_ms_to_us(*from);
    const std::uint64_t end = std::min(len, saturating_ms_to_us(*to));
    // A segment that starts at or after the window's end, or has no length, yields no cue.
    if (s < end)
      out.cues.push_back({{"id", chunk + ":cue-" + std::to_string(j)}, {"text", trimmed}, {"startUs", s + start},
                          {"endUs", end + start}});
  }
  // Words come from the parsed form, while the cues above come from the raw answer.
  const Json* words = member(parsed, "tokens");
  if (words == nullptr || !words->is_array()) return result_refused("Missing native words");
  const Json language = parsed.contains("language") ? parsed["language"] : Json(nullptr);
  // Takes a copy on purpose, as the word is rewritten below and then moved into out.
  for (Json word : *words) {
    auto word_start = unsigned_of(member(word, "startUs"));
    if (!word_start) return result_refused("Invalid native start");
    auto word_end = unsigned_of(member(word, "endUs"));
    if (!word_end) return result_refused("Invalid native end");
    const std::uint64_t end = std::min(len, *word_end);
    if (*word_start >= end) continue;
    const Json* id = member(word, "id");
    if (id == nullptr || !id->is_string()) return result_refused("Missing native word id");
    // The window prefix keeps the same native id in two windows from colliding in the joined
    // document.
    word["id"] = chunk + ":" + id->get<std::string>();
    word["startUs"] = *word_start + start;
    word["endUs"] = end + start;
    word["language"] = language;
    // The coverage check tolerates words that end slightly after the audio. Their end is cut to
    // the window and is no longer the recognised one, so the precision is lowered to match.
    if (*word_end > len) word["precision"] = "segment";
    out.tokens.push_back(std::move(word));
  }
  // These are totals over all windows so far, so the job stops at the window that passes the
  // limit.
  if (out.cues.size() > kMaxSpeechItems || out.tokens.size() > kMaxSpeechItems)
    return make_error(kSpeechTranscriptTooLarge, "Speech transcript exceeds item limit");
  return {};
}

// FFmpeg cuts the window into window.wav; the job's cancel flag and a silent
// FFmpeg end it.
Status prepare_window_audio(const OrdinarySpeechJob& in, const stdfs::path& wav, std::uint64_t start_us,
                            std::uint64_t len_us, std::uint64_t index, Clock::time_point window_start,
                            const std::string& job_id) {
  std::vector<std::string> args;
  // Declared out here so that the descriptor stays open until the child has been spawned with it.
  fs::UniqueFd stdin_fd;
  VX_TRY(audio::build_speech_audio_extract_args(args, in.source, stdin_fd, wav.string(), start_us, len_us));
  runtime::MediaCommand command{in.ffmpeg, std::move(args), std::nullopt, {}};
  // An input handed over as a descriptor becomes the child's standard input; otherwise the
  // arguments alone name the source.
  auto child = stdin_fd.valid() ? runtime::spawn_media_process(command, stdin_fd.get())
                                : runtime::spawn_media_process_default(command);
  if (!child) return make_error(kSpeechAudioPreparationFailed, prepare_speech_audio_error(child.error().message));
  QuietPolicy quiet;
  const MediaProcessOutcome outcome = supervise_media_process(*in.job, std::move(*child), in.audio_inactivity, quiet);
  const auto* code = std::get_if<std::int32_t>(&outcome.exit);
  const auto* wait = std::get_if<MediaWaitFailure>(&outcome.exit);
  // Logged before the outcome is judged, so cancelled and failed runs leave a record too.
  record("ordinary_chunk_prepared", {{"jobId", job_id}, {"windowIndex", index + 1}, {"elapsedMs", ms_since(window_start)},
                                     {"stalled", outcome.stalled},
                                     {"exitCode", code ? Json(*code) : Json(nullptr)},
                                     {"waitError", wait ? Json(wait->message) : Json(nullptr)}});
  // Tested before the exit status, because a process stopped by a cancel also ends badly and would
  // otherwise be reported as a failure.
  if (is_speech_cancel_requested(*in.job)) return speech_cancelled();
  // The wait failure is tested first, so code is read only when there is none.
  if (wait != nullptr || *code != 0) {
    if (outcome.stalled) return make_error(kSpeechAudioPreparationStalled, "Speech audio preparation stalled");
    return make_error(kSpeechAudioPreparationFailed, "Unable to prepare speech audio");
  }
  return {};
}

// The job's own work folder under the project's render cache.
Result<stdfs::path> make_work_folder(const OrdinarySpeechJob& in, const std::string& job_id) {
  // job_id must have passed valid_job_id, as it goes straight into the path.
  const stdfs::path folder = in.project_root / "cache" / "renders" / ("speech-" + job_id);
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return make_error(kSpeechWorkFolder, ec.message());
  return folder;
}

// What a window's checkpoint is kept under: the source, the range, the
// model and the runtimes that heard it.
Json checkpoint_settings(const OrdinarySpeechJob& in, const Json& identity, const SpeechSession& session,
                         const std::string& compute) {
  // Holds the fingerprints of both runtimes, with "none" in place of an absent Vulkan one. Adding
  // or replacing either runtime therefore starts a new set of checkpoints.
  const std::string runtime_text = "speech-v2-vad-source:" +
                                   (session.vulkan_runtime ? session.vulkan_runtime->fingerprint : std::string("none")) +
                                   ":" + session.cpu_runtime.fingerprint;
  // Each value here feeds the identity digest, so a change to any of them, or a new field, makes
  // existing checkpoints unreachable. Whatever can alter an answer belongs in this list.
  return Json{{"source", identity},     {"fingerprint", in.fingerprint},
              {"sourceStartUs", in.source_start_us}, {"durationUs", in.duration_us},
              {"modelId", in.model_id},          {"modelSha1", in.model_sha1},
              {"language", in.language},         {"prompt", in.prompt},
              {"compute", compute},              {"runtime", runtime_text},
              {"policy", "ordinary-v2-vad-source"}};
}

// The transcript of every window as one caption document, published and
// adopted by the job's output.
Result<stdfs::path> publish_transcript(const OrdinarySpeechJob& in, const std::string& job_id,
                                       Clock::time_point job_start, Extracted doc, Json executions) {
  // doc and executions arrive by value and are moved into the document, so large token arrays are
  // not copied.
  BackgroundJob& job = *in.job;
  const Json document{
      {"cues", std::move(doc.cues)},
      {"language", in.language},
      {"reelsTranscript",
       {{"language", in.language},
        {"provenance", {{"executions", std::move(executions)}, {"modelId", in.model_id}, {"modelSha1", in.model_sha1},
                        {"sourceDurationUs", in.duration_us}, {"sourceStartUs", in.source_start_us},
                        {"timingPolicy", std::string(kTimingPolicy)}}},
        {"timing", "whisper-token"},
        {"tokens", std::move(doc.tokens)},
        {"version", 1}}}};
  const std::string bytes = json::to_compact(document);
  // Measured on the serialized text, which is exactly what gets published.
  if (bytes.size() > kMaxCaptionDocumentBytes)
    return make_error(kSpeechTranscriptTooLarge, "Speech transcript exceeds output size limit");
  const stdfs::path output = in.project_root / "media" / "owned" / ("captions-" + job_id + ".json");
  update_nle_job_progress(*in.app, job, "publishing", static_cast<double>(in.duration_us) * 0.99, std::nullopt);
  record("ordinary_job_publishing", {{"jobId", job_id}, {"outputPath", output.string()}, {"bytes", bytes.size()},
                                     {"elapsedMs", ms_since(job_start)}});
  VX_TRY(in.output->publish(output, bytes));
  // Publishing can take time, so the flag is read once more; a cancelled job is not adopted.
  if (is_speech_cancel_requested(job)) return speech_cancelled();
  VX_ASSIGN_OR_RETURN(stdfs::path adopted, in.output->adopt(in.project_root, output));
  record("ordinary_job_completed", {{"jobId", job_id}, {"outputPath", adopted.string()}, {"elapsedMs", ms_since(job_start)}});
  return adopted;
}

// The source's path as text, for the log: the name the user knows the
// file by, not the held file's identity.
std::string source_path_text(const media::MediaInputRef& source) {
  if (const auto* plain = std::get_if<media::MediaInputPath>(&source)) return vexlo::jobs::sanitize_utf8(plain->path);
  const media::HeldMediaInput* held = std::get<const media::HeldMediaInput*>(source);
  // A null held input gives an empty text, so logging cannot fail on it.
  return held == nullptr ? std::string() : vexlo::jobs::sanitize_utf8(held->source.path);
}

}  // namespace

// Creates the folders above the file first, so the project needs no media folder beforehand.
Status PackageCaptionOutput::publish(const stdfs::path& path, const std::string& bytes) {
  std::error_code ec;
  stdfs::create_directories(path.parent_path(), ec);
  if (ec) return make_error(kSpeechOutputWrite, ec.message());
  return durable_write_file_message(path, bytes);
}

// Here the published file already is the result, so its path is returned unchanged and the root is
// not used.
Result<stdfs::path> PackageCaptionOutput::adopt(const stdfs::path&, const stdfs::path& path) { return path; }

Result<stdfs::path> run_ordinary_speech_job(const OrdinarySpeechJob& in) {
  // Rules out a range whose end would wrap, which also makes the later in.source_start_us + start
  // additions sound.
  if (in.source_start_us > std::numeric_limits<std::uint64_t>::max() - in.duration_us)
    return make_error(kSpeechRangeInvalid, "Invalid speech range");
  BackgroundJob& job = *in.job;
  const std::string job_id = job.with_progress([](JobProgress& p) { return p.job_id; });
  const auto job_start = Clock::now();
  const std::string compute = in.cpu_only ? "cpu" : "auto";
  record("ordinary_job_started", {{"jobId", job_id}, {"source", source_path_text(in.source)},
                                  {"sourceStartUs", in.source_start_us}, {"durationUs", in.duration_us},
                                  {"modelId", in.model_id}, {"language", in.language}, {"compute", compute}});
  // Must come before make_work_folder, which builds a path from the id.
  if (!valid_job_id(job_id)) return make_error(kSpeechJobIdInvalid, "Invalid speech job id");
  VX_ASSIGN_OR_RETURN(const stdfs::path made, make_work_folder(in, job_id));
  // Declared before the session and so destroyed after it: on every return the session goes first,
  // then the folder that holds its audio.
  const WorkFolder work{made};
  const stdfs::path wav = work.path / "window.wav";
  VX_ASSIGN_OR_RETURN(const std::unique_ptr<SpeechSession> created,
                      create_speech_session(in.roots, in.job, in.model_path, in.cpu_only));
  SpeechSession& session = *created;
  VX_ASSIGN_OR_RETURN(const Json first_identity, source_identity(in.source));
  // Needs the session, because the settings include the fingerprints of the runtimes it uses.
  const Json settings = checkpoint_settings(in, first_identity, session, compute);
  VX_ASSIGN_OR_RETURN(const SpeechCheckpointDir store, speech_checkpoint_directory(in.project_root, settings, true));
  // Describes the source afresh and compares it with the identity taken at the start, which is
  // also the one in the checkpoint settings.
  const auto source_unchanged = [&]() -> Status {
    VX_ASSIGN_OR_RETURN(const Json now, source_identity(in.source));
    if (now != first_identity) return speech_source_changed();
    return {};
  };
  // Rounds up: a duration of two and a half windows gives three, and the last one gets a len of
  // half a window. A duration of zero gives no windows.
  const std::uint64_t window_count = (in.duration_us + kMaxWindowUs - 1) / kMaxWindowUs;
  Extracted doc;
  Json executions = Json::array();
  for (std::uint64_t i = 0; i < window_count; ++i) {
    if (is_speech_cancel_requested(job)) return speech_cancelled();
    // Also runs ahead of cached windows, so answers from one source are not joined with those of
    // another.
    VX_TRY(source_unchanged());
    const std::uint64_t start = i * kMaxWindowUs;
    const std::uint64_t len = std::min(in.duration_us - start, kMaxWindowUs);
    // The index is enough as a key, since source, range, model and language are already part of
    // the store's identity.
    const std::string key = "ordinary-" + std::to_string(i);
    const Json window_data{{"jobId", job_id}, {"windowIndex", i + 1}, {"windowCount", window_count},
                           {"sourceStartUs", in.source_start_us + start}, {"durationUs", len}};
    // len makes a cached answer subject to the coverage check for this very window.
    std::optional<Json> raw = load_speech_checkpoint(store, key, len);
    if (raw) {
      record("ordinary_chunk_cached", window_data);
    } else {
      const auto window_start = Clock::now();
      record("ordinary_chunk_preparing", window_data);
      update_nle_job_progress(*in.app, job, "preparing-audio", static_cast<double>(start) * 0.95, std::nullopt);
      // Each uncached window writes to the same window.wav, so recognition has to finish before
      // the next one is prepared.
      VX_TRY(prepare_window_audio(in, wav, in.source_start_us + start, len, i, window_start, job_id));
      const SpeechProgressClosure closure{in.app, in.job.get(), start, len};
      VX_ASSIGN_OR_RETURN(
          Json answer, run_speech_recognition_session(session, wav, in.language, in.prompt, len, {i + 1, window_count, 0},
                                                      [&](const SpeechProgressDetail& d, double percent) {
                                                        publish_speech_job_progress(closure, d, percent);
                                                      }));
      if (is_speech_cancel_requested(job)) return speech_cancelled();
      // Must stay ahead of the save: an answer made while the source changed would otherwise be
      // stored under the old identity.
      VX_TRY(source_unchanged());
      // Stored inside the answer, so a window taken from the cache can still report how it was
      // first recognised.
      answer["vexloExecution"] = speech_execution_summary(session);
      VX_TRY(save_speech_checkpoint(store, key, answer));
      record("ordinary_chunk_checkpoint_saved", {{"jobId", job_id}, {"windowIndex", i + 1}, {"windowCount", window_count}});
      raw = std::move(answer);
    }
    VX_TRY(extract_window(*raw, i, start, len, doc));
    record("ordinary_chunk_completed", {{"jobId", job_id}, {"windowIndex", i + 1}, {"windowCount", window_count},
                                        {"elapsedMs", ms_since(job_start)}, {"cueCount", doc.cues.size()},
                                        {"tokenCount", doc.tokens.size()}});
    // The summary is optional: an answer without one is listed with a null execution, so
    // executions keeps one entry per window.
    const Json* execution = member(*raw, "vexloExecution");
    executions.push_back({{"windowIndex", i + 1}, {"execution", execution ? *execution : Json(nullptr)}});
    // Windows fill the first 95 percent of the duration; validating reports 97 and publishing 99,
    // so progress does not step back at the end.
    update_nle_job_progress(*in.app, job, "transcribing", static_cast<double>(start + len) * 0.95, std::nullopt);
  }
  if (is_speech_cancel_requested(job)) return speech_cancelled();
  update_nle_job_progress(*in.app, job, "validating", static_cast<double>(in.duration_us) * 0.97, std::nullopt);
  return publish_transcript(in, job_id, job_start, std::move(doc), std::move(executions));
}

}  // namespace vexlo::nle::speech
