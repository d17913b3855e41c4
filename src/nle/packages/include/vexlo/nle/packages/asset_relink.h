#pragma once
// Pointing an offline asset at a replacement file: the replacement must be
// admitted for the window's package already, still be the file admitted, and
// match the size and partial digest the document recorded. What is probed
// is read through the held handle, so the file checked is the file admitted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::nle::packages {

inline constexpr std::string_view kReplacementOffline = "Replacement asset is offline";
inline constexpr std::string_view kReplacementMismatch = "Replacement asset fingerprint does not match the offline media";

struct NleExpectedFingerprint {
  std::uint64_t byte_length = 0;
  std::string partial_sha256;
};
Status read_json(const json::Node& node, NleExpectedFingerprint& out);

// png, jpg, webp: image; m4a, wav: audio; anything else video (ASCII case ignored).
media::MediaKind replacement_media_kind(std::string_view path);

// Same length, and the same digest with ASCII letter case ignored.
bool fingerprint_matches(const NleExpectedFingerprint& expected, std::uint64_t length, std::string_view digest);

// The path the page gave, checked and admitted for the window's package
// owner; the reply's JSON text {"probe": <asset probe>, "mediaResources": [...]}.
Result<std::string> relink_admitted_replacement(media::PackageMediaApprovals& approvals,
                                                media::LocalMediaRegistry& registry, std::string_view label,
                                                const NleExpectedFingerprint& expected, const std::string& path);

// A file the user chose in the relink's dialog: admitted as a new package
// source for `binding`'s owner, checked as above through its held handle,
// then granted to the package by the drop admission. A refused replacement
// leaves no registry entry behind.
Result<std::string> relink_chosen_replacement(media::PackageMediaApprovals& approvals,
                                              media::LocalMediaRegistry& registry,
                                              const media::PackageMediaBinding& binding,
                                              const NleExpectedFingerprint& expected, const std::string& path);

}  // namespace vexlo::nle::packages
