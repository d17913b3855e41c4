/*
 * Turns install manifests into records and catalogue entries into manifest text, with one field
 * table serving both directions. Reading goes from a size-limited file through the JSON parser to
 * a record, and a failure at any stage gives nullopt. Parsing proves only the shape; whether the
 * manifest belongs to a given entry is the separate question manifest_accepted answers.
 */
#include "voice_model_manifest.h"

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json_fields.h"

namespace vexlo::teleprompter {
namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kManifestLimit = 64 * 1024;

// Keys listed here are the on-disk format for reader and writer alike, so renaming one makes
// manifests already installed unreadable.
constexpr auto kManifestFields = [](auto& s, auto&& field) {
  field("schemaVersion", s.schemaVersion, json::Absent::Fails);
  field("modelId", s.modelId, json::Absent::Fails);
  field("version", s.version, json::Absent::Fails);
  field("byteLength", s.byteLength, json::Absent::Fails);
  field("sha256", s.sha256, json::Absent::Fails);
  field("sourceUrl", s.sourceUrl, json::Absent::Fails);
  field("modelLicense", s.modelLicense, json::Absent::Fails);
  field("modelLicenseUrl", s.modelLicenseUrl, json::Absent::Fails);
  field("runtimeLicense", s.runtimeLicense, json::Absent::Fails);
  field("runtimeLicenseUrl", s.runtimeLicenseUrl, json::Absent::Fails);
  field("runtimeInstalled", s.runtimeInstalled, json::Absent::Fails);
  field("performanceVerified", s.performanceVerified, json::Absent::Fails);
};

Status read_json(const json::Node& n, InstalledPackageManifest& m) {
  return json::read_record("InstalledPackageManifest", n, m, kManifestFields);
}

}  // namespace

// The reason for a failure is dropped. A manifest with schemaVersion 2 still parses here and is
// turned down later by manifest_accepted.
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

// The 1 must stay equal to the schema version install_manifest_json writes, or fresh installs
// would be rejected.
bool manifest_accepted(const InstalledPackageManifest& m, const VoiceModelCatalogEntry& e) {
  return m.schemaVersion == 1 && m.modelId == e.id && m.version == e.version && m.byteLength == e.byteLength &&
         digest_matches(m.sha256, e.sha256) && m.sourceUrl == e.sourceUrl;
}

// The initialiser is positional and must follow the declaration order of InstalledPackageManifest.
// Most neighbours are strings, so two swapped values would still compile.
std::string install_manifest_json(const VoiceModelCatalogEntry& e) {
  // A fresh install: the runtime and the performance check come later.
  const InstalledPackageManifest manifest{1,
                                          e.id,
                                          e.version,
                                          e.byteLength,
                                          e.sha256,
                                          e.sourceUrl,
                                          e.modelLicense,
                                          e.modelLicenseUrl,
                                          e.runtimeLicense,
                                          e.runtimeLicenseUrl,
                                          false,
                                          false};
  json::Writer w(true);
  json::write_record(manifest, w, kManifestFields);
  return w.take();
}

Status write_install_manifest(const std::filesystem::path& dir, const VoiceModelCatalogEntry& e) {
  return models::write_package_manifest(dir, voice_model_package_family(), install_manifest_json(e));
}

}  // namespace vexlo::teleprompter
