#pragma once
// The install manifest beside a voice-model package.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {

struct InstalledPackageManifest {
  std::uint8_t schemaVersion = 0;
  std::string modelId, version;
  std::uint64_t byteLength = 0;
  std::string sha256, sourceUrl, modelLicense, modelLicenseUrl, runtimeLicense, runtimeLicenseUrl;
  bool runtimeInstalled = false;
  bool performanceVerified = false;
};

// None when the file is missing, unreadable or not a manifest.
std::optional<InstalledPackageManifest> read_install_manifest(const std::filesystem::path& file);
std::optional<InstalledPackageManifest> parse_install_manifest(std::string_view text);
// The manifest belongs to this catalogue entry (the licence keys and the two
// flags take no part).
bool manifest_accepted(const InstalledPackageManifest& manifest, const VoiceModelCatalogEntry& entry);

}  // namespace vexlo::teleprompter
