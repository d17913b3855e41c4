#pragma once
// The start of a model download as an editor job: admitted as a job, the
// model reserved in its family's store, then either completed at once (a
// verified model file is already in place) or handed to the download
// thread, which from then on owns the reservation.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/jobs/job_registry.h"

namespace vexlo::models {

struct ModelFile {
  std::string id;
  std::string file_name;
  std::uint64_t byte_length = 0;
  std::string digest;  // hexadecimal
};

// A family's model store as the start needs it: the catalogue, the models
// folder, the per-model reservation and the download thread.
class ModelStore {
 public:
  // The model operation reserved for one model; released by its owner.
  struct Reservation {
    std::string model_id;
  };
  virtual ~ModelStore() = default;
  virtual std::optional<ModelFile> find(std::string_view id) = 0;
  virtual Result<std::filesystem::path> models_dir() = 0;
  // The family's busy text while another operation holds the model.
  virtual Result<Reservation> reserve(const ModelFile& model) = 0;
  virtual Status release(Reservation reservation) = 0;
  virtual bool verify(const std::filesystem::path& file, const ModelFile& model) = 0;
  // Starts the download thread, which takes the reservation over; on a
  // failure to start it the reservation comes back to the caller.
  virtual Status start_download(std::shared_ptr<vexlo::jobs::BackgroundJob> job, Reservation& reservation, const ModelFile& model,
                                const std::filesystem::path& dir, const std::filesystem::path& file) = 0;
};

// What tells one family's download from another's: its job's kind and
// backend, and the refusal of an id the store does not know.
struct ModelDownloadLabels {
  std::string_view job_kind;
  std::string_view backend;
  std::string_view unknown_text;
};

// Returns the job's progress record. When the model is already in place
// and its reservation cannot be given back, the job ends "failed" with the
// release's text, which is also the reply.
Result<vexlo::jobs::JobProgress> start_model_download(const commands::App& app, vexlo::jobs::JobRegistry& state, ModelStore& store,
                                                 std::string_view model_id, const ModelDownloadLabels& labels);

}  // namespace vexlo::models
