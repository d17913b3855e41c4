#include "vexlo/nle/tracking/model_download.h"

#include <optional>

#include "vexlo/models/model_download_run.h"
#include "vexlo/models/model_download_start.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/nle/jobs/job_thread.h"
#include "vexlo/nle/tracking/model_catalogue.h"
#include "vexlo/nle/tracking/tracking_project.h"

namespace vexlo::nle {
namespace stdfs = std::filesystem;

namespace {

using models::ModelFile;
using models::ModelLease;
using models::ModelStore;

// Tracking downloads have always taken the caption lease's names and texts
// (its codes, labels and temporary file names), which pages and the sweep
// of dead temporary files know.
constexpr models::ModelLeaseTexts kTrackingModelLeaseTexts{
    "CAPTION_MODEL_",
    "Caption model operation",
    "Caption model destination",
    "Caption model is busy",
    "Caption model target is not a regular file",
    "Caption partial cleanup unconfirmed: ",
    ".caption-model",
};

std::string exceeded_text(std::uint64_t, std::uint64_t) { return "Tracking model exceeded its expected size"; }

models::ModelDownloadFamily make_family() {
  models::ModelDownloadFamily f;
  // Downloads share the analysis jobs' two places.
  f.slot_kind = "analysis";
  f.user_agent = kTrackingModelUserAgent;
  f.fetch_texts = {"Create model downloader: the HTTP client could not start", "Download tracking model: ",
                   "Read tracking model download: "};
  f.connect_seconds = kTrackingModelConnectSeconds;
  f.total_seconds = kTrackingModelRequestSeconds;
  f.write_prefix = "Write tracking model: ";
  f.flush_prefix = "Flush tracking model: ";
  f.exceeded = &exceeded_text;
  f.size_mismatch_prefix = "Tracking model size mismatch: ";
  f.checksum_mismatch = "Tracking model checksum mismatch";
  return f;
}

const models::ModelDownloadFamily& tracking_download_family() {
  static const models::ModelDownloadFamily family = make_family();
  return family;
}

// The model store of one download start: the catalogue, the model folder,
// the reservation and the thread that takes it over.
class TrackingModelStore final : public ModelStore {
 public:
  TrackingModelStore(const commands::App& app, const update_safety::UpdateSafety& safety)
      : app_(app), safety_(safety) {}

  std::optional<ModelFile> find(std::string_view id) override {
    auto spec = tracking_model_spec(id);
    if (!spec.ok()) return std::nullopt;
    spec_ = *spec;
    return ModelFile{spec->id, spec->file_name, spec->byte_length, {}};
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
  Result<Reservation> reserve(const ModelFile& model) override {
    VX_ASSIGN_OR_RETURN(stdfs::path dir, models_dir());
    auto lease = models::reserve_model_operation(dir / model.file_name, safety_, kTrackingModelLeaseTexts);
    if (!lease) return make_error("TRACKING_MODEL_RESERVE", lease.error());
    lease_.emplace(std::move(*lease));
    return Reservation{model.id};
  }
  Status release(Reservation) override {
    if (!lease_) return ok_status();
    ModelLease lease = std::move(*lease_);
    lease_.reset();
    if (auto released = models::release_model_lease(std::move(lease)); !released)
      return make_error("TRACKING_MODEL_RELEASE", released.error());
    return ok_status();
  }
  bool verify(const stdfs::path&, const ModelFile&) override {
    return lease_ && verify_tracking_model_file(lease_->destination(), *spec_);
  }
  Status start_download(std::shared_ptr<NleJob> job, Reservation&, const ModelFile&, const stdfs::path&,
                        const stdfs::path&) override {
    // The lease travels in a holder, so a thread that cannot start gives it
    // back to this store for the caller's release.
    auto holder = std::make_shared<std::optional<ModelLease>>(std::move(*lease_));
    lease_.reset();
    const commands::App* app = &app_;
    models::ModelSource source{spec_->url, tracking_model_ca_bundle(), spec_->byte_length, spec_->sha256,
                               DigestKind::Sha256};
    Status started = start_job_thread(app_, job, {}, [app, job, holder, source = std::move(source)](HeldInputs) mutable {
      models::ModelDownload d{app, job, std::move(**holder), std::move(source)};
      holder->reset();
      models::run_model_download(std::move(d), tracking_download_family());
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
  std::optional<ModelLease> lease_;
};

}  // namespace

Result<NleJobProgress> download_tracking_model(const commands::App& app, NleState& state,
                                               const update_safety::UpdateSafety& safety, std::string_view model_id) {
  TrackingModelStore store(app, safety);
  return models::start_model_download(app, state, store, model_id,
                                      {kTrackingModelJobKind, kTrackingModelBackend, kUnknownTrackingModel});
}

}  // namespace vexlo::nle
