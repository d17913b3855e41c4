#pragma once
// The per-model operation lease: every download, deletion, import and use
// of a model file holds one from its reservation to its release. It ties the
// operation to update safety (an operation lease and a lease on the model
// file) and marks the model busy in one process-wide registry, so two
// operations never touch the same model file at once.
//
// A lease moves whole into the thread that continues the operation and is
// given back exactly once with release_model_lease. Dropping it without
// that leaves its update-safety leases abandoned, its temporary file in
// place and the model busy until the process ends (the state a worker whose
// end could not be confirmed must leave).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::models {

// A model family's names and texts of its leases. The texts live as long
// as the program (the family's constants).
struct ModelLeaseTexts {
  std::string_view code_prefix;          // before an update-safety refusal's name
  std::string_view operation_label;      // the operation lease
  std::string_view destination_label;    // the lease on the model file
  std::string_view busy;                 // another operation holds the model
  std::string_view not_regular_file;     // the model path is a folder or a link
  std::string_view cleanup_unconfirmed;  // + the system's text
  std::string_view partial_prefix;       // of the temporary file's name
};

class ModelLease {
 public:
  ModelLease(ModelLease&&) noexcept = default;
  ModelLease& operator=(ModelLease&&) noexcept = default;
  ModelLease(const ModelLease&) = delete;
  ModelLease& operator=(const ModelLease&) = delete;
  ~ModelLease() = default;

  // The model file: canonical folder joined with the file name.
  const std::filesystem::path& destination() const { return destination_; }
  const std::optional<std::filesystem::path>& partial() const { return partial_; }

 private:
  friend struct ModelLeaseAccess;
  ModelLease() = default;

  const ModelLeaseTexts* texts_ = nullptr;
  std::optional<update_safety::UpdateLease> operation_;
  std::optional<update_safety::UpdateLease> destination_lease_;
  std::filesystem::path destination_;
  std::optional<std::filesystem::path> partial_;
};

// The family's prefix + the refusal's name (payload in parentheses).
std::string model_error_code(const ModelLeaseTexts& texts, const Error& refusal);

// Refusals: the family's codes alone (an update-safety refusal), "Missing
// model parent" and "Missing model name" (MODEL_PATH_INVALID), the family's
// not-a-regular-file (MODEL_NOT_REGULAR_FILE) and busy (MODEL_BUSY) texts,
// and the system's failures. A reservation also removes the temporary files
// that processes no longer alive left in the model folder (a download
// killed half way).
Result<ModelLease> reserve_model_operation(const std::filesystem::path& destination,
                                           const update_safety::UpdateSafety& safety, const ModelLeaseTexts& texts);

struct ModelPartial {
  std::filesystem::path path;
  fs::UniqueFd file;  // write access
};
// "<prefix>-<ns>-<pid>-<seq>.partial" beside the destination, created new;
// its path is recorded in the lease. The name's refusal is its code alone.
Result<ModelPartial> create_model_partial(ModelLease& lease);

// Removes the recorded temporary file, completes both update-safety leases
// and frees the model. The family's cleanup text + the system's text when
// the temporary file cannot be removed (MODEL_CLEANUP_UNCONFIRMED; the
// model then stays busy).
Status release_model_lease(ModelLease lease);

// Removes a model file (a link as one entry, never its target); a missing
// one is fine. "<context>: " + the system's text otherwise.
Status remove_model_file(const std::filesystem::path& file, std::string_view context);

// True while the registry holds the destination (tests and diagnostics).
bool model_reserved(const std::filesystem::path& destination);

// A refusal of update safety as a family's error.
using RefusalError = std::function<Error(const Error&)>;
// Starts the begun update-safety lease of a model operation: the begin's
// refusal as the first error; a lease that cannot start is abandoned and its
// refusal given as the second.
Result<update_safety::UpdateLease> start_model_update_lease(
    Result<update_safety::UpdateLease> begun, const RefusalError& begin_refused,
    const RefusalError& start_refused);

}  // namespace vexlo::models
