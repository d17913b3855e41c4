#pragma once
// What a test build may change of the caption model catalogue and its
// download: a row's size and digest, the base URL and a CA bundle. The
// program keeps the fixed source (no overrides at all); only a test program
// installs another, from its own code, so no setting or file of a shipped
// build can change them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vexlo::nle::captions {

struct CaptionModelRowOverride {
  std::uint64_t byte_length = 0;
  std::string sha1;
};

struct CaptionModelOverrides {
  std::optional<std::string> base_url;
  std::optional<std::string> ca_bundle;
  std::map<std::string, CaptionModelRowOverride, std::less<>> rows;  // by model id
};

// Where the overrides in force come from.
class CaptionModelOverrideSource {
 public:
  virtual ~CaptionModelOverrideSource() = default;
  virtual std::optional<CaptionModelOverrides> overrides() const = 0;
};

// The program's source: nothing overridden.
class FixedCaptionModels final : public CaptionModelOverrideSource {
 public:
  std::optional<CaptionModelOverrides> overrides() const override { return std::nullopt; }
};

// Puts a test program's source in place of the fixed one.
void install_caption_model_overrides(std::shared_ptr<const CaptionModelOverrideSource> source);

// A copy of the overrides in force; none in the program.
std::optional<CaptionModelOverrides> caption_model_overrides();

// Only in the tests' settable source: replaces the overrides (none clears
// them), installing that source first.
void set_caption_model_overrides(std::optional<CaptionModelOverrides> overrides);

}  // namespace vexlo::nle::captions
