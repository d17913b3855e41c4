#pragma once
// Adoption of a caption file the program generated into a package: it must
// really lie in the package's media/owned (links and ".." resolved first),
// be of sane size, read as UTF-8 and parse into cues; it is then probed and
// described for the editor. Adoption only reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::nle::captions {

using vexlo::media_probe::NleAssetProbe;

inline constexpr std::uint64_t kGeneratedCaptionsLimit = 33'554'432;

struct NleAdoptedCaptions {
  std::string path;  // fully resolved
  std::optional<std::string> resourceUrl;
  std::uint64_t cueCount = 0;
  std::uint64_t durationUs = 0;  // the largest whole, non-negative endUs
  NleAssetProbe fingerprint;
};

// Keys in the order path, resourceUrl (when set), cueCount, durationUs,
// fingerprint.
std::string serialize_adopted_captions(const NleAdoptedCaptions& record);

Result<NleAdoptedCaptions> adopt_generated_captions(const std::string& package, const std::string& caption_path);

// Admits an adopted caption file for the window whose approved package is
// `package`: it must lie directly in media/owned, be named "captions-*.json"
// or "reels-captions-*.json", and be the generated document the grant store
// records as produced. Codes: MEDIA_PACKAGE_UNAVAILABLE,
// MEDIA_OWNER_PROJECT_MISMATCH, MEDIA_CAPTION_UNAVAILABLE,
// MEDIA_CAPTION_ESCAPE, MEDIA_CAPTION_TYPE, MEDIA_GENERATED_UNTRUSTED and
// those of the registry and the grant store.
Result<NleAdoptedCaptions> admit_adopted_captions(const media::PackageMediaApprovals& approvals,
                                                  media::LocalMediaRegistry& registry, std::string_view label,
                                                  const std::string& package, NleAdoptedCaptions record);

}  // namespace vexlo::nle::captions
