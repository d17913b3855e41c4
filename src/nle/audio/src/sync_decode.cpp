/*
 * Turns one clip's source range into mono 16-bit samples at 8000 Hz by running FFmpeg as a child
 * process over a held media input. decode_sync_audio holds the source, run_decode starts the child
 * and passes its output to SyncSampleReader, and the source is checked for change and released
 * before a result goes back. The outcome is the samples, a clip code that concerns this clip
 * alone, or a job error that ends the whole job. Cancellation and media ownership are tested again
 * between the steps, since either can change while FFmpeg runs.
 */
#include "vexlo/nle/audio/sync_decode.h"

#include <algorithm>

#include "vexlo/media/held_media_input.h"
#include "vexlo/nle/audio/extract_args.h"
#include "vexlo/media_probe/decode_child.h"
#include "vexlo/platform/files.h"

namespace vexlo::nle::audio {

using vexlo::jobs::BackgroundJob;
using vexlo::media_probe::ReadEnd;
using vexlo::media_probe::read_decode_output;
using vexlo::media_probe::reap_decode_child;
using vexlo::media_probe::start_decode_child;

namespace {

// Caps the memory set aside up front at 8,388,608 samples, about 17 minutes at 8000 Hz; a longer
// clip grows the vector as it arrives.
constexpr std::uint64_t kReserveLimit = 8'388'608;
// Samples accepted beyond the expected count, about 4 seconds at 8000 Hz.
constexpr std::uint64_t kOverrun = 32'768;
constexpr std::uint64_t kProgressStep = 524'288;
// FFmpeg silent on its output this long is taken for hung.
constexpr std::chrono::seconds kDecodeInactivity{60};

std::string text_of(const Error& e) { return e.code.empty() ? e.message : e.code; }

}  // namespace

// The -ss before -i seeks in the input, while the -t after it limits the output. The input is
// descriptor 0, reopened by path, so -nostdin keeps FFmpeg from also reading commands there.
std::vector<std::string> build_sync_decode_args(bool held_input, std::uint64_t start_us, std::uint64_t duration_us) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  if (start_us > 0) {
    args.emplace_back("-ss");
    args.push_back(ffmpeg_seconds(start_us));
  }
  if (held_input) {
    args.emplace_back("-protocol_whitelist");
    args.emplace_back("file");
  }
  args.emplace_back("-i");
  args.push_back(platform::descriptor_reopen_path(0));
  args.emplace_back("-t");
  args.push_back(ffmpeg_seconds(duration_us));
  // The resampler pads or trims so that output starts at time zero and gaps are filled, which
  // keeps a sample's index tied to its time in the range. The 8000 must agree with the 125 µs per
  // sample in SyncSampleReader and the rate given to align_audio.
  for (const char* a : {"-af", "aresample=async=1:first_pts=0", "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le",
                        "pipe:1"})
    args.emplace_back(a);
  return args;
}

// One sample at 8000 Hz lasts 125 µs, so a 10,000,000 µs clip expects 80,000 samples.
SyncSampleReader::SyncSampleReader(std::uint64_t duration_us) : expected_(duration_us / 125) {
  samples_.reserve(static_cast<std::size_t>(std::min(expected_, kReserveLimit)));
}

bool SyncSampleReader::push(std::string_view bytes) {
  // Tested before anything is stored, so a refused block leaves the samples as they were. The
  // extra 1 allows for a sample completed by the held byte.
  if (samples_.size() + bytes.size() / 2 + 1 > expected_ + kOverrun) return false;
  std::size_t i = 0;
  // A block may end in the middle of a sample. With 0x34 held and 0x12 first in the next block,
  // the sample is 0x1234; a negative pending_ means no byte is held.
  if (pending_ >= 0 && !bytes.empty()) {
    const auto high = static_cast<unsigned char>(bytes[0]);
    samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(pending_ | (high << 8))));
    pending_ = -1;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8))));
  }
  if (i < bytes.size()) pending_ = static_cast<unsigned char>(bytes[i]);
  return true;
}

// Cancellation is tested first, so a job that is both cancelled and revoked reports "cancelled".
// The text is in the message, with an empty code.
Status ensure_sync_job_current(const SyncJobContext& ctx) {
  if (ctx.job->cancel_requested.load()) return make_error("", "cancelled");
  if (!ctx.registry->with_current_media_owner(ctx.owner).ok()) return make_error("", "MEDIA_OWNER_REVOKED");
  return {};
}

bool media_owner_is_current(const SyncJobContext& ctx) { return ensure_sync_job_current(ctx).ok(); }

namespace {

// A job_error ends the whole job; succeeded false without one fails this clip only.
struct DecodeRun {
  bool succeeded = false;
  std::optional<std::string> job_error;
};

// Steps 4 to 9: the child over a reader of the held bytes.
DecodeRun run_decode(const SyncJobContext& ctx, const media::HeldMediaInput& held, const SyncClipSource& clip,
                     SyncSampleReader& reader, const std::function<void(double)>& progress) {
  BackgroundJob& job = *ctx.job;
  auto stdin_fd = media::reopen_media_input_for_read(held);
  if (!stdin_fd.ok()) return {false, text_of(stdin_fd.error())};
  auto child = start_decode_child(job, build_sync_decode_args(true, clip.source_start_us, clip.source_duration_us),
                                  std::move(*stdin_fd));
  if (!child.ok()) return {false, std::nullopt};
  std::uint64_t reported = 0;
  bool over = false;
  auto read = read_decode_output(
      job, *child, kDecodeInactivity,
      [&](std::string_view bytes) {
        if (!reader.push(bytes)) {
          over = true;
          return false;
        }
        const std::uint64_t count = reader.samples().size();
        if (count - reported >= kProgressStep) {
          reported = count;
          // The expected count is 0 for a clip under 125 µs, hence the divisor of at least 1; the
          // cap at 1.0 covers output that runs past the expected count.
          progress(std::min(static_cast<double>(count) / static_cast<double>(std::max<std::uint64_t>(reader.expected(), 1)), 1.0));
        }
        return true;
      },
      [&] { return media_owner_is_current(ctx); });
  const bool ended = read.end == ReadEnd::Finished && media_owner_is_current(ctx);
  std::optional<platform::ChildTermination> termination;
  // A child whose output finished gets the full inactivity time to exit; otherwise its process
  // group is killed and it gets 5 seconds.
  if (ended) {
    termination = reap_decode_child(job, *child, std::chrono::steady_clock::now() + kDecodeInactivity);
  } else {
    (void)child->process.kill_group();
    termination = reap_decode_child(job, *child, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
  (void)over;
  if (!termination) return {false, std::string("Wait for audio sync decode: the decoder did not end")};
  // Comes before the exit status is judged, so a decode cut short by cancellation is reported as
  // that and not as a failed clip.
  if (Status current = ensure_sync_job_current(ctx); !current.ok()) return {false, current.error().message};
  const bool clean = ended && !termination->by_signal && termination->exit_code == 0;
  if (clean) progress(1.0);
  return {clean, std::nullopt};
}

}  // namespace

SyncDecodeOutcome decode_sync_audio(const SyncJobContext& ctx, SyncClipSource clip,
                                    const std::function<void(double)>& progress) {
  if (Status current = ensure_sync_job_current(ctx); !current.ok()) return SyncJobError{current.error().message};
  auto held = media::hold_immutable_media_input_for_job(
      ctx.package_root, std::move(clip.source), [&] { return media_owner_is_current(ctx); }, *ctx.safety);
  if (!held.ok()) {
    const std::string code = text_of(held.error());
    if (code == "MEDIA_SOURCE_CHANGED" || code == "MEDIA_STAGE_SOURCE_CHANGED") return SyncClipCode{"SOURCE_CHANGED"};
    // The hold's callback gives only true or false, so the reason for stopping is looked up again
    // here.
    if (code == "MEDIA_STAGE_CANCELLED") {
      if (Status current = ensure_sync_job_current(ctx); !current.ok()) return SyncJobError{current.error().message};
      return SyncJobError{code};
    }
    if (code.starts_with("MEDIA_INPUT_")) return SyncJobError{code};
    return SyncClipCode{"DECODE_FAILED"};
  }
  SyncSampleReader reader(clip.source_duration_us);
  DecodeRun run;
  // The error is stored, not returned, because the held input must still be released below.
  if (Status current = ensure_sync_job_current(ctx); !current.ok())
    run.job_error = current.error().message;
  else
    run = run_decode(ctx, *held, clip, reader, progress);
  // Must precede the release, which moves the held input away.
  const bool changed = !media::check_media_source_unchanged(*held).ok();
  Status released = media::release_held_media_input(std::move(*held), ctx.job->children_confirmed());
  if (!released.ok()) return SyncJobError{text_of(released.error())};
  if (run.job_error) return SyncJobError{*run.job_error};
  if (changed) return SyncClipCode{"SOURCE_CHANGED"};
  if (!run.succeeded) return SyncClipCode{"DECODE_FAILED"};
  return std::move(reader.samples());
}

}  // namespace vexlo::nle::audio
