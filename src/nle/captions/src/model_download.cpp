#include "vexlo/nle/captions/model_download.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/captions/model_catalogue.h"
#include "vexlo/nle/captions/model_fetch.h"
#include "vexlo/nle/jobs/job_thread.h"

namespace vexlo::nle {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kCancelled = kModelFetchCancelled;

// One transfer: the temporary file is made when the first body bytes
// arrive (after the status and any redirects), and every piece is written,
// hashed and counted as it comes.
struct Transfer {
  const commands::App* app = nullptr;
  NleJob* job = nullptr;
  CaptionModelLease* lease = nullptr;
  const CaptionCatalogueModel* row = nullptr;
  std::optional<CaptionModelPartial> partial;
  Hasher digest{DigestKind::Sha1};
  std::uint64_t count = 0;
};

std::optional<std::string> on_body(Transfer& t, const char* data, size_t n) {
  if (!t.partial) {
    auto made = create_caption_model_partial(*t.lease);
    if (!made) return made.error();
    t.partial = std::move(*made);
  }
  if (Status written = fs::write_all(t.partial->file.get(), data, n); !written.ok())
    return "Write caption model: " + written.error().message;
  t.digest.update(data, n);
  t.count += n;
  if (t.count > t.row->byte_length)
    return "Caption model exceeded expected size: expected " + std::to_string(t.row->byte_length) +
           ", received at least " + std::to_string(t.count);
  advance_nle_job_progress(*t.app, *t.job, static_cast<double>(t.count));
  return std::nullopt;
}

Result<void, std::string> fetch(Transfer& t) {
  ModelFetch f;
  f.url = caption_model_url(*t.row);
  f.ca_bundle = caption_model_ca_bundle();
  f.user_agent = kCaptionModelUserAgent;
  f.subject = "caption model";
  f.connect_seconds = kCaptionModelConnectSeconds;
  f.inactivity_seconds = kCaptionModelInactivitySeconds;
  f.job = t.job;
  f.on_body = [&t](const char* data, std::size_t n) { return on_body(t, data, n); };
  return fetch_model_file(f);
}

// Everything after the request up to the replacement of the model file.
Result<void, std::string> download_and_publish(Transfer& t) {
  VX_TRY(fetch(t));
  if (auto entered = enter_late_job_phase(*t.job, "validating", t.count); !entered.ok())
    return std::string(kCancelled);
  publish_nle_job_progress(*t.app, *t.job);
  if (!t.partial) {
    // An empty body: the temporary file is still made, so the size check
    // below speaks for it.
    auto made = create_caption_model_partial(*t.lease);
    if (!made) return made.error();
    t.partial = std::move(*made);
  }
  if (::fsync(t.partial->file.get()) != 0) return "Flush caption model: " + io::errno_text(errno);
  t.partial->file.reset();
  if (t.count != t.row->byte_length)
    return "Caption model size mismatch: expected " + std::to_string(t.row->byte_length) + ", received " +
           std::to_string(t.count);
  const std::string hex = t.digest.finish_hex();
  if (hex.size() != t.row->sha1.size() || !equals_ascii_case_insensitive(hex, t.row->sha1))
    return std::string("Caption model checksum mismatch");
  if (auto entered = enter_late_job_phase(*t.job, kPhasePublishing, t.count); !entered.ok())
    return std::string(kCancelled);
  publish_nle_job_progress(*t.app, *t.job);
  VX_TRY(install_model_file(*t.job, t.partial->path, t.lease->destination()));
  publish_nle_job_progress(*t.app, *t.job);
  return {};
}

}  // namespace

void run_caption_model_download(CaptionModelDownload d) {
  NleJob& job = *d.job;
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(*d.app, job, "captions");
  if (!slot) {
    if (auto released = release_caption_model_lease(std::move(d.lease)); !released)
      update_nle_job_progress(*d.app, job, kPhaseFailed, 0, released.error());
    return;
  }
  update_nle_job_progress(*d.app, job, kPhaseRunning, 0, std::nullopt);
  Transfer t;
  t.app = d.app;
  t.job = &job;
  t.lease = &d.lease;
  t.row = &d.row;
  Result<void, std::string> outcome = download_and_publish(t);
  t.partial.reset();  // closes the file before the release removes it
  auto released = release_caption_model_lease(std::move(d.lease));
  const double completed = static_cast<double>(t.count);
  if (!released) {
    update_nle_job_progress(*d.app, job, kPhaseFailed, completed, released.error());
  } else if (!outcome) {
    if (model_job_cancel_asked(job) || outcome.error() == kCancelled)
      update_nle_job_progress(*d.app, job, kPhaseCancelled, completed, std::nullopt);
    else
      update_nle_job_progress(*d.app, job, kPhaseFailed, completed, outcome.error());
  }
}

// ---- The store of the download start ---------------------------------------------

std::optional<CaptionModelFile> DiskCaptionModelStore::find(std::string_view id) {
  auto row = find_caption_model(id);
  if (!row) return std::nullopt;
  return CaptionModelFile{row->id, caption_model_file_name(*row), row->byte_length, row->sha1};
}

Result<stdfs::path> DiskCaptionModelStore::models_dir() {
  auto row = find_caption_model("tiny");
  auto path = resolve_caption_model_dir(*row);
  if (!path) return make_error("CAPTION_MODEL_DIR", path.error());
  // The reservation creates the folder; the folder named to the pages is
  // its canonical form, as the lease's destination is.
  std::error_code ec;
  stdfs::create_directories(path->parent_path(), ec);
  stdfs::path canonical = stdfs::canonical(path->parent_path(), ec);
  if (ec) return make_error("CAPTION_MODEL_DIR", "Resolve caption model directory: " + ec.message());
  return canonical;
}

Result<CaptionModelStore::Reservation> DiskCaptionModelStore::reserve(const CaptionModelFile& model) {
  VX_ASSIGN_OR_RETURN(stdfs::path dir, models_dir());
  auto lease = reserve_caption_model_operation(dir / model.file_name, safety_);
  if (!lease) return make_error("CAPTION_MODEL_RESERVE", lease.error());
  leases_.insert_or_assign(model.id, std::move(*lease));
  return Reservation{model.id};
}

Status DiskCaptionModelStore::release(Reservation reservation) {
  auto it = leases_.find(reservation.model_id);
  if (it == leases_.end()) return ok_status();
  CaptionModelLease lease = std::move(it->second);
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
  if (!row || it == leases_.end()) return make_error("CAPTION_MODEL_RESERVE", "Caption model is not reserved");
  // The lease travels in a holder, so a thread that cannot start gives it
  // back to this store for the caller's release.
  auto holder = std::make_shared<std::optional<CaptionModelLease>>(std::move(it->second));
  leases_.erase(it);
  const commands::App* app = &app_;
  Status started = start_job_thread(app_, job, {}, [app, job, holder, row = *row](HeldInputs) mutable {
    CaptionModelDownload d{app, job, std::move(**holder), std::move(row)};
    holder->reset();
    run_caption_model_download(std::move(d));
  });
  if (!started.ok() && *holder) leases_.insert_or_assign(model.id, std::move(**holder));
  return started;
}

}  // namespace vexlo::nle
