// The install manifest written beside a voice-model package, byte for byte.
#include <gtest/gtest.h>

#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {
namespace {

// The whole text is compared, so key order, the two-space indent and the missing final newline are
// all fixed. The name and languages are set here but must not appear in the manifest.
TEST(VoiceModelManifest, WrittenFormOfAFreshInstall) {
  VoiceModelCatalogEntry e;
  e.id = "model-a";
  e.name = "Model A";
  e.version = "2026-06-11";
  e.languages = {"en", "ru"};
  e.sha256 = std::string(64, 'c');
  e.sourceUrl = "https://models.invalid/a.tar.bz2";
  e.modelLicense = "CC-BY-4.0";
  e.modelLicenseUrl = "https://models.invalid/license";
  // The quotes inside the value must come out escaped.
  e.runtimeLicense = "MIT \"runtime\"";
  // An empty address is written as an empty string; its key is not dropped.
  e.runtimeLicenseUrl = "";
  // The largest 64-bit unsigned value, 2^64 - 1. A signed conversion would print -1 and a double
  // would round it up to 18446744073709551616.
  e.byteLength = 18446744073709551615u;
  EXPECT_EQ(install_manifest_json(e),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"modelId\": \"model-a\",\n"
            "  \"version\": \"2026-06-11\",\n"
            "  \"byteLength\": 18446744073709551615,\n"
            "  \"sha256\": \"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\",\n"
            "  \"sourceUrl\": \"https://models.invalid/a.tar.bz2\",\n"
            "  \"modelLicense\": \"CC-BY-4.0\",\n"
            "  \"modelLicenseUrl\": \"https://models.invalid/license\",\n"
            "  \"runtimeLicense\": \"MIT \\\"runtime\\\"\",\n"
            "  \"runtimeLicenseUrl\": \"\",\n"
            "  \"runtimeInstalled\": false,\n"
            "  \"performanceVerified\": false\n"
            "}");
}

}  // namespace
}  // namespace vexlo::teleprompter
