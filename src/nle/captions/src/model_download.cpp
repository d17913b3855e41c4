/*
 * Connects caption models to the shared model download, supplying its texts and time limits and a
 * store that finds, reserves, verifies and releases model files. A download needs reserve first,
 * which puts a lease for the model's file into leases_. start_download then moves that lease to
 * the job thread, and from there on the store no longer holds it. If the thread cannot start, the
 * lease comes back and release can give it up.
 */
#include "vexlo/nle/captions/model_download.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/captions/model_catalogue.h"
#include "vexlo/nle/jobs/job_thread.h"

namespace vexlo::nle {
namespace stdfs = std::filesystem;

namespace {

std::string exceeded_text(std::uint64_t expected, std::uint64_t received) {
  return "Caption model exceeded expected size: expected " + std::to_string(expected) + ", received at least " +
         std::to_string(received);
}

models::ModelDownloadFamily make_family() {
  models::ModelDownloadFamily f;
  f.slot_kind = "captions";
  f.user_agent = kCaptionModelUserAgent;
  f.fetch_texts = {"Create model downloader: the HTTP client could not start", "Download caption model: ",
                   "Read caption model download: "};
  f.connect_seconds = kCaptionModelConnectSeconds;
  f.inactivity_seconds = kCaptionModelInactivitySeconds;
  f.write_prefix = "Write caption model: ";
  f.flush_prefix = "Flush caption model: ";
  f.exceeded = &exceeded_text;
  f.size_mismatch_prefix = "Caption model size mismatch: ";
  f.checksum_mismatch = "Caption model checksum mismatch";
  f.staged_phases = true;
  return f;
}

}  // namespace

const models::ModelDownloadFamily& caption_model_download_family() {
  // Built once, on first use. Being static, it can be returned by reference and used by a job
  // thread long after this call has ended.
  static const models::ModelDownloadFamily family = make_family();
  return family;
}

// ---- The store of the download start ---------------------------------------------

std::optional<CaptionModelFile> DiskCaptionModelStore::find(std::string_view id) {
  auto row = find_caption_model(id);
  if (!row) return std::nullopt;
  return CaptionModelFile{row->id, caption_model_file_name(*row), row->byte_length, row->sha1};
}

Result<stdfs::path> DiskCaptionModelStore::models_dir() {
  // One model's path is enough, because just its parent folder is used below.
  auto row = find_caption_model("tiny");
  auto path = resolve_caption_model_dir(*row);
  if (!path) return make_error("CAPTION_MODEL_DIR", path.error());
  // The reservation creates the folder; the folder named to the pages is
  // its canonical form, as the lease's destination is.
  std::error_code ec;
  // An error here is not tested at once: canonical overwrites ec and fails itself if the folder
  // does not exist, so the one check below covers that case.
  stdfs::create_directories(path->parent_path(), ec);
  stdfs::path canonical = stdfs::canonical(path->parent_path(), ec);
  if (ec) return make_error("CAPTION_MODEL_DIR", "Resolve caption model directory: " + ec.message());
  return canonical;
}

// The lease stays in leases_ under the model's id, and the reservation carries that id alone.
// Copying or dropping a reservation therefore frees nothing; release does.
Result<CaptionModelStore::Reservation> DiskCaptionModelStore::reserve(const CaptionModelFile& model) {
  VX_ASSIGN_OR_RETURN(stdfs::path dir, models_dir());
  auto lease = reserve_caption_model_operation(dir / model.file_name, safety_);
  if (!lease) return make_error("CAPTION_MODEL_RESERVE", lease.error());
  leases_.insert_or_assign(model.id, std::move(*lease));
  return Reservation{model.id};
}

// A reservation without a lease is not an error. After a successful start_download the thread has
// the lease, so this finds nothing and returns ok.
Status DiskCaptionModelStore::release(Reservation reservation) {
  auto it = leases_.find(reservation.model_id);
  if (it == leases_.end()) return ok_status();
  CaptionModelLease lease = std::move(it->second);
  // The entry goes before the lease is released, so a failed release does not leave a moved-from
  // lease behind.
  leases_.erase(it);
  if (auto released = release_caption_model_lease(std::move(lease)); !released)
    return make_error("CAPTION_MODEL_RELEASE", released.error());
  return ok_status();
}

bool DiskCaptionModelStore::verify(const stdfs::path& file, const CaptionModelFile& model) {
  auto row = find_caption_model(model.id);
  return row && verify_caption_model_file(file, *row);
}

Status DiskCaptionModelStore::start_download(std::shared_ptr<NleJob> job, Reservation& reservation,
                                             const CaptionModelFile& model, const stdfs::path&, const stdfs::path&) {
  auto row = find_caption_model(model.id);
  auto it = leases_.find(reservation.model_id);
  // Tested before the lease is moved, so this failure leaves leases_ as it was.
  if (!row || it == leases_.end()) return make_error("CAPTION_MODEL_RESERVE", "Caption model is not reserved");
  // The lease travels in a holder, so a thread that cannot start gives it
  // back to this store for the caller's release.
  auto holder = std::make_shared<std::optional<CaptionModelLease>>(std::move(it->second));
  leases_.erase(it);
  const commands::App* app = &app_;
  models::ModelSource source{caption_model_url(*row), caption_model_ca_bundle(), row->byte_length, row->sha1,
                             DigestKind::Sha1};
  Status started = start_job_thread(app_, job, {}, [app, job, holder, source = std::move(source)](HeldInputs) mutable {
    models::ModelDownload d{app, job, std::move(**holder), std::move(source)};
    // Moving the lease out leaves the optional engaged, so it is emptied explicitly.
    holder->reset();
    models::run_model_download(std::move(d), caption_model_download_family());
  });
  // A holder that is still filled after a failed start shows that the thread body did not take the
  // lease. The start result is tested first, so the holder is not read while a running thread may
  // be changing it.
  if (!started.ok() && *holder) leases_.insert_or_assign(model.id, std::move(**holder));
  return started;
}

}  // namespace vexlo::nle
