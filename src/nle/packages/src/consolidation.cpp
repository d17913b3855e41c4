/*
 * Copies the external media that a package document refers to into the package's media/owned
 * folder and returns a path and resource URL for each copy. For one asset the path is owner check,
 * source reopening, copy, admission to the registry, then grant; a failure after the copy undoes
 * what was done so far. The document-level pass feeds assets to that routine one by one and shares
 * a copy between assets that name the same source. A separate check settles which package a
 * window's document belongs to, and two serializers turn the results into JSON.
 */
#include "vexlo/nle/packages/consolidation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "vexlo/core/file_publish.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_copy.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::nle::packages {

using vexlo::jobs::is_partial_sha256_text;
using vexlo::jobs::nle_text_error;

namespace stdfs = std::filesystem;

namespace {

// Gives the extension without its dot, folding ASCII letters only: "/a/Clip.MOV" gives "mov", and
// a name without an extension gives an empty string.
std::string lower_extension(std::string_view path) {
  std::string ext = stdfs::path(std::string(path)).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// The copy goes again when a step after it fails: only while the name
// still refers to the file this call wrote.
void remove_copy(const std::string& path, int handle) {
  // The identity comes from the open handle, not from the path, so a different file that has since
  // taken the name does not match and stays. The outcome is dropped because the caller is already
  // returning the error that matters.
  auto identity = fs::identity_of_fd(handle);
  fs::UniqueFd dir(::open(stdfs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (identity.ok() && dir.valid())
    (void)fs::delete_if_identity_at(dir.get(), stdfs::path(path).filename().string(), *identity);
}

}  // namespace

// Decides by extension alone, without opening the file. Anything not listed as an image or audio
// type counts as video, including a path with no extension.
media::MediaKind consolidation_kind(std::string_view path) {
  const std::string ext = lower_extension(path);
  for (const char* image : {"jpeg", "webp", "png", "jpg", "gif", "bmp"})
    if (ext == image) return media::MediaKind::Image;
  for (const char* audio : {"flac", "wav", "mp3", "m4a", "aac", "ogg"})
    if (ext == audio) return media::MediaKind::Audio;
  return media::MediaKind::Video;
}

// The fingerprint is checked first because it becomes part of the file name. Everything up to the
// layout creation is checking, so a refusal there leaves the package folder as it was.
Result<MediaResource> consolidate_package_asset(const ConsolidationContext& context, std::string_view package,
                                                std::string_view source, std::string_view fingerprint,
                                                std::optional<std::uint64_t> expected_length) {
  if (!is_partial_sha256_text(fingerprint)) return nle_text_error("Asset fingerprint is invalid");
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                      media::bind_package_media_owner(context.approvals, context.registry, context.window_label));
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token,
                      media::check_package_lock_owner(context.approvals, context.registry, binding));
  auto root = media::canonical_path(package);
  if (!root.ok()) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");
  // Both sides must be the same canonical path: a window bound to one package cannot have media
  // copied into another, and a window with no package root is refused as well.
  if (!binding.package_root || *binding.package_root != *root) return media::media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  const media::MediaKind kind = consolidation_kind(source);
  VX_ASSIGN_OR_RETURN(media::HeldMediaSource held, context.registry.reopen_admitted_media_source(token, source, kind));
  // Compares the length recorded in the document with that of the source just opened, before any
  // copying. Without a recorded length this comparison is skipped.
  if (expected_length && *expected_length != held.size) return media::media_error("MEDIA_SOURCE_CHANGED");
  VX_TRY(create_nle_package_layout(std::filesystem::path(*root)));
  struct timespec now {};
  // The bound keeps the nanosecond sum below inside a signed 64-bit value. The greatest accepted
  // second is 9223372035, and with 999999999 ns added it still fits; the extra minus one leaves
  // that room.
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0 ||
      now.tv_sec > std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1)
    return media::media_error("MEDIA_CLOCK_INVALID");
  const std::int64_t nanos = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  // Process id and time keep names apart when the same content is copied more than once, so a new
  // copy does not aim at the name of an earlier one.
  const std::string name = std::string(fingerprint) + "-" + std::to_string(platform::current_process_id()) + "-" +
                           std::to_string(nanos) + "." + lower_extension(source);
  const std::string destination = (stdfs::path(*root) / "media/owned" / name).string();
  VX_TRY(media::media_output_path_under_root(*root, destination));
  VX_ASSIGN_OR_RETURN(media::CopiedMedia copy,
                      media::copy_media_source(std::move(held), destination, fingerprint, context.registry, token));

  // Kept apart from the copy record, since the steps below still need the path after that record
  // has been partly moved away.
  const std::string path = copy.path;
  // The original handle is moved into the admitted output below. This duplicate refers to the same
  // open file, so a failed admission can still prove which file to delete.
  fs::UniqueFd keep(::fcntl(copy.handle.get(), F_DUPFD_CLOEXEC, 0));
  // Gathers the steps that follow the copy into one result, so that each early return among them
  // reaches the single cleanup below.
  auto admitted = [&]() -> Result<std::string> {
    const Sha256Digest digest = copy.content_sha256;
    media::FrozenMediaOutput output{copy.path, copy.modified, copy.length, std::move(copy.handle), copy.kind};
    VX_ASSIGN_OR_RETURN(std::uint64_t id, context.registry.admit_produced_output(token, std::move(output), digest,
                                                                                std::nullopt, media::OutputShare::Read));
    // The grant is made for the copy rather than for the original source, so the new path is
    // opened again through the registry under the same owner and kind.
    auto reopened = context.registry.reopen_admitted_media_source(token, path, kind);
    Status granted = reopened.ok() ? Status{} : Status(reopened.error());
    if (granted.ok()) {
      auto store = media::resolve_local_media_grants_dir();
      granted = store.ok() ? media::with_media_owner_grant_check_import(context.registry, token, *store, *root,
                                                                        *reopened, digest)
                           : Status(store.error());
    }
    // Undoes the registry entry first; the error then leaves the lambda and the file itself is
    // removed. Either one left behind would outlast a call that reported failure.
    if (!granted.ok()) {
      (void)context.registry.release_media_entry(token, id);
      return granted.error();
    }
    return media::media_url(id);
  }();
  if (!admitted.ok()) {
    if (keep.valid()) remove_copy(path, keep.get());
    return admitted.error();
  }
  return MediaResource{path, *admitted};
}

// Visits assets in key order and stops at the first error. The result lists the external assets
// only, so an empty list means there was nothing to consolidate.
Result<std::vector<ConsolidatedAsset>> consolidate_document_assets(const ConsolidationContext& context,
                                                                   std::string_view package,
                                                                   const json::Value& document) {
  if (!document.is_object() || !document.contains("assets") || !document["assets"].is_object())
    return nle_text_error("NLE document assets are invalid");
  using Source = std::tuple<std::string, std::string, std::optional<std::uint64_t>>;
  // Keyed by path, fingerprint and length together. The same path with another fingerprint or
  // length is a separate source and goes through its own copy and checks.
  std::map<Source, MediaResource> copies;
  std::vector<ConsolidatedAsset> out;
  // nlohmann's objects iterate in key order.
  for (const auto& [key, asset] : document["assets"].items()) {
    const json::Value* ownership = asset.is_object() && asset.contains("location") && asset["location"].is_object() &&
                                           asset["location"].contains("ownership")
                                       ? &asset["location"]["ownership"]
                                       : nullptr;
    // Assets without a readable ownership text are passed over like those with another ownership;
    // from here on a malformed member is an error.
    if (!ownership || !ownership->is_string() || ownership->get<std::string>() != "external") continue;
    if (asset.contains("offline") && asset["offline"].is_boolean() && asset["offline"].get<bool>())
      return nle_text_error("Asset " + key + " is offline");
    const json::Value& location = asset["location"];
    if (!location.contains("path") || !location["path"].is_string()) return nle_text_error("NLE asset path is invalid");
    const json::Value* fp = asset.contains("fingerprint") && asset["fingerprint"].is_object() ? &asset["fingerprint"]
                                                                                               : nullptr;
    if (!fp || !fp->contains("partialSha256") || !(*fp)["partialSha256"].is_string())
      return nle_text_error("NLE fingerprint is invalid");
    std::optional<std::uint64_t> length;
    // A length that is absent or not held as unsigned leaves this empty, which turns off the
    // length comparison for the asset.
    if (fp->contains("byteLength") && (*fp)["byteLength"].is_number_unsigned())
      length = (*fp)["byteLength"].get<std::uint64_t>();
    Source src{location["path"].get<std::string>(), (*fp)["partialSha256"].get<std::string>(), length};
    auto it = copies.find(src);
    // If assets "a" and "b" name the same source, "a" makes the copy and "b" finds it here, giving
    // two results with one path and one URL.
    if (it == copies.end()) {
      VX_ASSIGN_OR_RETURN(MediaResource copy,
                          consolidate_package_asset(context, package, std::get<0>(src), std::get<1>(src), length));
      it = copies.emplace(src, std::move(copy)).first;
    }
    out.push_back({key, it->second.path, it->second.resource_url});
  }
  return out;
}

// Returns the bound package path, not the document's text: the document is read only to prove that
// it is readable and valid. The reading comes before the binding lookup, so a broken document is
// reported even for an unbound window.
Result<std::string> read_window_project_document(const media::PackageMediaApprovals& approvals,
                                                 std::string_view label, const std::filesystem::path& package,
                                                 ReelsProjectCheck reels) {
  // A package holding reels.json (a file or not) is a Reels project, read
  // as one: its project.json, when it has one, is not its document.
  struct stat st {};
  // A null check function turns Reels handling off, and the package is then read through
  // project.json whatever else it holds.
  if (reels != nullptr && ::stat((package / "reels.json").c_str(), &st) == 0) {
    VX_TRY(reels(package));
  } else {
    VX_TRY(read_nle_document_file(package / "project.json"));
  }
  auto bound = media::package_approval_for(approvals, label);
  if (!bound) return nle_text_error("PACKAGE_PATH_NOT_BOUND");
  // The document read is the window's own: a package the window's document
  // is not bound to is refused, so nothing read from one package is copied
  // into another.
  auto named = media::canonical_path(package.string());
  // Both paths are normalized before comparison, so two spellings that normalize alike are
  // accepted.
  if (!named.ok() || media::normalized_media_path(*named) != media::normalized_media_path(*bound))
    return nle_text_error("REELS_DOCUMENT_PATH_MISMATCH");
  return *bound;
}

std::string serialize_media_resource(const MediaResource& resource) {
  json::Writer w;
  w.begin_object().member("path", resource.path).member("resourceUrl", resource.resource_url).end_object();
  return w.take();
}

// Keeps the order of the input. An asset without a URL has no resourceUrl member at all, rather
// than a null one.
std::string serialize_consolidated_assets(const std::vector<ConsolidatedAsset>& assets) {
  json::Writer w;
  w.begin_array();
  for (const auto& a : assets) {
    w.begin_object().member("assetId", a.asset_id).member("path", a.path);
    if (a.resource_url) w.member("resourceUrl", *a.resource_url);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace vexlo::nle::packages
