/*
 * Runs local speech recognition on a package's media as a background job and adopts the resulting
 * caption document. start_caption_generation checks the request, holds the source, reserves the
 * model and registers the job on the caller's thread, then hands all of it to run_caption_job on
 * the job's own thread. The held source and the model lease are the two resources to watch: once
 * taken, they must be given back or knowingly abandoned on each way out. The final phase is
 * written only after both have been dealt with, so that a clean-up failure can still turn a
 * success into a failure.
 */
#include "vexlo/nle/captions/caption_generation.h"
#include "vexlo/nle/captions/captions_states.h"

#include <sys/stat.h>

#include "vexlo/core/error_text.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/nle/captions/model_catalogue.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/jobs/generated_publication.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/speech/mixed/mixed_job.h"
#include "vexlo/nle/captions/caption_adoption.h"
#include "vexlo/nle/speech/ordinary.h"
#include "vexlo/nle/speech/worker.h"

namespace vexlo::nle::captions {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::JobKindSlot;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCancelling;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::publish_generated_media;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::settle_job_media_inputs;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::update_nle_job_progress;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;

namespace stdfs = std::filesystem;

namespace {


Error text_error(std::string text) { return make_error("CAPTION_GENERATION", std::move(text)); }
// Another room's refusal, told under this job's code with the text it had.
Error text_error(const Error& other) { return text_error(text_of_error(other)); }

// Changes only the bytes A to Z, whatever the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// UINT64_MAX - b cannot wrap, so the test itself is exact. With a = UINT64_MAX - 5 and b = 1000
// the result is UINT64_MAX instead of a wrapped 994.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The caption document goes out as the job's generated file (durably
// written, admitted, granted to the package) and is then adopted.
class JobCaptionOutput final : public speech::CaptionOutput {
 public:
  JobCaptionOutput(media::LocalMediaRegistry& registry, BackgroundJob& job, std::string package)
      : registry_(registry), job_(job), package_(std::move(package)) {}
  Status publish(const stdfs::path& path, const std::string& bytes) override {
    VX_TRY(publish_generated_media(registry_, job_, path.string(), media::GeneratedRole::Caption, bytes));
    return {};
  }
  // The first path is not used: adoption goes by the package given at construction and the
  // published path. The path returned is the one in the adoption record, which callers should use
  // from then on.
  Result<stdfs::path> adopt(const stdfs::path&, const stdfs::path& path) override {
    VX_ASSIGN_OR_RETURN(const NleAdoptedCaptions adopted, adopt_generated_captions(package_, path.string()));
    return stdfs::path(adopted.path);
  }

 private:
  media::LocalMediaRegistry& registry_;
  BackgroundJob& job_;
  std::string package_;
};

// What the job thread needs, gathered before it starts. Strings and numbers are copies and the job
// is shared, but app and registry are plain pointers, so both must outlive the thread.
struct CaptionJob {
  const commands::App* app = nullptr;
  media::LocalMediaRegistry* registry = nullptr;
  std::shared_ptr<BackgroundJob> job;
  std::string package;
  CaptionCatalogueModel row;
  // Taken from the probe's partialSha256; empty when the probe gives none.
  std::string fingerprint;
  std::uint64_t start_us = 0;
  // Already settled and never 0 here: start_caption_generation refuses an empty range before it
  // fills this in.
  std::uint64_t length_us = 0;
  std::string language;
  std::string prompt;
  bool cpu_only = false;
  bool recheck = false;
  // Stays 0 when the probe reports no byteLength. Only the mixed request uses it.
  std::uint64_t source_bytes = 0;
  speech::SpeechRuntimeRoots roots;
};

// The last state of a caption job: "cancelled" whatever the result once a
// cancel was asked, else "failed" or "completed".
void finish_caption_job(const commands::App& app, BackgroundJob& job, const Result<stdfs::path>& result) {
  job.with_progress([&](JobProgress& p) {
    // Cancellation is tested before the result, so a transcription that succeeds just after the
    // cancel still ends as cancelled and shows no output path. Either the flag or the phase is
    // enough.
    if (job.cancel_requested.load() || p.phase == kPhaseCancelling) {
      p.phase = std::string(kPhaseCancelled);
      p.output_path.reset();
      p.error.reset();
      p.resource_url.reset();
    } else if (!result) {
      p.phase = std::string(kPhaseFailed);
      p.error = "Caption generation failed: " + text_of_error(result.error());
      p.output_path.reset();
    } else {
      p.phase = std::string(kPhaseCompleted);
      p.output_path = result->string();
      // Work counted along the way may stop short of the total, so a completed job is set to full
      // here.
      p.completed = p.total;
      p.error.reset();
    }
    p.cancellable = false;
  });
  // Published after the update above, so that what goes out carries the final phase.
  publish_nle_job_progress(app, job);
}

// A worker or child whose end was not confirmed keeps the model reserved
// (its lease abandoned) until the process ends.
Status end_caption_model_lease(CaptionModelLease lease, bool clean) {
  // clean speaks for this job alone, while speech_cleanup_unconfirmed takes no job and can hold
  // the lease back even when this one ended well.
  if (!clean || speech::speech_cleanup_unconfirmed()) {
    { CaptionModelLease abandoned = std::move(lease); }
    return text_error("Caption worker cleanup requires native recovery");
  }
  if (auto released = release_caption_model_lease(std::move(lease)); !released)
    return text_error(released.error());
  return {};
}

void run_caption_job(CaptionJob in, CaptionModelLease lease, HeldInputs held) {
  BackgroundJob& job = *in.job;
  // The slot is a local of this function, so it stays taken until the job has settled its source,
  // ended its lease and written its last phase.
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(*in.app, job, "captions");
  if (!slot) {
    // Without a slot no worker has run, so source and model are simply handed back. This path
    // writes a phase only when that fails, and a source that cannot be settled also leaves the
    // lease abandoned.
    if (Status settled = settle_job_media_inputs(job, std::move(held)); !settled.ok()) {
      { CaptionModelLease abandoned = std::move(lease); }
      update_nle_job_progress(*in.app, job, kPhaseFailed, 0, settled.error().code);
    } else if (auto released = release_caption_model_lease(std::move(lease)); !released) {
      update_nle_job_progress(*in.app, job, kPhaseFailed, 0, text_of_error(released.error()));
    }
    return;
  }
  Result<stdfs::path> result = stdfs::path();
  JobCaptionOutput output(*in.registry, job, in.package);
  auto ffmpeg = media::find_media_program("ffmpeg");
  // A missing ffmpeg becomes the result instead of an early return, because the settling and
  // finishing steps below must still run.
  if (!ffmpeg.ok()) {
    result = ffmpeg.error();
  } else if (in.language == "mixed") {
    speech::mixed::MixedJobInputs m;
    m.app = in.app;
    m.job = in.job;
    m.package = in.package;
    // start_caption_generation puts exactly one input into held. This pointer refers into that
    // container, so held must not be moved until the transcription has returned.
    m.source = &held.front();
    m.modelPath = lease.destination();
    // The fields are filled by position, with the length before the start. Both are 64-bit
    // numbers, so swapping them would still compile.
    m.request = {in.fingerprint, in.row.id, in.row.sha1, in.prompt, in.length_us, in.start_us, in.source_bytes, in.recheck};
    m.cpuOnly = in.cpu_only;
    m.roots = in.roots;
    m.output = &output;
    m.ffmpeg = *ffmpeg;
    result = speech::mixed::run_mixed_transcription_job(m);
  } else {
    speech::OrdinarySpeechJob o;
    o.app = in.app;
    o.job = in.job;
    o.project_root = in.package;
    o.source = &held.front();
    o.model_path = lease.destination();
    o.model_id = in.row.id;
    o.model_sha1 = in.row.sha1;
    o.fingerprint = in.fingerprint;
    o.source_start_us = in.start_us;
    o.duration_us = in.length_us;
    o.language = in.language;
    o.prompt = in.prompt;
    o.cpu_only = in.cpu_only;
    o.roots = in.roots;
    o.output = &output;
    o.ffmpeg = *ffmpeg;
    result = speech::run_ordinary_speech_job(o);
  }
  // Runs after success and failure alike, and only once the transcription no longer needs the
  // source or the model file.
  Status settled = settle_job_media_inputs(job, std::move(held));
  // The flag is read after the run, because it is the run that may leave a worker unconfirmed.
  auto ended = end_caption_model_lease(std::move(lease), !job.cleanup_unconfirmed.load());
  // Clean-up errors replace only a success: the first failure is kept, so a transcription error is
  // not hidden by a later one from the source or the lease.
  if (result && !settled.ok()) result = code_only(settled.error().code);
  if (result && !ended) result = ended.error();
  finish_caption_job(*in.app, job, result);
}

// Releases the source and then the lease after a refusal; the first
// clean-up failure is what the page learns.
Error clean_up(media::PackageHeldInput held, std::optional<CaptionModelLease> lease, Error first) {
  // The status is kept and not returned at once, so the lease is released even when the source
  // release fails. If both fail, the source's error is the one returned; if both succeed, the
  // caller gets the refusal it passed in.
  Status released = media::release_package_media_input(std::move(held), true);
  std::optional<std::string> lease_error;
  if (lease) {
    auto done = release_caption_model_lease(std::move(*lease));
    if (!done) lease_error = text_of_error(done.error());
  }
  VX_TRY(released);
  if (lease_error) return text_error(*lease_error);
  return first;
}

}  // namespace

// Needs neither the source nor the model, so a bad request is refused before anything is held. An
// empty length_us in the result means that no length was asked for and the probe has to supply it.
Result<CheckedCaptionRequest> check_caption_request(const CaptionGenerationRequest& r) {
  CheckedCaptionRequest out;
  auto range = speech::mixed::resolve_transcription_source_range(r.source_start_us, r.source_duration_us);
  if (!range) return text_error(range.error());
  out.start_us = range->startUs;
  out.length_us = range->durationUs;
  // Lowered first, so "RU" passes as "ru"; later comparisons with "mixed" rely on this form.
  out.language = ascii_lower(r.language);
  if (out.language != "ru" && out.language != "uk" && out.language != "en" && out.language != "mixed" &&
      out.language != "auto")
    return text_error("Caption language must be auto, ru, uk, en or mixed");
  if (auto prompt = speech::mixed::validate_speech_prompt(r.prompt.value_or("")); !prompt)
    return text_error(prompt.error());
  if (r.recheck.value_or(false) && out.language != "mixed")
    return text_error("Manual mixed review requires mixed language mode");
  // The plan itself is thrown away; only whether one can be made matters. Without a requested
  // length this tests the caller's duration_us, so start_caption_generation asks again once the
  // real length is known.
  if (out.language == "mixed") {
    if (auto plan = speech::mixed::plan_mixed_transcription_windows(out.length_us.value_or(r.duration_us)); !plan)
      return text_error(plan.error());
  }
  return out;
}

Result<JobProgress> start_caption_generation(const CaptionGenerationContext& c, const CaptionGenerationRequest& r) {
  // The admission is held in a local until this function returns, so it covers the whole path from
  // the checks to the thread start.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, c.state.acquire_nle_job_admission());
  VX_ASSIGN_OR_RETURN(CheckedCaptionRequest checked, check_caption_request(r));
  auto row = find_caption_model(r.model_id);
  if (!row) return text_error(row.error());
  auto model_path = resolve_caption_model_dir(*row);
  if (!model_path) return text_error(model_path.error());
  VX_ASSIGN_OR_RETURN(stdfs::path package, normalize_nle_package_path(r.project_path));
  // From here on the source is held, so later refusals must go through clean_up; the ones above
  // can simply return.
  VX_ASSIGN_OR_RETURN(media::PackageHeldInput held,
                      media::hold_package_media_input(c.approvals, c.registry, c.safety, c.window_label,
                                                      package.string(), r.asset_path));
  auto lease = reserve_caption_model_operation(*model_path, c.safety);
  // No lease exists yet on this path, hence the empty optional: only the source has to be given
  // back.
  if (!lease) return clean_up(std::move(held), std::nullopt, text_error(lease.error()));
  // The file is verified after the reservation, at the path the lease itself names, which is also
  // the path the transcription is given.
  if (!verify_caption_model_file(lease->destination(), *row))
    return clean_up(std::move(held), std::move(*lease), text_error("Download and verify the selected caption model first"));

  // The preparation: the package, its owned-media folder, the source probed.
  struct stat st {};
  if (::stat((package / "project.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return clean_up(std::move(held), std::move(*lease),
                    text_error("Caption generation requires an open Vexlo package project"));
  if (Status layout = create_nle_package_layout(package); !layout.ok())
    return clean_up(std::move(held), std::move(*lease), layout.error());
  // The file name is only a trial for the path check and nothing is written to it here. A media
  // folder that fails the check is refused now, not after a long transcription.
  if (Status place = media::media_output_path_under_root(package.string(),
                                                          (package / "media/owned/captions-check.json").string());
      !place.ok())
    return clean_up(std::move(held), std::move(*lease), place.error());
  auto probe = media::prepare_held_input_for_child(held.input);
  if (!probe.ok()) return clean_up(std::move(held), std::move(*lease), probe.error());
  std::optional<std::uint64_t> probed;
  if (const auto it = probe->find("durationUs"); it != probe->end() && it->is_number_unsigned())
    probed = it->get<std::uint64_t>();
  // The requested length comes first, then the probed one, and the caller's own figure only when
  // the probe has none.
  const std::uint64_t length = checked.length_us ? *checked.length_us : probed.value_or(r.duration_us);
  // The range may pass the probed end by 1000 microseconds. With 10000000 probed and a start of
  // 4000000, a length of 6001000 is accepted and 6001001 refused. The saturating sums keep a huge
  // start from wrapping to a small end. Without a probed duration only a zero length is refused.
  if (length == 0 ||
      (probed && saturating_add(checked.start_us, length) > saturating_add(*probed, 1000)))
    return clean_up(std::move(held), std::move(*lease), text_error("Transcription range exceeds the source audio"));
  if (checked.language == "mixed") {
    if (auto plan = speech::mixed::plan_mixed_transcription_windows(length); !plan)
      return clean_up(std::move(held), std::move(*lease), text_error(plan.error()));
  }

  auto registered = c.state.register_nle_job("captions", std::max<std::uint64_t>(length, 1), "whisper-local");
  if (!registered.ok()) return clean_up(std::move(held), std::move(*lease), registered.error());
  std::shared_ptr<BackgroundJob> job = *registered;
  // The owner is copied from the token while held is still complete; its input is moved away
  // further down.
  job->set_media_owner(MediaOwner{held.token.window_label, held.token.owner_key, held.token.epoch});
  // Taken before the thread starts, so the caller gets the job as it was registered, however fast
  // the thread moves on.
  const JobProgress queued = job->snapshot();

  CaptionJob in;
  in.app = &c.app;
  in.registry = &c.registry;
  in.job = job;
  in.package = stdfs::canonical(package).string();
  in.row = *row;
  in.fingerprint = probe->value("partialSha256", std::string());
  in.start_us = checked.start_us;
  in.length_us = length;
  in.language = checked.language;
  in.prompt = r.prompt.value_or("");
  in.recheck = r.recheck.value_or(false);
  if (const auto it = probe->find("byteLength"); it != probe->end() && it->is_number_unsigned())
    in.source_bytes = it->get<std::uint64_t>();
  // Only the exact word "cpu" forces the CPU; a missing or other preference leaves the choice
  // open.
  in.cpu_only = r.compute_preference.value_or("auto") == "cpu";
  // Runtime roots set in the caption states take precedence over the installed ones.
  if (auto runtimes = c.caption_states ? c.caption_states->caption_speech_runtimes : nullptr) in.roots = runtimes->roots;
  else in.roots = speech::installed_speech_runtime_roots();
  // The lease travels in a holder: a thread that cannot start gives it back
  // here, so the job ends "failed" with its source and model released.
  auto holder = std::make_shared<std::optional<CaptionModelLease>>(std::move(*lease));
  HeldInputs inputs;
  inputs.push_back(std::move(held.input));
  Status started = start_job_thread(c.app, job, std::move(inputs),
                                    [in = std::move(in), holder](HeldInputs h) mutable {
                                      // Moving the lease out leaves the optional engaged, so the
                                      // reset is what marks it as taken for the check after
                                      // start_job_thread.
                                      CaptionModelLease owned = std::move(**holder);
                                      holder->reset();
                                      run_caption_job(std::move(in), std::move(owned), std::move(h));
                                    });
  if (!started.ok()) {
    // Still engaged means the thread body never ran, so the lease is released here. If that
    // release fails, its error is returned in place of the start error.
    if (*holder) {
      if (auto released = release_caption_model_lease(std::move(**holder)); !released) return text_error(released.error());
    }
    return started.error();
  }
  return queued;
}

}  // namespace vexlo::nle::captions
