/*
 * Builds the one-entry voice-model catalogue from literals and build-settings constants, afresh on
 * each call.
 */
#include "vexlo/teleprompter/voice_model_store.h"
#include "vexlo/teleprompter/voice_model_build_settings.h"

namespace vexlo::teleprompter {

std::vector<VoiceModelCatalogEntry> compiled_voice_model_catalog() {
  VoiceModelCatalogEntry e;
  // Also names the model's folder under the store's root, so a changed id no longer finds an
  // installed package.
  e.id = "nemotron-3.5-streaming-multilingual-160ms-int8";
  e.name = "Nemotron 3.5 Streaming Multilingual \u00b7 160 ms";
  e.version = "2026-06-11";
  e.languages = {"ru-RU", "uk-UA", "en-US", "en-GB"};
  // Digest, address and byte length must describe the same archive.
  e.sha256 = kVoiceModelSha256;
  e.sourceUrl = kVoiceModelSourceUrl;
  e.modelLicense = "NVIDIA Open Model License 1.1";
  e.modelLicenseUrl = kVoiceModelLicenseUrl;
  e.runtimeLicense = "Apache License 2.0";
  e.runtimeLicenseUrl = kVoiceRuntimeLicenseUrl;
  e.byteLength = kVoiceModelByteLength;
  return {e};
}

}  // namespace vexlo::teleprompter
