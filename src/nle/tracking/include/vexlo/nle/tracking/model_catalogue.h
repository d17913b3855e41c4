#pragma once
// The seven tracking models the editor pages run, where their files live
// ($XDG_DATA_HOME/vexlo/models/mediapipe) and the check that a file there
// is exactly the published model (size and SHA-256). Files that passed the
// check are remembered by path, size and last-write time, so the listing
// does not hash 50 MB at every call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::tracking {

inline constexpr std::string_view kUnknownTrackingModel = "Unknown tracking model";
inline constexpr std::string_view kTrackingModelMissing = "TRACKING_MODEL_MISSING: ";

struct TrackingModelSpec {
  std::string id;
  std::string kind;
  std::string name;
  std::string file_name;
  std::string url;
  std::string sha256;
  std::uint64_t byte_length = 0;
};

// In catalogue order (a test build's overrides applied).
std::vector<TrackingModelSpec> tracking_model_catalogue();
// Exact id; "Unknown tracking model".
Result<TrackingModelSpec> tracking_model_spec(std::string_view id);
// "Resolve tracking model directory: " + the reason.
Result<std::filesystem::path> tracking_model_path(const TrackingModelSpec& spec);
// The CA bundle a test build names; none in the program (the system's).
std::optional<std::string> tracking_model_ca_bundle();

// True when the file (links followed) is a regular file of the catalogue
// entry's size and digest. Never fails.
bool verify_tracking_model_file(const std::filesystem::path& path, const TrackingModelSpec& spec);

// The listing: eight keys a model, "downloaded" last.
std::string tracking_models_json();

// The bytes of a verified model, hashed afresh: a file changed since it
// was remembered is refused ("TRACKING_MODEL_MISSING: " + id).
Result<std::string> read_tracking_model_bytes(std::string_view model_id);

}  // namespace vexlo::nle::tracking
