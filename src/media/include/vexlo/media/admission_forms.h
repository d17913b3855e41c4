#pragma once
// The specialised forms of the registry's two generic operations: admissions
// that freeze and validate what they admit, and actions that record grants
// only while the caller's owner token stays current.
//
// Admission validators run before the registry lock is taken; the owner
// check is repeated under it. Grant-recording actions run entirely under the
// registry lock, so the store the caller loaded (whose file lock is taken
// first) is always locked before the registry.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/file_identity.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_grants.h"

namespace vexlo::media {

// A window's binding to the package it has open (none for a window without
// a package).
struct PackageMediaBinding {
  MediaOwnerToken token;
  std::optional<std::string> package_root;  // canonical
};

inline constexpr std::uint64_t kCaptionSizeLimit = 4ull * 1024 * 1024;

// ---- Admissions -------------------------------------------------------------

// The copy an asset import just wrote, still the file it wrote
// (EDITOR_ASSET_REPLACED otherwise).
Result<std::uint64_t> admit_media_file_editor_asset(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                    std::string_view path, MediaKind kind,
                                                    const fs::FileIdentity& written);
// A file of the window's approved package: inside the root
// (MEDIA_OWNER_PROJECT_MISMATCH), then the clipboard image rule.
Result<std::uint64_t> admit_media_file_approved_package(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                        std::string_view path, MediaKind kind,
                                                        std::string_view package_root);
// Presentation assets: a text file over 4 MiB is MEDIA_CAPTION_SIZE, then the
// grant of `role` under the presentation's anchor folder.
Result<std::uint64_t> admit_media_file_presentation_asset(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                          std::string_view path, MediaKind kind,
                                                          const MediaGrantStore& store, std::string_view anchor,
                                                          std::string_view role);
// Presentation media its caller grants afterwards: the size rule only.
Result<std::uint64_t> admit_media_file_presentation_media(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                          std::string_view path, MediaKind kind);
// An audio file that must lie under `root` (SOUND_LIBRARY_PATH_INVALID).
Result<std::uint64_t> admit_media_file_under_root(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                  std::string_view path, std::string_view root);
// An asset of a package document under the grant rule of package documents.
Result<std::uint64_t> admit_media_file_package_asset(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                     std::string_view path, MediaKind kind, bool freeze,
                                                     const MediaGrantContext& context);
// A recent screenshot still as listed: parent folder, size and time in ms
// (RECENT_MEDIA_CHANGED).
Result<std::uint64_t> admit_media_file_recent(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                              std::string_view path, std::string_view folder,
                                              std::uint64_t size, std::uint64_t modified_ms, bool freeze);
// Outputs the program has just written, frozen and proven by their receipt.
Result<std::uint64_t> admit_media_file_analysis_output(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                       std::string_view path, const std::optional<OutputReceipt>& receipt);
Result<std::uint64_t> admit_media_file_generated_output(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                        std::string_view path,
                                                        const std::optional<OutputReceipt>& receipt);
// Package-owned produced media, frozen and proven by their produced grant.
Result<std::uint64_t> admit_media_file_generated_image(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                       std::string_view path, const MediaGrantStore& store,
                                                       std::string_view project);
Result<std::uint64_t> admit_media_file_generated_json(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                      std::string_view path, const MediaGrantStore& store,
                                                      std::string_view project);
Result<std::uint64_t> admit_media_file_cached_video(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                    std::string_view path, const MediaGrantStore& store,
                                                    std::string_view project);
// A compiled sound with exactly the expected bytes under `root`
// (MEDIA_COMPILED_SOUND_LOCATION, MEDIA_COMPILED_SOUND_CHANGED).
Result<std::uint64_t> admit_media_file_compiled_sound(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                      std::string_view path, std::string_view root,
                                                      std::string_view expected);

// ---- Owner-scoped actions ---------------------------------------------------

// A package source admitted and reopened: granted to the binding's package
// when a store is given and the package is registered as it is now;
// otherwise MEDIA_GRANT_REQUIRED.
Status with_media_owner_grant_check_package(const LocalMediaRegistry& registry, MediaGrantStore* store,
                                            const PackageMediaBinding& binding, const HeldMediaSource& source);
// As above; a binding without a package records nothing.
Status with_media_owner_grant_check_sources(const LocalMediaRegistry& registry, MediaGrantStore* store,
                                            const PackageMediaBinding& binding, const HeldMediaSource& source);
// Each held source in order, stopping at the first failure (earlier grants
// stay).
Status with_media_owner_grant_check_drop(const LocalMediaRegistry& registry, MediaGrantStore* store,
                                         const PackageMediaBinding& binding,
                                         const std::vector<HeldMediaSource>& sources);
// Produced outputs with the digest of what the producer wrote.
Status with_media_owner_grant_check_output(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                           MediaGrantStore& store, std::string_view project,
                                           const HeldMediaSource& output, const Sha256Digest& digest);
Status with_media_owner_grant_check_reels(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                          MediaGrantStore& store, std::string_view project,
                                          const HeldMediaSource& output, const Sha256Digest& digest);
Status with_media_owner_grant_check_import(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                           MediaGrantStore& store, std::string_view project,
                                           const HeldMediaSource& output, const Sha256Digest& digest);
// Outputs whose bytes the caller still holds: the digest is taken here.
Status with_media_owner_grant_check_analysis(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                             MediaGrantStore& store, std::string_view project,
                                             const HeldMediaSource& output, std::string_view bytes);
Status with_media_owner_grant_check_generated(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                              MediaGrantStore& store, std::string_view project,
                                              const HeldMediaSource& output, std::string_view bytes);

// The setup of an export file beside its destination, run only while the
// owner is current: `started` turns true just before `setup` runs; any
// failure of the setup is PRESENTATION_EXPORT_SETUP_UNCONFIRMED.
template <class Session>
Result<Session> with_media_owner_for_export_parent(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                   bool& started, const std::function<Result<Session>()>& setup) {
  return registry.with_current_media_owner(token, [&]() -> Result<Session> {
    started = true;
    auto session = setup();
    if (!session.ok()) return media_error("PRESENTATION_EXPORT_SETUP_UNCONFIRMED");
    return session;
  });
}

}  // namespace vexlo::media
