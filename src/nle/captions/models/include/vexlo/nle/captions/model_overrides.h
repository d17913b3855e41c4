#pragma once
// What a test build may change of the caption model catalogue and its
// download: a row's size and digest, the base URL and a CA bundle. The
// program links the fixed form (no overrides at all); only test programs
// link the settable one, so no switch of this kind exists in a shipped
// build.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vexlo::nle {

struct CaptionModelRowOverride {
  std::uint64_t byte_length = 0;
  std::string sha1;
};

struct CaptionModelOverrides {
  std::optional<std::string> base_url;
  std::optional<std::string> ca_bundle;
  std::map<std::string, CaptionModelRowOverride, std::less<>> rows;  // by model id
};

// A copy of the overrides in force; none in the program.
std::optional<CaptionModelOverrides> caption_model_overrides();

// Only in the test form: replaces the overrides (none clears them).
void set_caption_model_overrides(std::optional<CaptionModelOverrides> overrides);

}  // namespace vexlo::nle
