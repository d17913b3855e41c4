/*
 * Records what a recording package looked like and later proves that it is still the same.
 * record_package_asset turns an open file into a receipt of path, identity, size, time and digest,
 * and verify_package_asset measures the file again and compares. The layout check adds the package
 * folder and its parent, and the full check adds project.json. grant_recording_package runs the
 * full check before and after it writes grants, so the grants rest on files proven in the same
 * call.
 */
#include "vexlo/media/recording_package.h"

#include <fcntl.h>

#include "vexlo/core/digest.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::media {
namespace {

// Opens `path` itself, never following a link there.
Result<fs::UniqueFd> open_no_follow(std::string_view path) {
  // O_PATH gives a descriptor for looking at the file, not for reading it. Together with
  // O_NOFOLLOW it opens a link itself, which lets the callers see the link and report it.
  int fd = ::open(std::string(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return media_error("OPEN");
  return fs::UniqueFd(fd);
}

// A real folder at `path`: `missing` when it cannot be opened or read.
Result<fs::UniqueFd> open_real_folder(std::string_view path, std::string_view missing) {
  auto fd = open_no_follow(path);
  if (!fd.ok()) return media_error(missing);
  auto facts = read_file_facts(fd->get());
  if (!facts.ok()) return media_error(missing);
  // The link test must precede the folder test: a link is not a folder either and would otherwise
  // be reported with the `missing` code.
  if (facts->symlink) return media_error("RECORDING_PACKAGE_REPARSE");
  if (!facts->directory) return media_error(missing);
  return std::move(*fd);
}

std::string owned_folder(std::string_view package) {
  return join_media_path(join_media_path(package, "media"), "owned");
}

}  // namespace

// The identity is read from the same descriptor whose location was just proven, so it cannot
// belong to a folder put at the path afterwards.
Result<std::string> package_container_identity(std::string_view folder) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fd, open_real_folder(folder, "RECORDING_PACKAGE_CONTAINER"));
  auto canonical = canonical_path(folder);
  if (!canonical.ok()) return media_error("RECORDING_PACKAGE_CONTAINER");
  VX_TRY(verify_final_media_path(fd.get(), *canonical));
  return media_file_identity(fd.get());
}

// Hashes exactly `length` bytes and then demands that the file has that size. For a length of
// 1000, a file cut to 800 bytes ends early during hashing, while one grown to 1200 hashes without
// error and is caught by the size test below.
Result<std::string> package_asset_digest(int fd, std::uint64_t length) {
  auto reader = reopen_for_reading(fd);
  if (!reader.ok()) return media_error("RECORDING_PACKAGE_READ");
  HashFailure failure{};
  auto digest = hash_fd_prefix(reader->get(), length, &failure);
  // A file that became too short counts as changed; other failures count as read errors.
  if (!digest.ok())
    return media_error(failure == HashFailure::EndedEarly ? "RECORDING_PACKAGE_ASSET_CHANGED" : "RECORDING_PACKAGE_READ");
  auto facts = read_file_facts(fd);
  if (!facts.ok()) return media_error("RECORDING_PACKAGE_READ");
  if (facts->size != length) return media_error("RECORDING_PACKAGE_ASSET_CHANGED");
  return hex_lower(*digest);
}

// Takes the asset by value, so its handle is closed on return and the receipt alone remains. The
// asset must already lie in the package's media/owned folder.
Result<PackageAssetReceipt> record_package_asset(HeldMediaSource asset, std::string_view package) {
  const std::string owned = owned_folder(package);
  VX_ASSIGN_OR_RETURN(std::string owned_identity, package_container_identity(owned));
  VX_ASSIGN_OR_RETURN(std::string media_identity, package_container_identity(join_media_path(package, "media")));
  std::string_view name = path_leaf(asset.path);
  if (name.empty() || asset.path.ends_with("/")) return media_error("RECORDING_PACKAGE_ASSET");
  // The expected place is built from the owned folder and the leaf name, not taken from
  // asset.path. An asset opened at /tmp/clip.mp4 is thus compared with media/owned/clip.mp4 and
  // refused.
  auto canonical = canonical_path(join_media_path(owned, name));
  if (!canonical.ok()) return media_error("RECORDING_PACKAGE_ASSET");
  VX_TRY(verify_final_media_path(asset.handle.get(), *canonical));
  VX_ASSIGN_OR_RETURN(std::string identity, media_file_identity(asset.handle.get()));
  VX_ASSIGN_OR_RETURN(std::string digest, package_asset_digest(asset.handle.get(), asset.size));
  // Size and time are read after hashing, so a write that changed either one while the digest was
  // computed is noticed.
  auto facts = read_file_facts(asset.handle.get());
  if (!facts.ok()) return media_error("RECORDING_PACKAGE_METADATA");
  if (facts->size != asset.size) return media_error("RECORDING_PACKAGE_ASSET_CHANGED");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  if (modified != asset.modified) return media_error("RECORDING_PACKAGE_ASSET_CHANGED");
  // The fields are set by position and several neighbours are strings, so swapping identity and
  // digest would still compile.
  return PackageAssetReceipt{*canonical, asset.modified, identity,  digest,
                             owned_identity, media_identity, asset.size, asset.kind};
}

// Success returns the open handle with the facts just proven, so a caller can go on with that very
// file instead of opening the path again.
Result<HeldMediaSource> verify_package_asset(const PackageAssetReceipt& receipt) {
  std::string_view container = path_parent(receipt.path);
  // The folders come from the receipt's own path: for /p/media/owned/a.mp4 the container is
  // /p/media/owned and the next parent is /p/media.
  std::string_view media = container.empty() ? std::string_view{} : path_parent(container);
  if (container.empty() || media.empty()) return media_error("RECORDING_PACKAGE_CONTAINER");
  VX_ASSIGN_OR_RETURN(std::string owned_identity, package_container_identity(container));
  VX_ASSIGN_OR_RETURN(std::string media_identity, package_container_identity(media));
  if (owned_identity != receipt.owned_identity || media_identity != receipt.media_identity)
    return media_error("RECORDING_PACKAGE_CONTAINER_CHANGED");
  // This probe exists to tell a link from other failures; the readable open below refuses links
  // too, but reports a general code.
  auto probe = open_no_follow(receipt.path);
  if (!probe.ok()) return media_error("RECORDING_PACKAGE_ASSET");
  auto kind = read_file_facts(probe->get());
  if (!kind.ok()) return media_error("RECORDING_PACKAGE_ASSET");
  if (kind->symlink) return media_error("RECORDING_PACKAGE_REPARSE");
  int raw = ::open(receipt.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return media_error("RECORDING_PACKAGE_ASSET");
  fs::UniqueFd handle(raw);
  auto canonical = canonical_path(receipt.path);
  if (!canonical.ok()) return media_error("RECORDING_PACKAGE_ASSET");
  VX_TRY(verify_final_media_path(handle.get(), *canonical));
  VX_ASSIGN_OR_RETURN(std::string identity, media_file_identity(handle.get()));
  auto facts = read_file_facts(handle.get());
  if (!facts.ok()) return media_error("RECORDING_PACKAGE_ASSET");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  // Identity, size and time cost little, so they are compared before the digest, which has to read
  // the whole file.
  if (identity != receipt.identity || facts->size != receipt.length || modified != receipt.modified)
    return media_error("RECORDING_PACKAGE_ASSET_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string digest, package_asset_digest(handle.get(), receipt.length));
  if (digest != receipt.digest) return media_error("RECORDING_PACKAGE_ASSET_CHANGED");
  return HeldMediaSource{*canonical, modified, receipt.length, std::move(handle), receipt.role};
}

// Proves the parent folder, the package folder and each asset, in that order. A package without
// assets passes if its folders match.
Status verify_recording_package_layout(const RecordingPackage& package) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd root, open_real_folder(package.path, "RECORDING_PACKAGE_ROOT"));
  std::string_view parent_path = path_parent(package.path);
  if (parent_path.empty()) return media_error("RECORDING_PACKAGE_PARENT");
  VX_ASSIGN_OR_RETURN(fs::UniqueFd parent, open_real_folder(parent_path, "RECORDING_PACKAGE_PARENT"));
  VX_ASSIGN_OR_RETURN(std::string parent_identity, media_file_identity(parent.get()));
  // Comparing the parent as well catches a package folder moved elsewhere, even though its own
  // identity stayed the same.
  if (parent_identity != package.parent_identity) return media_error("RECORDING_PACKAGE_PARENT_CHANGED");
  auto canonical = canonical_path(package.path);
  if (!canonical.ok()) return media_error("RECORDING_PACKAGE_ROOT");
  VX_TRY(verify_final_media_path(root.get(), *canonical));
  VX_ASSIGN_OR_RETURN(std::string identity, media_file_identity(root.get()));
  if (identity != package.identity) return media_error("RECORDING_PACKAGE_REPLACED");
  // The handle returned for each asset is dropped at once; whoever needs the files kept open must
  // hold them separately.
  for (const PackageAssetReceipt& receipt : package.assets) VX_TRY(verify_package_asset(receipt));
  return {};
}

// Returns the receipt's identity once the document is shown to be the one the receipt was made
// for, by place first and by binding second.
Result<std::string> check_project_receipt(const std::optional<ProjectReceipt>& receipt, std::string_view document) {
  if (!receipt) return media_error("MEDIA_PROJECT_RECEIPT_REQUIRED");
  std::string_view parent = path_parent(document);
  std::string_view name = path_leaf(document);
  if (parent.empty() || name.empty()) return media_error("MEDIA_PROJECT_RECEIPT_REQUIRED");
  // Only the parent is made canonical and the leaf name is joined back on, so a link at the
  // document's own name is not resolved away here.
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_PROJECT_RECEIPT_REQUIRED");
  if (normalized_media_path(receipt->path) != normalized_media_path(join_media_path(*canonical_parent, name)))
    return media_error("MEDIA_PROJECT_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string identity, file_binding(document));
  if (identity != receipt->identity) return media_error("MEDIA_PROJECT_OUTPUT_CHANGED");
  return receipt->identity;
}

// The layout is checked first, so project.json is looked at only inside a package folder already
// proven. The binding is computed from package.path, and the receipt's path gives just the file
// name to compare.
Status verify_recording_package(const RecordingPackage& package) {
  VX_TRY(verify_recording_package_layout(package));
  if (!package.project_receipt) return media_error("MEDIA_PROJECT_RECEIPT_REQUIRED");
  if (path_leaf(package.project_receipt->path) != "project.json") return media_error("MEDIA_PROJECT_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string identity, file_binding(join_media_path(package.path, "project.json")));
  if (identity != package.project_receipt->identity) return media_error("MEDIA_PROJECT_OUTPUT_CHANGED");
  return {};
}

Status grant_recording_package(const RecordingPackage& package, MediaGrantStore& store) {
  // Every digest is read before anything else: a damaged record writes
  // nothing at all.
  std::vector<Sha256Digest> digests;
  for (const PackageAssetReceipt& receipt : package.assets) {
    auto digest = parse_sha256_hex(receipt.digest);
    if (!digest) return media_error("RECORDING_PACKAGE_ASSET_HASH");
    digests.push_back(*digest);
  }
  // The package is proven before the project is registered, so one that has changed leaves no
  // entry in the store.
  VX_TRY(verify_recording_package(package));
  VX_TRY(register_grant_project(store, package.path));
  for (std::size_t i = 0; i < package.assets.size(); ++i) {
    // Each asset is verified once more to get an open handle for the grant. The digests were
    // pushed in asset order, so digests[i] belongs to assets[i].
    VX_ASSIGN_OR_RETURN(HeldMediaSource asset, verify_package_asset(package.assets[i]));
    VX_TRY(grant_produced_media(store, package.path, asset, digests[i]));
  }
  // Success is reported only if the package still matches its record after the last grant was
  // written.
  return verify_recording_package(package);
}

}  // namespace vexlo::media
