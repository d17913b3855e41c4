/*
 * Carries one analysis job from its slot to its last progress phase. run_media_analysis_job calls
 * analyse, which makes and publishes the thumbnail, then decodes the waveform, then publishes a
 * record holding the results, whose URL is the job's outcome. The steps borrow the held input and
 * share the job, whose cancel flag they read; the input is settled before a final phase is
 * written. The publishing functions at the end check location and content before they touch the
 * registry or the disk.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/jobs/analysis_job.h"

#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media_probe/decode_child.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/jobs/waveform_peaks.h"
#include "vexlo/platform/process.h"
#include "vexlo/media/media_states.h"

namespace vexlo::nle::media_jobs {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::NleAssetAnalysis;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::advance_nle_job_progress;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::nle_text_error;
using vexlo::jobs::serialize_asset_analysis;
using vexlo::jobs::settle_job_media_inputs;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::ReadEnd;
using vexlo::media_probe::read_decode_output;
using vexlo::media_probe::reap_decode_child;
using vexlo::media_probe::start_decode_child;
using vexlo::media_probe::stop_decode_child;

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Whole-number arithmetic keeps the microseconds exact and the decimal mark a point in any locale:
// 2,500,000 gives "2.500000".
std::string seconds_six(std::uint64_t us) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(us / 1'000'000),
                static_cast<unsigned long long>(us % 1'000'000));
  return text;
}

// Failure texts of a step; "cancelled" ends the job without an error.
constexpr std::string_view kCancelled = "cancelled";

// Returns the PNG bytes with only their size checked; publish_analysis_thumbnail decodes them
// later. Once the child has started, each early exit before it is reaped stops it first.
Result<std::string> thumbnail_step(const MediaAnalysisJobInput& in, const media::HeldMediaInput& held,
                                   std::chrono::nanoseconds inactivity) {
  BackgroundJob& job = *in.job;
  fs::UniqueFd stdin_fd;
  auto args = build_thumbnail_args(&held, thumbnail_time_us(in.duration_us), stdin_fd);
  if (!args.ok()) return nle_text_error(text_of_error(args.error()));
  auto child = start_decode_child(job, std::move(args).value(), std::move(stdin_fd));
  if (!child.ok()) return nle_text_error("Start thumbnail analysis: " + child.error().message);
  std::string png;
  auto read = read_decode_output(job, *child, inactivity, [&](std::string_view bytes) {
    // Keeps at most one byte over the limit, which is enough to tell too large from exactly full:
    // 2,097,152 bytes pass and 2,097,153 do not. The stored size cannot go beyond that, so the
    // subtraction does not wrap.
    png.append(bytes.substr(0, kThumbnailByteLimit + 1 - png.size()));
    return png.size() <= kThumbnailByteLimit;
  });
  if (read.end != ReadEnd::Finished || job.cancel_requested.load()) {
    stop_decode_child(job, *child);
    if (job.cancel_requested.load()) return nle_text_error(std::string(kCancelled));
    return nle_text_error("Thumbnail analysis cancelled or exceeded bounds");
  }
  // The output has ended; the still is complete once the child has.
  auto termination = reap_decode_child(job, *child, Clock::now() + inactivity);
  if (!termination) {
    stop_decode_child(job, *child);
    return nle_text_error("Wait for thumbnail analysis: the child did not end");
  }
  const bool clean = !termination->by_signal && termination->exit_code == 0;
  // Cancellation is tested before the exit status, because a child ended by a cancel would
  // otherwise be reported as a failed analysis.
  if (job.cancel_requested.load()) return nle_text_error(std::string(kCancelled));
  if (!clean) return nle_text_error("Thumbnail analysis failed");
  return png;
}

// Folds the samples into peaks as they arrive instead of keeping the decoded audio, so the reader
// callback sets no byte limit.
Result<WaveformPeaks> waveform_step(const commands::App& app, const MediaAnalysisJobInput& in,
                                    const media::HeldMediaInput& held, std::chrono::nanoseconds inactivity) {
  BackgroundJob& job = *in.job;
  std::vector<std::string> args;
  fs::UniqueFd stdin_fd;
  if (Status built = build_envelope_decode_args(&held, args, stdin_fd); !built.ok())
    return nle_text_error(text_of_error(built.error()));
  auto child = start_decode_child(job, std::move(args), std::move(stdin_fd));
  if (!child.ok()) return nle_text_error("Start waveform analysis: " + child.error().message);
  WaveformPeakAccumulator peaks(initial_waveform_bucket(in.duration_us));
  // Expected output in bytes: seconds times 8000 samples times 4 bytes, so 10 s gives 320,000. The
  // floor of 1 keeps a zero duration out of the division below.
  const double expected = std::max(1.0, static_cast<double>(in.duration_us) / 1'000'000.0 * 8000.0 * 4.0);
  std::uint64_t total = 0;
  auto read = read_decode_output(job, *child, inactivity, [&](std::string_view bytes) {
    peaks.push_bytes(bytes);
    total += bytes.size();
    // Maps the decode onto 35 to 95 percent; half of the expected bytes gives 65. Audio longer
    // than the stated duration stays at 95, and 100 is left for the completed phase.
    advance_nle_job_progress(app, job, std::min(static_cast<double>(total) / expected, 1.0) * 60.0 + 35.0);
    return true;
  });
  // Cancellation, a read error and a stall each get their own text; whatever is neither of the
  // first two is reported as a stall.
  if (read.end != ReadEnd::Finished) {
    stop_decode_child(job, *child);
    if (read.end == ReadEnd::Cancelled || job.cancel_requested.load())
      return nle_text_error(std::string(kCancelled));
    if (read.end == ReadEnd::Failed) return nle_text_error("Read waveform analysis: " + read.error);
    return nle_text_error("Waveform analysis stalled");
  }
  auto termination = reap_decode_child(job, *child, Clock::now() + inactivity);
  if (!termination) {
    stop_decode_child(job, *child);
    return nle_text_error("Wait for waveform analysis: the child did not end");
  }
  const bool clean = !termination->by_signal && termination->exit_code == 0;
  if (job.cancel_requested.load()) return nle_text_error(std::string(kCancelled));
  // Fewer than 4 bytes is less than one 32-bit sample. A partial sample after whole ones is left
  // to finish().
  if (!clean || total < 4) return nle_text_error("Waveform analysis failed or returned no samples");
  return peaks.finish();
}

// The returned URL is that of the analysis record, not of the thumbnail. The registry is checked
// first, so its absence ends the job before a child is started.
Result<std::string> analyse(const commands::App& app, media::MediaStates& media_states, const MediaAnalysisJobInput& in,
                            const media::HeldMediaInput& held, std::chrono::nanoseconds inactivity) {
  BackgroundJob& job = *in.job;
  auto registry = media_states.media_registry;
  if (!registry) return nle_text_error("MEDIA_REGISTRY_UNAVAILABLE");
  NleAssetAnalysis record;
  record.asset_id = in.asset_id;
  record.fingerprint = in.fingerprint;
  if (in.has_video) {
    VX_ASSIGN_OR_RETURN(std::string png, thumbnail_step(in, held, inactivity));
    auto store = media::resolve_local_media_grants_dir();
    if (!store.ok()) return nle_text_error(text_of_error(store.error()));
    // The still is published before the waveform is decoded, so it stays in place if the waveform
    // step fails afterwards.
    auto published = publish_analysis_thumbnail(*registry, in.owner, in.package_root, in.paths.thumbnail, png, *store);
    if (!published.ok()) {
      // This code comes from the write or a step after it, when a file may already be on disk. The
      // flag marks the job as one whose cleanup is not confirmed.
      if (published.error().code == "MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED") job.cleanup_unconfirmed.store(true);
      return nle_text_error(text_of_error(published.error()));
    }
    record.thumbnail_path = in.paths.thumbnail;
    update_nle_job_progress(app, job, kPhaseRunning, 35, std::nullopt);
  } else {
    update_nle_job_progress(app, job, kPhaseRunning, 0, std::nullopt);
  }
  if (in.has_audio) {
    VX_ASSIGN_OR_RETURN(WaveformPeaks peaks, waveform_step(app, in, held, inactivity));
    // The peaks are stored inside the record, so the waveform path is the record's own path. An
    // asset without audio still gets a record, with these fields left unset.
    record.waveform_path = in.paths.record;
    record.waveform_bucket_samples = peaks.bucket_samples;
    record.peaks = std::move(peaks.peaks);
  }
  const std::string bytes = serialize_asset_analysis(record);
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok()) return nle_text_error(text_of_error(store.error()));
  auto url = media::publish_generated_output(*registry, in.owner, in.paths.record, media::GeneratedRole::Waveform,
                                             bytes, *store);
  if (!url.ok()) {
    if (url.error().code == "MEDIA_GENERATED_PUBLICATION_UNCONFIRMED") job.cleanup_unconfirmed.store(true);
    return nle_text_error(text_of_error(url.error()));
  }
  return url;
}

}  // namespace

// Half of 4 s gives 2 s, half of 30 s is cut to 5 s, and a zero duration seeks to the start.
std::uint64_t thumbnail_time_us(std::uint64_t duration_us) { return std::min<std::uint64_t>(duration_us / 2, 5'000'000); }

Result<std::vector<std::string>> build_thumbnail_args(const media::MediaInputRef& input, std::uint64_t time_us,
                                                      fs::UniqueFd& stdin_fd) {
  // "-ss" has to stand before the input: there it seeks in the input, while after it FFmpeg would
  // decode and discard everything up to that time.
  std::vector<std::string> args = {"-ss", seconds_six(time_us)};
  VX_TRY(media::append_ffmpeg_input_args(input, args, stdin_fd));
  // The height follows the aspect ratio, rounded to an even number, so 1920 by 1080 becomes 320 by
  // 180. The width equals kThumbnailWidthLimit, and check_png_still refuses anything wider.
  for (const char* a : {"-frames:v", "1", "-vf", "scale=320:-2", "-an", "-f", "image2pipe", "-vcodec", "png", "pipe:1"})
    args.emplace_back(a);
  return args;
}

Status build_envelope_decode_args(const media::MediaInputRef& input, std::vector<std::string>& args,
                                  fs::UniqueFd& stdin_fd) {
  // Replaces whatever the caller's list held.
  args = {"-v", "error"};
  VX_TRY(media::append_ffmpeg_input_args(input, args, stdin_fd));
  // The resampler fills gaps and a late start with silence, so a sample's position keeps matching
  // its time. Rate, channel count and sample format must agree with the byte estimate in
  // waveform_step and with the accumulator. The map needs an audio stream to exist, which is why
  // analyse asks has_audio first.
  for (const char* a : {"-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-vn", "-ac", "1", "-ar", "8000", "-f",
                        "f32le", "pipe:1"})
    args.emplace_back(a);
  return {};
}

void run_media_analysis_job(const commands::App& app, media::MediaStates& media_states, MediaAnalysisJobInput input, HeldInputs held, std::chrono::nanoseconds inactivity_limit) {
  BackgroundJob& job = *input.job;
  auto slot = acquire_job_kind_slot(app, job, "analysis");
  // Without a slot the inputs are still settled, and no phase is written here.
  if (!slot) {
    (void)settle_job_media_inputs(job, std::move(held));
    return;
  }
  update_nle_job_progress(app, job, kPhaseRunning, 0, std::nullopt);
  // The count is checked before front() is used, which an empty list does not allow.
  Result<std::string> outcome = held.size() == 1 ? analyse(app, media_states, input, held.front(), inactivity_limit)
                                                 : Result<std::string>(nle_text_error("MEDIA_INPUT_REOPEN"));
  Status settled = settle_job_media_inputs(job, std::move(held));
  // A failed settling turns a success into a failure but does not replace an earlier error.
  if (outcome.ok() && !settled.ok()) outcome = nle_text_error(settled.error().code);
  // Success is tested before the cancel flag, so a cancel that arrives after the record was
  // published still ends as completed.
  if (outcome.ok()) {
    // Path and URL are set before the phase changes, so whoever sees the job completed also finds
    // them.
    job.with_progress([&](JobProgress& p) {
      p.output_path = input.paths.record;
      p.resource_url = *outcome;
    });
    update_nle_job_progress(app, job, kPhaseCompleted, 100, std::nullopt);
  } else if (job.cancel_requested.load() || outcome.error().message == kCancelled) {
    update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
  } else {
    update_nle_job_progress(app, job, kPhaseFailed, 0, text_of_error(outcome.error()));
  }
}

Status check_thumbnail_location(std::string_view owner_project, std::string_view package_root,
                                std::string_view thumbnail) {
  std::error_code ec;
  const stdfs::path root = stdfs::canonical(std::string(package_root), ec);
  if (ec) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");
  const stdfs::path file{std::string(thumbnail)};
  if (root.string() != owner_project || !file.has_parent_path() || file.extension() != ".png")
    return media::media_error("MEDIA_ANALYSIS_LOCATION");
  std::error_code a, b;
  const stdfs::path parent = stdfs::canonical(file.parent_path(), a);
  const stdfs::path folder = stdfs::canonical(root / "cache/thumbnails", b);
  if (a || b || parent != folder) return media::media_error("MEDIA_ANALYSIS_LOCATION");
  return {};
}

namespace {

Status check_png_still(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return media::media_error("MEDIA_THUMBNAIL_INVALID");
  // Dimensions are checked before the pixel buffer is allocated, which bounds it to 320 * 4096 * 4
  // = 5,242,880 bytes.
  if (image.width < 1 || image.width > kThumbnailWidthLimit || image.height < 1 || image.height > kThumbnailHeightLimit) {
    png_image_free(&image);
    return media::media_error("MEDIA_THUMBNAIL_DIMENSIONS");
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // Decodes the whole image and discards the pixels, since a good header says nothing about
  // damaged or cut-off data behind it.
  const bool decoded = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!decoded) return media::media_error("MEDIA_THUMBNAIL_INVALID");
  return {};
}

}  // namespace

// All checks of place, owner, size and content come before the first change. From the write
// onwards each failure returns the one unconfirmed code, which analyse looks for.
Result<std::string> publish_analysis_thumbnail(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                               std::string_view package_root, std::string_view thumbnail,
                                               std::string_view png, media::MediaGrantStore& store) {
  VX_TRY(check_thumbnail_location(owner.owner_key, package_root, thumbnail));
  VX_TRY(registry.with_current_media_owner(owner));
  if (png.size() > kThumbnailByteLimit) return media::media_error("MEDIA_THUMBNAIL_QUOTA");
  VX_TRY(check_png_still(png));
  // The path's earlier registry entry is given up before the file is replaced, so it does not go
  // on standing for the new content. It stays released if the write then fails.
  VX_TRY(registry.release_media_output_path(owner, thumbnail));
  auto written = durable_write_checked_file(std::string(thumbnail), png);
  if (!written.ok()) return media::media_error("MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED");
  media::OutputReceipt receipt{written.value().published_path.string(), written.value().receipt};
  auto id = media::admit_media_file_analysis_output(registry, owner, receipt.path, receipt);
  if (!id.ok()) return media::media_error("MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED");
  // The still is the program's own image of the package from now on.
  auto source = registry.reopen_admitted_media_source(owner, receipt.path, media::MediaKind::Image);
  // Without a recorded grant the entry just admitted is released again, so no id is left for it.
  // The written file remains, and the result of the release does not change the error.
  if (!source.ok() ||
      !media::with_media_owner_grant_check_analysis(registry, owner, store, owner.owner_key, *source, png).ok()) {
    (void)registry.release_media_entry(owner, *id);
    return media::media_error("MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED");
  }
  return media::media_url(*id);
}

// Writes no file and leaves the grant store as it is. Location and grant are both checked before
// the image is admitted, so a refused image gets no registry entry.
Result<std::string> publish_project_image_url(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                              std::string_view package_root, std::string_view image,
                                              const media::MediaGrantStore& store) {
  VX_TRY(check_thumbnail_location(owner.owner_key, package_root, image));
  if (!media::is_produced_media_grant(store, owner.owner_key, image, "image"))
    return media::media_error("MEDIA_THUMBNAIL_UNTRUSTED");
  VX_ASSIGN_OR_RETURN(std::uint64_t id,
                      media::admit_media_file_generated_image(registry, owner, image, store, owner.owner_key));
  return media::media_url(id);
}

}  // namespace vexlo::nle::media_jobs
