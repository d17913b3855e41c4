#pragma once
// The model store one download start works on: the family's catalogue, its
// model folder (made and named in its canonical form), the per-model leases
// of the model store and the download thread among the editor's job
// threads. One store serves one start.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/models/model_download_run.h"
#include "vexlo/models/model_download_start.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::models {

// What the store asks of a model family.
struct LeasedStoreFamily {
  const ModelLeaseTexts* lease = nullptr;
  const ModelDownloadFamily* download = nullptr;
  std::string_view reserve_code;  // a reservation's refusal
  std::string_view release_code;  // a release's failure
  std::string_view not_reserved;  // a download started without its reservation
  std::function<std::optional<ModelFile>(std::string_view id)> find;
  // The model file's path as the catalogue places it.
  std::function<Result<std::filesystem::path>(std::string_view id)> model_path;
  // The family's error for a model folder that cannot be named.
  std::function<Error(std::string text)> folder_error;
  std::function<bool(const std::filesystem::path& file, std::string_view id)> verify;
  std::function<std::optional<ModelSource>(std::string_view id)> source;
};

class LeasedModelStore final : public ModelStore {
 public:
  LeasedModelStore(const commands::App& app, update_safety::UpdateSafety safety, LeasedStoreFamily family)
      : app_(app), safety_(std::move(safety)), family_(std::move(family)) {}
  std::optional<ModelFile> find(std::string_view id) override;
  Result<std::filesystem::path> models_dir() override;
  Result<Reservation> reserve(const ModelFile& model) override;
  Status release(Reservation reservation) override;
  bool verify(const std::filesystem::path& file, const ModelFile& model) override;
  Status start_download(std::shared_ptr<vexlo::jobs::BackgroundJob> job, Reservation& reservation, const ModelFile& model,
                        const std::filesystem::path& dir, const std::filesystem::path& file) override;

 private:
  const commands::App& app_;
  update_safety::UpdateSafety safety_;
  LeasedStoreFamily family_;
  std::string found_;                                  // the id the start looked up
  std::map<std::string, ModelLease, std::less<>> leases_;  // by model id, while reserved here
};

}  // namespace vexlo::models
