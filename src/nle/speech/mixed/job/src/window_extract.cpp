/*
 * Cuts the audio of one window out of the source with FFmpeg and measures how active it is. The
 * source is first compared with the identity recorded at the start of the job, then the process is
 * spawned and supervised while its progress lines feed the job's progress. The result is
 * window.wav in the job folder, which the recognition step reads afterwards. Each window writes to
 * that same path, so a window's recognitions must be finished before the next extraction begins.
 */
#include <algorithm>
#include <charconv>

#include "vexlo/core/json.h"
#include "vexlo/nle/audio/extract_args.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "mixed_internal.h"
#include "vexlo/nle/speech/mixed/window_audio.h"
#include "vexlo/nle/speech/progress.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::speech::mixed {

using vexlo::jobs::LinePolicy;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::supervise_media_process;

namespace {

constexpr const char* kPrimaryLabel = "whisper-mixed-primary";

// FFmpeg's progress records move the window's first tenth; every "key=value"
// record is consumed, other lines are kept for the failure text.
class ExtractionProgress final : public LinePolicy {
 public:
  ExtractionProgress(MixedTranscriptionContext& c, const TranscriptionWindow& w) : c_(c), w_(w) {}
  bool handle(std::string_view line) override {
    if (line.rfind("out_time_us=", 0) == 0) {
      // 12 is the length of "out_time_us=".
      const std::string_view v = line.substr(12);
      double us = 0;
      const auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), us);
      // The whole value must parse: "N/A" or trailing characters give no report, and isfinite
      // drops the "inf" and "nan" that from_chars accepts. The line is consumed all the same.
      if (err == std::errc() && end == v.data() + v.size() && std::isfinite(us)) {
        report_mixed_progress(c_, "preparing-audio", extraction_progress_us(w_, us), kPrimaryLabel);
      }
    }
    return line.find('=') == std::string_view::npos;
  }

 private:
  MixedTranscriptionContext& c_;
  const TranscriptionWindow& w_;
};

}  // namespace

Status check_mixed_source(MixedTranscriptionContext& c, bool reopen_error_as_change) {
  // Without a recorded identity there is nothing to compare, and the check passes.
  if (!c.sourceIdentity) return {};
  auto described = media::describe_media_input(c.source);
  if (!described) {
    if (reopen_error_as_change) return speech::speech_source_changed();
    return std::move(described).error();
  }
  auto now = json::parse_value(*described);
  // A description that no longer parses counts as a change, like one that differs in any field.
  if (!now || *now != *c.sourceIdentity) return speech::speech_source_changed();
  return {};
}

Result<double> extract_mixed_window_audio(MixedTranscriptionContext& c, const TranscriptionWindow& w) {
  // Passing false keeps the real reopen error here; after a recognition the same check passes true
  // and reports a changed source instead.
  VX_TRY(check_mixed_source(c, false));
  report_mixed_progress(c, "preparing-audio", 0.95 * static_cast<double>(w.startUs), kPrimaryLabel);
  const std::filesystem::path wav = c.jobFolder / "window.wav";
  std::vector<std::string> args;
  // Declared out here so that the descriptor stays open until the child has been started with it.
  fs::UniqueFd stdin_fd;
  // Window times count from the range start: a range at 10,000,000 and a padded start of
  // 28,000,000 seek to 38,000,000 in the source.
  VX_TRY(audio::build_speech_audio_extract_args(args, c.source, stdin_fd, wav.string(), c.rangeStartUs + w.paddedStartUs,
                                                w.paddedEndUs - w.paddedStartUs));
  runtime::MediaCommand command{c.ffmpeg, std::move(args), std::nullopt, {}};
  auto child = stdin_fd.valid() ? runtime::spawn_media_process(command, stdin_fd.get())
                                : runtime::spawn_media_process_default(command);
  if (!child)
    return make_error(speech::kSpeechAudioPreparationFailed, "Start mixed audio extraction: " + child.error().message);
  ExtractionProgress policy(c, w);
  const MediaProcessOutcome outcome = supervise_media_process(*c.job, std::move(*child), c.audioInactivity, policy);
  const auto* code = std::get_if<std::int32_t>(&outcome.exit);
  // An exit without a plain code fails as well, and so does code 0 when the job's process cleanup
  // is unconfirmed.
  if (code == nullptr || *code != 0 || c.job->cleanup_unconfirmed.load()) {
    if (outcome.stalled) return make_error(speech::kSpeechAudioPreparationStalled, "Mixed audio extraction stalled");
    return make_error(speech::kSpeechAudioPreparationFailed, "Mixed audio extraction: " + outcome.stderr_text);
  }
  if (speech::is_speech_cancel_requested(*c.job)) return speech::speech_cancelled();
  // The file begins at the padded start, so the window is shifted into it. With a window of 30 to
  // 60 s padded to 28 to 62 s, seconds 2 to 32 are measured and the padding is left out.
  return measure_window_audio_activity(wav, w.startUs - w.paddedStartUs, w.endUs - w.paddedStartUs);
}

}  // namespace vexlo::nle::speech::mixed
