/*
 * Keeps a model's lease from its reservation until it is released here or handed to the download
 * thread. A lookup comes first, because it sets the id from which the folder is worked out, and
 * reserving asks for that folder again. The lease then waits in a map under the model's id, where
 * verifying, releasing and starting the download find it.
 */
#include "vexlo/models/leased_model_store.h"

#include "vexlo/core/error_text.h"
#include "vexlo/jobs/job_thread.h"

namespace vexlo::models {
namespace stdfs = std::filesystem;

std::optional<ModelFile> LeasedModelStore::find(std::string_view id) {
  auto model = family_.find(id);
  if (model) found_ = model->id;
  return model;
}

Result<stdfs::path> LeasedModelStore::models_dir() {
  VX_ASSIGN_OR_RETURN(stdfs::path file, family_.model_path(found_));
  // The reservation creates the folder; the folder named to the pages is
  // its canonical form, as the lease's destination is.
  std::error_code ec;
  // An error here is overwritten by the next call, which fails in turn if the folder does not
  // exist.
  stdfs::create_directories(file.parent_path(), ec);
  stdfs::path canonical = stdfs::canonical(file.parent_path(), ec);
  if (ec) return family_.folder_error(ec.message());
  return canonical;
}

Result<ModelStore::Reservation> LeasedModelStore::reserve(const ModelFile& model) {
  VX_ASSIGN_OR_RETURN(stdfs::path dir, models_dir());
  auto lease = reserve_model_operation(dir / model.file_name, safety_, *family_.lease);
  if (!lease) return make_error(std::string(family_.reserve_code), text_of_error(lease.error()));
  leases_.insert_or_assign(model.id, std::move(*lease));
  return Reservation{model.id};
}

Status LeasedModelStore::release(Reservation reservation) {
  auto it = leases_.find(reservation.model_id);
  // No entry counts as released, as after the download thread has taken the lease.
  if (it == leases_.end()) return ok_status();
  // The entry goes before the release is tried, so after a failure a second call finds nothing and
  // returns ok.
  ModelLease lease = std::move(it->second);
  leases_.erase(it);
  if (Status released = release_model_lease(std::move(lease)); !released.ok())
    return make_error(std::string(family_.release_code), text_of_error(released.error()));
  return ok_status();
}

bool LeasedModelStore::verify(const stdfs::path& file, const ModelFile& model) {
  // The reserved destination is the file in the folder's canonical form.
  auto it = leases_.find(model.id);
  return family_.verify(it == leases_.end() ? file : it->second.destination(), model.id);
}

Status LeasedModelStore::start_download(std::shared_ptr<vexlo::jobs::BackgroundJob> job, Reservation& reservation,
                                        const ModelFile& model, const stdfs::path&, const stdfs::path&) {
  auto source = family_.source(model.id);
  auto it = leases_.find(reservation.model_id);
  // Checked before the lease leaves the map, so a refusal here keeps it for the caller's release.
  if (!source || it == leases_.end())
    return make_error(std::string(family_.reserve_code), std::string(family_.not_reserved));
  // The lease travels in a holder, so a thread that cannot start gives it
  // back to this store for the caller's release.
  auto holder = std::make_shared<std::optional<ModelLease>>(std::move(it->second));
  leases_.erase(it);
  // Plain pointers rather than this: the thread does not need the store, but the app and the
  // family's download constants must outlive it.
  const commands::App* app = &app_;
  const ModelDownloadFamily* download = family_.download;
  Status started = vexlo::jobs::start_job_thread(
      app_, job, {}, [app, job, holder, download, source = std::move(*source)](vexlo::jobs::HeldInputs) mutable {
        ModelDownload d{app, job, std::move(**holder), std::move(source)};
        // A moved-from optional still holds a value; the reset is what marks the lease as taken.
        holder->reset();
        run_model_download(std::move(d), *download);
      });
  if (!started.ok() && *holder) leases_.insert_or_assign(model.id, std::move(**holder));
  return started;
}

}  // namespace vexlo::models
