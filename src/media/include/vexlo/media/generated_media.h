#pragma once
// Generated and cached media inside an editor package: caption documents in
// media/owned and waveform documents in cache/waveforms (JSON the program
// writes), proxies in cache/proxies, motion masters in media/owned and
// motion previews in cache/motion. A file is used only in exactly the folder
// its role names, and only when the grant store records it as media the
// program produced (the owner key of the token is the package root).

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"

namespace vexlo::media {

inline constexpr std::uint64_t kGeneratedJsonLimit = 32ull * 1024 * 1024;

enum class GeneratedRole : std::uint8_t { Caption = 1, Waveform = 2 };

// The canonical package root when `file` sits in the role's folder with a
// name the role allows. MEDIA_GENERATED_ROOT, MEDIA_GENERATED_PATH,
// MEDIA_GENERATED_ROLE.
Result<std::string> check_generated_media_path(std::string_view package_root, std::string_view file,
                                               GeneratedRole role);

// Writes a generated JSON document durably (at most 32 MiB of one JSON
// value: MEDIA_GENERATED_JSON_INVALID), admits it, grants it to the package
// as produced media and returns its media URL
// (MEDIA_GENERATED_PUBLICATION_UNCONFIRMED when the write or its proof fails;
// no URL stays valid then).
Result<std::string> publish_generated_output(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                             std::string_view file, GeneratedRole role, std::string_view bytes,
                                             MediaGrantStore& store);
// The URL of an existing generated document the store records as produced
// (MEDIA_GENERATED_UNTRUSTED otherwise).
Result<std::string> generated_json_media_url(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                             std::string_view file, GeneratedRole role,
                                             const MediaGrantStore& store);

bool is_proxy_extension(std::string_view extension);  // exactly "mp4" or "webm"
Result<std::string> check_proxy_media_path(std::string_view package_root, std::string_view file);
// The URL of a proxy the store records as produced video (MEDIA_PROXY_UNTRUSTED).
Result<std::string> proxy_media_url(LocalMediaRegistry& registry, const MediaOwnerToken& token, std::string_view file,
                                    const MediaGrantStore& store);

// The URL of a motion-template master, "motion-*.mov" directly in the
// package's media/owned, that the store records as produced video:
// MEDIA_GENERATED_ROOT, MEDIA_GENERATED_PATH, MEDIA_GENERATED_ROLE,
// MEDIA_GENERATED_UNTRUSTED, or the admission's code.
Result<std::string> motion_master_media_url(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                            std::string_view file, const MediaGrantStore& store);

// A read handle on a motion preview, "*.preview.webm" directly in the
// package's cache/motion, that the store records as produced video; the
// entry that proved it is released before this returns. Codes as above.
Result<HeldMediaSource> open_cached_motion_preview(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                   std::string_view file, const MediaGrantStore& store);

enum class MotionTargetKind : std::uint8_t { Master = 0, Proxy = 1, Preview = 2 };

// Before a staged motion render is published: the staged file lies in a job
// folder directly inside cache/motion/staging, and the target directly in
// its kind's folder (media/owned "motion-*.mov", cache/proxies "*.webm",
// cache/motion "*.preview.webm"). The canonical package root, or
// MEDIA_GENERATED_ROOT, MEDIA_GENERATED_PATH, MEDIA_GENERATED_ROLE.
Result<std::string> check_motion_staging_paths(std::string_view package_root, std::string_view staged,
                                               std::string_view target, MotionTargetKind kind);

}  // namespace vexlo::media
