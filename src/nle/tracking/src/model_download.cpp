/*
 * Starts the download of a tracking model by describing a model store, with its texts, limits and
 * lookups, and handing that to the shared leased store and job code. The lookups are lambdas over
 * the model catalogue keyed by the model id, so no details of a single model are kept here. The
 * download settings are built once and shared by pointer, while the store is made anew for each
 * call. The caller gets whatever start_model_download returns, job progress or an error.
 */
#include "vexlo/nle/tracking/model_download.h"

#include <optional>

#include "vexlo/models/leased_model_store.h"
#include "vexlo/nle/tracking/model_catalogue.h"
#include "vexlo/nle/tracking/tracking_project.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

namespace stdfs = std::filesystem;

namespace {

using models::ModelFile;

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

// The callback's signature brings two numbers, but neither reaches the text, so the message is the
// same whatever the sizes were.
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

// Built on the first call, which the language makes safe between threads, and kept until the
// program ends. download_tracking_model stores its address, so it must not become a local or a
// temporary.
const models::ModelDownloadFamily& tracking_download_family() {
  static const models::ModelDownloadFamily family = make_family();
  return family;
}

}  // namespace

Result<JobProgress> download_tracking_model(const commands::App& app, JobRegistry& state,
                                               const update_safety::UpdateSafety& safety, std::string_view model_id) {
  models::LeasedStoreFamily family;
  family.lease = &kTrackingModelLeaseTexts;
  family.download = &tracking_download_family();
  family.reserve_code = "TRACKING_MODEL_RESERVE";
  family.release_code = "TRACKING_MODEL_RELEASE";
  family.not_reserved = "Tracking model is not reserved";
  // A catalogue error becomes an empty answer here and its text is dropped; model_path below
  // passes the same error on instead.
  family.find = [](std::string_view id) -> std::optional<ModelFile> {
    auto spec = tracking_model_spec(id);
    if (!spec.ok()) return std::nullopt;
    return ModelFile{spec->id, spec->file_name, spec->byte_length, spec->sha256};
  };
  family.model_path = [](std::string_view id) -> Result<stdfs::path> {
    VX_ASSIGN_OR_RETURN(TrackingModelSpec spec, tracking_model_spec(id));
    return tracking_model_path(spec);
  };
  family.folder_error = [](std::string text) { return tracking_error("Resolve tracking model directory: " + text); };
  // An id the catalogue refuses counts as a failed check, and the order of the && keeps the empty
  // result from being dereferenced.
  family.verify = [](const stdfs::path& file, std::string_view id) {
    auto spec = tracking_model_spec(id);
    return spec.ok() && verify_tracking_model_file(file, *spec);
  };
  family.source = [](std::string_view id) -> std::optional<models::ModelSource> {
    auto spec = tracking_model_spec(id);
    if (!spec.ok()) return std::nullopt;
    return models::ModelSource{spec->url, tracking_model_ca_bundle(), spec->byte_length, spec->sha256,
                               DigestKind::Sha256};
  };
  // The family is moved from here and must not be read afterwards. Its lease and download pointers
  // stay valid because both point at objects with static storage.
  models::LeasedModelStore store(app, safety, std::move(family));
  return models::start_model_download(app, state, store, model_id,
                                      {kTrackingModelJobKind, kTrackingModelBackend, kUnknownTrackingModel});
}

}  // namespace vexlo::nle::tracking
