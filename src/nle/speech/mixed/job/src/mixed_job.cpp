/*
 * Runs one mixed transcription job from its inputs to a published caption file. The outer function
 * checks the duration and the job id, makes a work folder, hands over to run_in_folder and then
 * removes the folder whether or not the run succeeded. The inner one opens a speech session,
 * describes the source, picks a checkpoint store from that description and the settings, has the
 * windows transcribed and publishes the JSON. The context it fills is shared by the window steps
 * and lives as long as that call.
 */
#include <system_error>

#include "mixed_internal.h"
#include "vexlo/core/json.h"
#include "vexlo/jobs/job_registry.h"

namespace vexlo::nle::speech::mixed {

using vexlo::jobs::JobProgress;

namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

// 32 times 1,048,576 bytes, measured on the compact JSON; a transcript of exactly this size still
// passes.
constexpr std::size_t kMaxMixedCaptionBytes = 33'554'432;

// The id becomes part of a folder name and a file name, so dots, slashes and bytes outside ASCII
// are refused.
bool valid_job_id(const std::string& id) {
  for (unsigned char c : id)
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Everything between the job folder's creation and its removal.
Result<stdfs::path> run_in_folder(const MixedJobInputs& in, const std::string& job_id, const stdfs::path& folder) {
  VX_ASSIGN_OR_RETURN(const std::unique_ptr<speech::SpeechSession> created,
                      speech::create_speech_session(in.roots, in.job, in.modelPath, in.cpuOnly));
  speech::SpeechSession& session = *created;
  VX_ASSIGN_OR_RETURN(const std::string described, media::describe_media_input(in.source));
  VX_ASSIGN_OR_RETURN(Json identity, json::parse_value(described));
  const MixedTranscriptionRequest& r = in.request;
  // These values go into the choice of checkpoint store, which is why mixed_checkpoint_key carries
  // no prompt, model or source. The identity is copied here and moved into the context further
  // down, so this must come first.
  const Json settings{
      {"source", identity},
      {"sourceFingerprint", r.sourceFingerprint},
      {"sourceBytes", r.sourceByteLength},
      {"startUs", r.startUs},
      {"durationUs", r.durationUs},
      {"model", r.modelId},
      {"modelSha1", r.modelSha1},
      {"prompt", r.prompt},
      {"policy", kMixedPolicy},
      {"runtime", "speech-v2-vad-source:" +
                      (session.vulkan_runtime ? session.vulkan_runtime->fingerprint : std::string("none")) + ":" +
                      session.cpu_runtime.fingerprint},
      {"compute", in.cpuOnly ? "cpu" : "auto"}};
  // A requested review recognises every window afresh and stores nothing.
  VX_ASSIGN_OR_RETURN(speech::SpeechCheckpointDir store,
                      speech::speech_checkpoint_directory(in.package, settings, !r.recheckRequested));

  MixedTranscriptionContext c;
  c.app = in.app;
  c.job = in.job;
  // Borrowed pointer: `created` owns the session until this function returns, which is before the
  // work folder is removed.
  c.session = &session;
  c.jobFolder = folder;
  c.checkpoints = std::move(store);
  c.sourceIdentity = std::move(identity);
  c.source = in.source;
  c.ffmpeg = in.ffmpeg;
  c.rangeStartUs = r.startUs;
  c.rangeDurationUs = r.durationUs;
  VX_ASSIGN_OR_RETURN(Json transcript, transcribe_mixed_windows(r, c));
  // Cached and fresh recognitions both append to c.executions, so the list is complete only after
  // the windows are done.
  transcript["reelsTranscript"]["provenance"]["executions"] = c.executions;
  VX_TRY(mixed_job_cancelled(c));
  const std::string bytes = json::to_compact(transcript);
  if (bytes.size() > kMaxMixedCaptionBytes) return make_error(speech::kSpeechTranscriptTooLarge, "Mixed captions exceed 32 MiB");
  report_mixed_progress(c, "publishing", 0.99 * static_cast<double>(r.durationUs), "whisper-mixed-timing");
  const stdfs::path output = in.package / "media" / "owned" / ("captions-mixed-" + job_id + ".json");
  VX_TRY(in.output->publish(output, bytes));
  // A cancel that arrives during publishing still ends the job before the file is adopted.
  VX_TRY(mixed_job_cancelled(c));
  return in.output->adopt(in.package, output);
}

}  // namespace

Result<stdfs::path> run_mixed_transcription_job(const MixedJobInputs& in) {
  // Called for its error alone, so that a duration that cannot be planned fails before a folder
  // exists.
  VX_TRY(plan_mixed_transcription_windows(in.request.durationUs));
  const std::string job_id = in.job->with_progress([](JobProgress& p) { return p.job_id; });
  if (!valid_job_id(job_id)) return make_error(speech::kSpeechJobIdInvalid, "Invalid internal mixed job id");
  const stdfs::path folder = in.package / "cache" / "renders" / ("mixed-" + job_id);
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return make_error(speech::kSpeechWorkFolder, "Prepare mixed job directory: " + ec.message());
  Result<stdfs::path> result = run_in_folder(in, job_id, folder);
  ec.clear();
  stdfs::remove_all(folder, ec);
  // A folder that could not be removed needs recovery by hand; a run that
  // failed keeps its own failure.
  if (ec && ec != std::errc::no_such_file_or_directory && result)
    return make_error(speech::kSpeechCleanupUnconfirmed, "Caption worker cleanup requires native recovery");
  return result;
}

}  // namespace vexlo::nle::speech::mixed
