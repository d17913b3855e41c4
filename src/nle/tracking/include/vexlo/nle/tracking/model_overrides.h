#pragma once
// What a test build may change of the tracking model catalogue: a row's
// size and digest, the download host and a CA bundle. The program links the
// fixed form (no overrides at all); only test programs link the settable
// one, so no switch of this kind exists in a shipped build.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vexlo::nle {

struct TrackingModelRowOverride {
  std::uint64_t byte_length = 0;
  std::string sha256;
};

struct TrackingModelOverrides {
  std::optional<std::string> host;  // "https://127.0.0.1:port" in place of the publisher's
  std::optional<std::string> ca_bundle;
  std::map<std::string, TrackingModelRowOverride, std::less<>> rows;  // by model id
};

std::optional<TrackingModelOverrides> tracking_model_overrides();
// Only in the test form: replaces the overrides (none clears them).
void set_tracking_model_overrides(std::optional<TrackingModelOverrides> overrides);

}  // namespace vexlo::nle
