#pragma once
// Saved work held in place while an update is prepared: for a saved editor
// or reels package, a hold keeps the package folders, its project.json and
// every file the saved document relies on open, together with the grant
// store they were checked against (so the store stays locked), and proves
// them unchanged again at the preparation's exit check.
//
// A hold belongs to one update operation and may be built or verified only
// while the update phase is "saved" for that operation.
//
// Linux cannot refuse other programs' writes, moves or deletions of open
// files, so each held file sits under a read lease (refused while someone
// has it open for writing) and every verification proves its final path,
// identity, size, last-write time and, where the grant or entry has one,
// its content hash again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/package_assets.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::media {

struct HeldPackageFile {
  std::string path;  // canonical
  std::string role;
  fs::UniqueFd handle;
  std::string content_hash;  // external entries only: 64 hex digits
};

struct HeldManifest {
  fs::UniqueFd handle;
  std::string binding;  // expected file binding of project.json
};

struct ProducedMediaHold {
  std::uint64_t operation = 0;
  update_safety::UpdateSafety safety;
  MediaGrantStore store;
  std::string root;  // canonical package folder
  fs::UniqueFd root_handle, media_handle, owned_handle;
  std::optional<HeldManifest> manifest;
  std::vector<HeldPackageFile> produced;
  std::vector<HeldPackageFile> external;
  std::optional<SavedAssetSet> coverage;
};

// The package's produced files: granted to this package with a content hash,
// lying directly in media/owned, of role video, audio or image, or
// generated JSON named "telemetry.json", "captions-*.json" or
// "reels-captions-*.json"; in grant-key order.
std::vector<std::string> produced_grant_keys(const MediaGrantStore& store, std::string_view canonical_root);

// Consumes the store: it ends up in the hold or is dropped (unlocked).
// nullopt when the package is not a current grant project, or has neither a
// saved editor selection nor a produced file. Codes:
// MEDIA_PRODUCED_OPERATION, _PROJECT, _MANIFEST_MISSING, _MANIFEST_CHANGED,
// _FILE_MISSING, _FILE_CHANGED, _PATH_CHANGED, MEDIA_GRANT_NAMESPACE, the
// saved-selection and grant codes, and those of verify_produced_media.
Result<std::optional<ProducedMediaHold>> hold_produced_media(MediaGrantStore store,
                                                             const update_safety::UpdateSafety& safety,
                                                             std::uint64_t operation, std::string_view package_root);

// Reads only. Codes: MEDIA_PRODUCED_OPERATION, _PROJECT_CHANGED,
// _ROOT_CHANGED, _MANIFEST_CHANGED, _PATH_CHANGED, _FILE_CHANGED,
// MEDIA_SAVED_EXTERNAL_CHANGED, MEDIA_SAVED_ASSET_UNHELD and the grant codes.
Status verify_produced_media(const ProducedMediaHold& hold, std::uint64_t operation);

// A saved editor package: project.json must hold exactly the document as
// indented JSON; every asset is walked, held and verified. Codes:
// MEDIA_SAVED_ASSET_ROOT, _DOCUMENT, _DOCUMENT_CHANGED, _HOLD_MISSING,
// MEDIA_SAVED_EXTERNAL_MISSING, _EXTERNAL_CHANGED and those above.
Result<ProducedMediaHold> check_saved_project_assets(MediaGrantStore store, const update_safety::UpdateSafety& safety,
                                                     std::uint64_t operation, std::string_view package_root,
                                                     const json::Value& document);

// A saved reels package: reels.json in compact JSON, as an ordinary save
// writes it, or indented, as the update preparation's save writes it. Every asset must be
// the package's own produced media (MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED);
// nullopt when the document covers nothing.
Result<std::optional<ProducedMediaHold>> check_saved_reels_document(MediaGrantStore store,
                                                                    const update_safety::UpdateSafety& safety,
                                                                    std::uint64_t operation,
                                                                    std::string_view package_root,
                                                                    const json::Value& document);

// The first held source of a package creation, frozen for reading
// (MEDIA_SOURCE_UNAVAILABLE when there is none; the final-path and freeze
// codes otherwise).
Result<fs::UniqueFd> check_media_source_available(const std::vector<HeldMediaSource>& sources);

}  // namespace vexlo::media
