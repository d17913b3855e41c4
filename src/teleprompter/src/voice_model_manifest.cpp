#include "voice_model_manifest.h"

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"

namespace vexlo::teleprompter {
namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kManifestLimit = 64 * 1024;

Status read_json(const json::Node& n, InstalledPackageManifest& m) {
  json::RecordReader r("InstalledPackageManifest");
  r.required("schemaVersion", m.schemaVersion)
      .required("modelId", m.modelId)
      .required("version", m.version)
      .required("byteLength", m.byteLength)
      .required("sha256", m.sha256)
      .required("sourceUrl", m.sourceUrl)
      .required("modelLicense", m.modelLicense)
      .required("modelLicenseUrl", m.modelLicenseUrl)
      .required("runtimeLicense", m.runtimeLicense)
      .required("runtimeLicenseUrl", m.runtimeLicenseUrl)
      .required("runtimeInstalled", m.runtimeInstalled)
      .required("performanceVerified", m.performanceVerified);
  return r.read(n);
}

}  // namespace

std::optional<InstalledPackageManifest> parse_install_manifest(std::string_view text) {
  auto node = json::parse_document(text);
  if (!node) return std::nullopt;
  InstalledPackageManifest m;
  if (!read_json(*node, m).ok()) return std::nullopt;
  return m;
}

std::optional<InstalledPackageManifest> read_install_manifest(const std::filesystem::path& file) {
  auto text = fs::read_file_bounded(file, kManifestLimit);
  if (!text) return std::nullopt;
  return parse_install_manifest(*text);
}

bool manifest_accepted(const InstalledPackageManifest& m, const VoiceModelCatalogEntry& e) {
  return m.schemaVersion == 1 && m.modelId == e.id && m.version == e.version && m.byteLength == e.byteLength &&
         digest_matches(m.sha256, e.sha256) && m.sourceUrl == e.sourceUrl;
}

std::string install_manifest_json(const VoiceModelCatalogEntry& e) {
  json::Writer w(true);
  w.begin_object()
      .member("schemaVersion", std::uint8_t{1})
      .member("modelId", e.id)
      .member("version", e.version)
      .member("byteLength", e.byteLength)
      .member("sha256", e.sha256)
      .member("sourceUrl", e.sourceUrl)
      .member("modelLicense", e.modelLicense)
      .member("modelLicenseUrl", e.modelLicenseUrl)
      .member("runtimeLicense", e.runtimeLicense)
      .member("runtimeLicenseUrl", e.runtimeLicenseUrl)
      .member("runtimeInstalled", false)
      .member("performanceVerified", false)
      .end_object();
  return w.take();
}

Status write_install_manifest(const std::filesystem::path& dir, const VoiceModelCatalogEntry& e) {
  return models::write_package_manifest(dir, voice_model_package_family(), install_manifest_json(e));
}

}  // namespace vexlo::teleprompter
