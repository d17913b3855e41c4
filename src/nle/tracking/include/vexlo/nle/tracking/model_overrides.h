#pragma once
// What a test build may change of the tracking model catalogue: a row's
// size and digest, the download host and a CA bundle. The program keeps the
// fixed source (no overrides at all); only a test program installs another,
// from its own code, so no setting or file of a shipped build can change
// them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vexlo::nle::tracking {

struct TrackingModelRowOverride {
  std::uint64_t byte_length = 0;
  std::string sha256;
};

struct TrackingModelOverrides {
  std::optional<std::string> host;  // "https://127.0.0.1:port" in place of the publisher's
  std::optional<std::string> ca_bundle;
  std::map<std::string, TrackingModelRowOverride, std::less<>> rows;  // by model id
};

// Where the overrides in force come from.
class TrackingModelOverrideSource {
 public:
  virtual ~TrackingModelOverrideSource() = default;
  virtual std::optional<TrackingModelOverrides> overrides() const = 0;
};

// The program's source: nothing overridden.
class FixedTrackingModels final : public TrackingModelOverrideSource {
 public:
  std::optional<TrackingModelOverrides> overrides() const override { return std::nullopt; }
};

// Puts a test program's source in place of the fixed one.
void install_tracking_model_overrides(std::shared_ptr<const TrackingModelOverrideSource> source);

// A copy of the overrides in force; none in the program.
std::optional<TrackingModelOverrides> tracking_model_overrides();

// Only in the tests' settable source: replaces the overrides (none clears
// them), installing that source first.
void set_tracking_model_overrides(std::optional<TrackingModelOverrides> overrides);

}  // namespace vexlo::nle::tracking
