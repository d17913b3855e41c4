#include "vexlo/nle/tracking/model_download.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/captions/model_fetch.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/nle/jobs/job_thread.h"
#include "vexlo/nle/recording_import/caption_model_start.h"
#include "vexlo/nle/tracking/model_catalogue.h"
#include "vexlo/nle/tracking/tracking_project.h"

namespace vexlo::nle {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kCancelled = kModelFetchCancelled;

// One transfer: the temporary file is made when the first body bytes
// arrive (after the status), and each chunk is counted, written and hashed.
struct Transfer {
  const commands::App* app = nullptr;
  NleJob* job = nullptr;
  CaptionModelLease* lease = nullptr;
  const TrackingModelSpec* spec = nullptr;
  std::optional<CaptionModelPartial> partial;
  Hasher digest{DigestKind::Sha256};
  std::uint64_t count = 0;
};

Result<void, std::string> ensure_partial(Transfer& t) {
  if (t.partial) return {};
  auto made = create_caption_model_partial(*t.lease);
  if (!made) return made.error();
  t.partial = std::move(*made);
  return {};
}

std::optional<std::string> on_body(Transfer& t, const char* data, std::size_t n) {
  if (auto made = ensure_partial(t); !made) return made.error();
  t.count += n;
  // A chunk past the expected size is never written.
  if (t.count > t.spec->byte_length) return std::string("Tracking model exceeded its expected size");
  if (Status written = fs::write_all(t.partial->file.get(), data, n); !written.ok())
    return "Write tracking model: " + written.error().message;
  t.digest.update(data, n);
  advance_nle_job_progress(*t.app, *t.job, static_cast<double>(t.count));
  return std::nullopt;
}

Result<void, std::string> fetch(Transfer& t) {
  ModelFetch f;
  f.url = t.spec->url;
  f.ca_bundle = tracking_model_ca_bundle();
  f.user_agent = kTrackingModelUserAgent;
  f.subject = "tracking model";
  f.connect_seconds = kTrackingModelConnectSeconds;
  f.total_seconds = kTrackingModelRequestSeconds;
  f.job = t.job;
  f.on_body = [&t](const char* data, std::size_t n) { return on_body(t, data, n); };
  return fetch_model_file(f);
}

// Everything after the request up to the replacement of the model file.
Result<void, std::string> download_and_install(Transfer& t) {
  VX_TRY(fetch(t));
  VX_TRY(ensure_partial(t));  // an empty body: the size check speaks for it
  if (::fsync(t.partial->file.get()) != 0) return "Flush tracking model: " + io::errno_text(errno);
  t.partial->file.reset();
  if (t.count != t.spec->byte_length)
    return "Tracking model size mismatch: expected " + std::to_string(t.spec->byte_length) + ", received " +
           std::to_string(t.count);
  const std::string hex = t.digest.finish_hex();
  if (hex.size() != t.spec->sha256.size() || !equals_ascii_case_insensitive(hex, t.spec->sha256))
    return std::string("Tracking model checksum mismatch");
  VX_TRY(install_model_file(*t.job, t.partial->path, t.lease->destination()));
  return {};
}

struct TrackingModelDownload {
  const commands::App* app = nullptr;
  std::shared_ptr<NleJob> job;
  CaptionModelLease lease;
  TrackingModelSpec spec;
};

void run_tracking_model_download(TrackingModelDownload d) {
  NleJob& job = *d.job;
  // Downloads share the analysis jobs' two places.
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(*d.app, job, "analysis");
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
  t.spec = &d.spec;
  Result<void, std::string> outcome = download_and_install(t);
  t.partial.reset();  // closes the file before the release removes it
  auto released = release_caption_model_lease(std::move(d.lease));
  if (!released) {
    update_nle_job_progress(*d.app, job, kPhaseFailed, outcome ? read_job_completed(job) : 0, released.error());
  } else if (outcome) {
    publish_nle_job_progress(*d.app, job);
  } else if (model_job_cancel_asked(job) || outcome.error() == kCancelled) {
    update_nle_job_progress(*d.app, job, kPhaseCancelled, 0, std::nullopt);
  } else {
    update_nle_job_progress(*d.app, job, kPhaseFailed, 0, outcome.error());
  }
}

// The model store of one download start: the catalogue, the model folder,
// the reservation and the thread that takes it over.
class TrackingModelStore final : public CaptionModelStore {
 public:
  TrackingModelStore(const commands::App& app, const update_safety::UpdateSafety& safety)
      : app_(app), safety_(safety) {}

  std::optional<CaptionModelFile> find(std::string_view id) override {
    auto spec = tracking_model_spec(id);
    if (!spec.ok()) return std::nullopt;
    spec_ = *spec;
    return CaptionModelFile{spec->id, spec->file_name, spec->byte_length, {}};
  }
  Result<stdfs::path> models_dir() override {
    VX_ASSIGN_OR_RETURN(stdfs::path file, tracking_model_path(*spec_));
    // The folder named in the job is the canonical one, as the
    // reservation's destination is.
    std::error_code ec;
    stdfs::create_directories(file.parent_path(), ec);
    stdfs::path canonical = stdfs::canonical(file.parent_path(), ec);
    if (ec) return tracking_error("Resolve tracking model directory: " + ec.message());
    return canonical;
  }
  // The reservation makes the folder and gives the destination in its
  // canonical form, which every later step uses.
  Result<Reservation> reserve(const CaptionModelFile& model) override {
    VX_ASSIGN_OR_RETURN(stdfs::path dir, models_dir());
    auto lease = reserve_caption_model_operation(dir / model.file_name, safety_);
    if (!lease) return make_error("TRACKING_MODEL_RESERVE", lease.error());
    lease_.emplace(std::move(*lease));
    return Reservation{model.id};
  }
  Status release(Reservation) override {
    if (!lease_) return ok_status();
    CaptionModelLease lease = std::move(*lease_);
    lease_.reset();
    if (auto released = release_caption_model_lease(std::move(lease)); !released)
      return make_error("TRACKING_MODEL_RELEASE", released.error());
    return ok_status();
  }
  bool verify(const stdfs::path&, const CaptionModelFile&) override {
    return lease_ && verify_tracking_model_file(lease_->destination(), *spec_);
  }
  Status start_download(std::shared_ptr<NleJob> job, Reservation&, const CaptionModelFile&, const stdfs::path&,
                        const stdfs::path&) override {
    // The lease travels in a holder, so a thread that cannot start gives it
    // back to this store for the caller's release.
    auto holder = std::make_shared<std::optional<CaptionModelLease>>(std::move(*lease_));
    lease_.reset();
    const commands::App* app = &app_;
    Status started = start_job_thread(app_, job, {}, [app, job, holder, spec = *spec_](HeldInputs) mutable {
      TrackingModelDownload d{app, job, std::move(**holder), std::move(spec)};
      holder->reset();
      run_tracking_model_download(std::move(d));
    });
    if (!started.ok() && *holder) lease_.emplace(std::move(**holder));
    return started;
  }
  // The destination as the reservation gave it.
  std::optional<stdfs::path> destination() const {
    return lease_ ? std::optional<stdfs::path>(lease_->destination()) : std::nullopt;
  }

 private:
  const commands::App& app_;
  const update_safety::UpdateSafety& safety_;
  std::optional<TrackingModelSpec> spec_;
  std::optional<CaptionModelLease> lease_;
};

}  // namespace

Result<NleJobProgress> download_tracking_model(const commands::App& app, NleState& state,
                                               const update_safety::UpdateSafety& safety, std::string_view model_id) {
  TrackingModelStore store(app, safety);
  return start_model_download(app, state, store, model_id,
                              {kTrackingModelJobKind, kTrackingModelBackend, kUnknownTrackingModel});
}

}  // namespace vexlo::nle
