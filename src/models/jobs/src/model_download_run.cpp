/*
 * Carries one model download job from taking its slot to its last record. run_model_download fills
 * a Transfer that borrows the job, lease, source and family, and download_and_install takes it
 * through fetch, flush, size and digest checks and the replacement of the model file. Errors
 * travel back as a Status, and finish turns that, together with the result of giving back the
 * lease, into the job's final phase. Families with staged_phases also show their late phases and
 * real byte counts; for the others most of that stays silent. The temporary file has to be closed
 * before the lease is released, and the lease released before finish runs.
 */
#include "vexlo/models/model_download_run.h"

#include <unistd.h>

#include <cerrno>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/models/model_errors.h"
#include "vexlo/models/model_verify.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"

namespace vexlo::models {

using vexlo::jobs::JobKindSlot;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::advance_nle_job_progress;
using vexlo::jobs::enter_late_job_phase;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCancelling;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhasePublishing;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::read_job_completed;
using vexlo::jobs::update_nle_job_progress;

namespace {


// One transfer: every piece is checked against the size, written, hashed
// and counted as it comes.
struct Transfer {
  const commands::App* app = nullptr;
  BackgroundJob* job = nullptr;
  ModelLease* lease = nullptr;
  const ModelSource* source = nullptr;
  const ModelDownloadFamily* family = nullptr;
  std::optional<ModelPartial> partial;
  std::optional<Hasher> digest;
  // Includes a piece that was refused for its size, so it can end above what the file holds.
  std::uint64_t count = 0;
};

Status ensure_partial(Transfer& t) {
  // The temporary file is made with the first body piece, so a request that fails before any data
  // leaves none behind.
  if (t.partial) return {};
  VX_ASSIGN_OR_RETURN(ModelPartial made, create_model_partial(*t.lease));
  t.partial = std::move(made);
  return {};
}

ModelFetchStop on_body(Transfer& t, const char* data, std::size_t n) {
  VX_TRY(ensure_partial(t));
  // A piece past the expected size is never written.
  if (t.count + n > t.source->byte_length) {
    // Counted though not written, so the error text and a staged job's last record show what
    // arrived. With 1000 bytes expected and 900 counted, a piece of 200 makes 1100 and stops the
    // transfer.
    t.count += n;
    return make_error(kModelSizeExceeded, t.family->exceeded(t.source->byte_length, t.count));
  }
  if (Status written = fs::write_all(t.partial->file.get(), data, n); !written.ok())
    return with_family_prefix(t.family->write_prefix, std::move(written).error());
  // Hashing follows a full write, so the digest covers exactly the bytes in the file.
  t.digest->update(data, n);
  t.count += n;
  advance_nle_job_progress(*t.app, *t.job, static_cast<double>(t.count));
  return std::nullopt;
}

Status fetch(Transfer& t) {
  const ModelDownloadFamily& family = *t.family;
  ModelFetch f;
  f.url = t.source->url;
  f.ca_bundle = t.source->ca_bundle;
  f.user_agent = family.user_agent;
  f.texts = family.fetch_texts;
  f.connect_seconds = family.connect_seconds;
  f.total_seconds = family.total_seconds;
  f.inactivity_seconds = family.inactivity_seconds;
  BackgroundJob* job = t.job;
  // Both callbacks borrow from this call's caller; that holds because fetch_model_file returns
  // only after the transfer has ended.
  f.cancel_asked = [job] { return model_job_cancel_asked(*job); };
  f.on_body = [&t](const char* data, std::size_t n) { return on_body(t, data, n); };
  return fetch_model_file(f);
}

// Enters a staged family's late phase; a cancel that came first wins.
Status enter_phase(Transfer& t, std::string_view phase) {
  if (!t.family->staged_phases) return {};
  if (auto entered = enter_late_job_phase(*t.job, phase, t.count); !entered.ok()) return model_fetch_cancelled();
  publish_nle_job_progress(*t.app, *t.job);
  return {};
}

// Everything after the request up to the replacement of the model file.
Status download_and_install(Transfer& t) {
  const ModelDownloadFamily& family = *t.family;
  VX_TRY(fetch(t));
  VX_TRY(enter_phase(t, "validating"));
  VX_TRY(ensure_partial(t));  // an empty body: the size check speaks for it
  // The contents are flushed before the rename in install_model_file, so a crash cannot leave the
  // model's name on data that never reached the disk.
  if (::fsync(t.partial->file.get()) != 0) return with_family_prefix(family.flush_prefix, io::from_errno(errno));
  t.partial->file.reset();
  // Too many bytes already stopped in on_body, so this catches a short body: 600 of 1000 gives
  // "expected 1000, received 600".
  if (t.count != t.source->byte_length)
    return make_error(kModelSizeMismatch, std::string(family.size_mismatch_prefix) + "expected " +
                                              std::to_string(t.source->byte_length) + ", received " +
                                              std::to_string(t.count));
  if (!digest_matches(t.digest->finish_hex(), t.source->digest))
    return make_error(kModelChecksumMismatch, std::string(family.checksum_mismatch));
  VX_TRY(enter_phase(t, kPhasePublishing));
  VX_TRY(install_model_file(*t.job, t.partial->path, t.lease->destination()));
  // install_model_file changes the record without publishing it. A staged family shows "completed"
  // here, while the lease is still held; the others wait for finish.
  if (family.staged_phases) publish_nle_job_progress(*t.app, *t.job);
  return {};
}

// The job's last record once the lease is given back.
void finish(const Transfer& t, const Status& outcome, const Status& released) {
  const commands::App& app = *t.app;
  BackgroundJob& job = *t.job;
  const bool staged = t.family->staged_phases;
  const double counted = staged ? static_cast<double>(t.count) : 0;
  // A lease that could not be given back fails the job even when the model was installed. An
  // unstaged 1000-byte download then keeps the completed count that the install recorded, while
  // one that failed earlier reports 0.
  if (!released) {
    const double completed = staged ? counted : (outcome.ok() ? read_job_completed(job) : 0);
    update_nle_job_progress(app, job, kPhaseFailed, completed, text_of_error(released.error()));
  } else if (outcome.ok()) {
    if (!staged) publish_nle_job_progress(app, job);
  } else if (model_job_cancel_asked(job) || outcome.error().code == kModelCancelled) {
    update_nle_job_progress(app, job, kPhaseCancelled, counted, std::nullopt);
  } else {
    fail_nle_job(app, job, counted, outcome.error());
  }
}

}  // namespace

bool model_job_cancel_asked(BackgroundJob& job) {
  // A cancel shows either as the flag or as the phase, so both are looked at.
  if (job.cancel_requested.load()) return true;
  return job.with_progress([](JobProgress& p) { return p.phase == kPhaseCancelling; });
}

std::string model_output_path_text(const std::filesystem::path& destination) {
  std::error_code ec;
  // Only the folder is resolved, not the file name. With /a/link pointing to /b, /a/link/m.bin
  // becomes /b/m.bin; when the folder cannot be resolved, the path stays as given.
  const std::filesystem::path folder = std::filesystem::canonical(destination.parent_path(), ec);
  return vexlo::jobs::sanitize_utf8((ec ? destination : folder / destination.filename()).string());
}

Status install_model_file(BackgroundJob& job, const std::filesystem::path& partial, const std::filesystem::path& destination) {
  return job.with_progress([&](JobProgress& p) -> Status {
    // The last point where a cancel counts. Test, replacement and completed record share one
    // with_progress call, and a failed replacement returns before any field changes.
    if (job.cancel_requested.load() || p.phase == kPhaseCancelling) return model_fetch_cancelled();
    VX_TRY(publish_replace_file(partial, destination));
    p.phase = std::string(kPhaseCompleted);
    p.completed = p.total;
    p.output_path = model_output_path_text(destination);
    p.cancellable = false;
    p.error.reset();
    return {};
  });
}

void run_model_download(ModelDownload d, const ModelDownloadFamily& family) {
  BackgroundJob& job = *d.job;
  // Kept in a local, so the slot is held until after finish has written the last record.
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(*d.app, job, family.slot_kind);
  if (!slot) {
    // Without a slot nothing is downloaded, but the lease still has to go back; this function
    // writes a record here only when that fails.
    if (Status released = release_model_lease(std::move(d.lease)); !released.ok())
      update_nle_job_progress(*d.app, job, kPhaseFailed, 0, text_of_error(released.error()));
    return;
  }
  update_nle_job_progress(*d.app, job, kPhaseRunning, 0, std::nullopt);
  Transfer t;
  t.app = d.app;
  t.job = &job;
  t.lease = &d.lease;
  t.source = &d.source;
  t.family = &family;
  // on_body uses the digest without testing it, so it must exist before the fetch starts.
  t.digest.emplace(d.source.kind);
  Status outcome = download_and_install(t);
  t.partial.reset();  // closes the file before the release removes it
  Status released = release_model_lease(std::move(d.lease));
  finish(t, outcome, released);
}

}  // namespace vexlo::models
