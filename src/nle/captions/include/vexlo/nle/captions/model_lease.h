#pragma once
// The per-model operation lease: every download, deletion, legacy import and
// caption generation holds one from its reservation to its release. It ties
// the operation to update safety (an operation lease and a lease on the
// model file) and marks the model busy in one process-wide registry, so two
// operations never touch the same model file at once.
//
// A lease moves whole into the thread that continues the operation and is
// given back exactly once with release_caption_model_lease. Dropping it
// without that leaves its update-safety leases abandoned, its temporary file
// in place and the model busy until the process ends (the state a worker
// whose end could not be confirmed must leave).

#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle {

inline constexpr std::string_view kCaptionModelBusy = "Caption model is busy";
inline constexpr std::string_view kCaptionOperationLeaseLabel = "Caption model operation";
inline constexpr std::string_view kCaptionDestinationLeaseLabel = "Caption model destination";

class CaptionModelLease {
 public:
  CaptionModelLease(CaptionModelLease&&) noexcept = default;
  CaptionModelLease& operator=(CaptionModelLease&&) noexcept = default;
  CaptionModelLease(const CaptionModelLease&) = delete;
  CaptionModelLease& operator=(const CaptionModelLease&) = delete;
  ~CaptionModelLease() = default;

  // The model file: canonical folder joined with the file name.
  const std::filesystem::path& destination() const { return destination_; }
  const std::optional<std::filesystem::path>& partial() const { return partial_; }

 private:
  friend Result<CaptionModelLease, std::string> reserve_caption_model_operation(
      const std::filesystem::path& destination, const update_safety::UpdateSafety& safety);
  friend struct CaptionLeaseAccess;
  CaptionModelLease() = default;

  std::optional<update_safety::UpdateLease> operation_;
  std::optional<update_safety::UpdateLease> destination_lease_;
  std::filesystem::path destination_;
  std::optional<std::filesystem::path> partial_;
};

// "CAPTION_MODEL_" + the refusal's name (payload in parentheses).
std::string caption_model_error_code(const update_safety::UpdateSafetyError& refusal);

// Messages: the CAPTION_MODEL_ codes, "Missing model parent", "Missing
// model name", "Caption model target is not a regular file", "Caption model
// is busy", "Model registry poisoned" and the system's texts. A reservation
// also removes the temporary files that processes no longer alive left in
// the model folder (a download killed half way).
Result<CaptionModelLease, std::string> reserve_caption_model_operation(const std::filesystem::path& destination,
                                                                       const update_safety::UpdateSafety& safety);

struct CaptionModelPartial {
  std::filesystem::path path;
  fs::UniqueFd file;  // write access
};
// ".caption-model-<ns>-<pid>-<seq>.partial" beside the destination, created
// new; its path is recorded in the lease.
Result<CaptionModelPartial, std::string> create_caption_model_partial(CaptionModelLease& lease);

// Removes the recorded temporary file, completes both update-safety leases
// and frees the model. "Caption partial cleanup unconfirmed: " + the
// system's text when the temporary file cannot be removed (the model then
// stays busy).
Result<void, std::string> release_caption_model_lease(CaptionModelLease lease);

// True while the registry holds the destination (tests and diagnostics).
bool caption_model_reserved(const std::filesystem::path& destination);

// The named-operation admission of editor work under update safety.
struct NamedOperationLease {
  update_safety::UpdateLease lease;
  update_safety::UpdateSafety safety;
};
// "NLE export admission: " + the refusal's name.
Result<NamedOperationLease, std::string> admit_named_update_operation(const update_safety::UpdateSafety& safety,
                                                                      update_safety::TaskKind kind,
                                                                      std::string_view label);

}  // namespace vexlo::nle
