/*
 * Turns files that the program produced inside a package into media URLs or held sources. Each
 * path is first tied to a fixed folder of the package and a name rule, which yields the canonical
 * root; that root is then the project key for the grant lookup and the admission. Publishing runs
 * the other way: it writes the bytes, admits the file by its write receipt and only then records
 * the grant that later lookups depend on. The staging check only vets paths, and neither admits
 * nor grants anything.
 */
#include "vexlo/media/generated_media.h"

#include "vexlo/core/digest.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/json.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::media {
namespace {

// Waveform files may have any name ending in .json, whereas captions also need one of the two
// prefixes: captions-en.json passes for both roles, en.json for Waveform alone.
bool allowed_name(GeneratedRole role, std::string_view name) {
  if (!name.ends_with(".json")) return false;
  if (role == GeneratedRole::Waveform) return true;
  return name.starts_with("captions-") || name.starts_with("reels-captions-");
}

std::string role_folder(std::string_view root, GeneratedRole role) {
  return role == GeneratedRole::Caption ? join_media_path(join_media_path(root, "media"), "owned")
                                        : join_media_path(join_media_path(root, "cache"), "waveforms");
}

bool same_path(std::string_view a, std::string_view b) { return normalized_media_path(a) == normalized_media_path(b); }

// The canonical package root of the token when `file` sits directly in the
// package folder `folder` (two components) with a name `name_ok` allows.
Result<std::string> cached_render_root(const MediaOwnerToken& token, std::string_view file,
                                       std::string_view first, std::string_view second,
                                       bool (*name_ok)(std::string_view)) {
  auto root = canonical_path(token.owner_key);
  if (!root.ok()) return media_error("MEDIA_GENERATED_ROOT");
  std::string_view parent = path_parent(file);
  std::string_view name = path_leaf(file);
  if (parent.empty() || name.empty() || path_text(name) != name) return media_error("MEDIA_GENERATED_PATH");
  auto canonical_parent = canonical_path(parent);
  auto folder = canonical_path(join_media_path(join_media_path(*root, first), second));
  if (!canonical_parent.ok() || !folder.ok()) return media_error("MEDIA_GENERATED_PATH");
  // The parents must be equal after both are made canonical, so a file in a subfolder is refused.
  // The wrong folder and a disallowed name share one error.
  if (!same_path(*canonical_parent, *folder) || !name_ok(name)) return media_error("MEDIA_GENERATED_ROLE");
  return *root;
}

bool motion_master_name(std::string_view name) { return name.starts_with("motion-") && name.ends_with(".mov"); }
bool motion_preview_name(std::string_view name) { return name.ends_with(".preview.webm"); }

}  // namespace

// Only the parent is made canonical, not the file, so the check does not ask for the file itself
// to exist and can run before publication. The returned root is the canonical one; callers should
// use it, and not their own text, as the project for grants.
Result<std::string> check_generated_media_path(std::string_view package_root, std::string_view file,
                                               GeneratedRole role) {
  auto root = canonical_path(package_root);
  if (!root.ok()) return media_error("MEDIA_GENERATED_ROOT");
  std::string_view parent = path_parent(file);
  if (parent.empty()) return media_error("MEDIA_GENERATED_PATH");
  auto canonical_parent = canonical_path(parent);
  std::string_view name = path_leaf(file);
  if (!canonical_parent.ok() || name.empty() || path_text(name) != name) return media_error("MEDIA_GENERATED_PATH");
  auto folder = canonical_path(role_folder(*root, role));
  if (!folder.ok()) return media_error("MEDIA_GENERATED_PATH");
  if (!same_path(*canonical_parent, *folder) || !allowed_name(role, name) || !media_path_within(*canonical_parent, *root))
    return media_error("MEDIA_GENERATED_ROLE");
  return *root;
}

Result<std::string> publish_generated_output(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                             std::string_view file, GeneratedRole role, std::string_view bytes,
                                             MediaGrantStore& store) {
  VX_ASSIGN_OR_RETURN(std::string root, check_generated_media_path(token.owner_key, file, role));
  // Size is tested first so that an oversized buffer is never parsed.
  if (bytes.size() > kGeneratedJsonLimit || !json::parse_value(bytes).ok())
    return media_error("MEDIA_GENERATED_JSON_INVALID");
  // The path is released for this token before its contents are replaced, and a failure here stops
  // the write.
  VX_TRY(registry.release_media_output_path(token, file));
  auto written = durable_write_checked_file(std::string(file), bytes);
  // From here on failures share one code, because the file may already be on disk: the caller
  // can't take the error to mean that nothing was written.
  if (!written.ok()) return media_error("MEDIA_GENERATED_PUBLICATION_UNCONFIRMED");
  OutputReceipt receipt{written.value().published_path.string(), written.value().receipt};
  // The path comes from the write's result, not from `file`, so the admission, the reopening and
  // the grant all concern what was actually published.
  auto id = admit_media_file_generated_output(registry, token, receipt.path, receipt);
  if (!id.ok()) return media_error("MEDIA_GENERATED_PUBLICATION_UNCONFIRMED");
  // Confirmation: the admitted file granted as produced with the digest of
  // what was written, while the owner is still current.
  auto unconfirmed = [&]() -> Error {
    (void)registry.release_media_entry(token, *id);
    return media_error("MEDIA_GENERATED_PUBLICATION_UNCONFIRMED");
  };
  // The grant needs a held source, which the entry id alone does not give. If this or the grant
  // fails, the entry just admitted is released, so no entry stays behind for a URL that was never
  // returned.
  auto source = registry.reopen_admitted_media_source(token, receipt.path, MediaKind::Text);
  if (!source.ok()) return unconfirmed();
  // Hashes the same buffer that was written. This grant is made for `root`, the key that
  // generated_json_media_url looks up later.
  if (!with_media_owner_grant_check_generated(registry, token, store, root, *source, bytes).ok()) return unconfirmed();
  return media_url(*id);
}

Result<std::string> generated_json_media_url(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                             std::string_view file, GeneratedRole role,
                                             const MediaGrantStore& store) {
  VX_ASSIGN_OR_RETURN(std::string root, check_generated_media_path(token.owner_key, file, role));
  // A file in the right place with the right name is not enough; it must also be recorded as
  // produced. The admission that follows repeats the grant check on the opened file.
  if (!is_produced_media_grant(store, root, file, "generated-json")) return media_error("MEDIA_GENERATED_UNTRUSTED");
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_generated_json(registry, token, file, store, root));
  return media_url(id);
}

// The comparison is case-sensitive, so MP4 is refused.
bool is_proxy_extension(std::string_view extension) { return extension == "mp4" || extension == "webm"; }

Result<std::string> check_proxy_media_path(std::string_view package_root, std::string_view file) {
  auto root = canonical_path(package_root);
  if (!root.ok()) return media_error("MEDIA_GENERATED_ROOT");
  std::string_view parent = path_parent(file);
  if (parent.empty()) return media_error("MEDIA_GENERATED_PATH");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_GENERATED_PATH");
  auto folder = canonical_path(join_media_path(join_media_path(*root, "cache"), "proxies"));
  if (!folder.ok()) return media_error("MEDIA_GENERATED_PATH");
  std::string_view name = path_leaf(file);
  auto dot = name.rfind('.');
  // A name without a dot gets an empty extension, which the test below refuses; clip.preview.webm
  // gives webm.
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (!same_path(*canonical_parent, *folder) || !media_path_within(*canonical_parent, *root) ||
      path_text(extension) != extension || !is_proxy_extension(extension))
    return media_error("MEDIA_GENERATED_ROLE");
  return *root;
}

Result<std::string> proxy_media_url(LocalMediaRegistry& registry, const MediaOwnerToken& token, std::string_view file,
                                    const MediaGrantStore& store) {
  VX_ASSIGN_OR_RETURN(std::string root, check_proxy_media_path(token.owner_key, file));
  if (!is_produced_media_grant(store, root, file, "video")) return media_error("MEDIA_PROXY_UNTRUSTED");
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_cached_video(registry, token, file, store, root));
  return media_url(id);
}

Result<std::string> motion_master_media_url(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                            std::string_view file, const MediaGrantStore& store) {
  VX_ASSIGN_OR_RETURN(std::string root, cached_render_root(token, file, "media", "owned", motion_master_name));
  if (!is_produced_media_grant(store, root, file, "video")) return media_error("MEDIA_GENERATED_UNTRUSTED");
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_cached_video(registry, token, file, store, root));
  return media_url(id);
}

// Hands out a held source instead of a URL. The file is admitted so that the grant check runs on
// it, then reopened, and the temporary entry is released.
Result<HeldMediaSource> open_cached_motion_preview(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                   std::string_view file, const MediaGrantStore& store) {
  VX_ASSIGN_OR_RETURN(std::string root, cached_render_root(token, file, "cache", "motion", motion_preview_name));
  if (!is_produced_media_grant(store, root, file, "video")) return media_error("MEDIA_GENERATED_UNTRUSTED");
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_cached_video(registry, token, file, store, root));
  // The entry only proved the file; the handle outlives it, the URL does not.
  auto source = registry.reopen_admitted_media_source_for_proxy(token, file, false);
  (void)registry.release_media_entry(token, id);
  // The release has run whether or not the reopening succeeded, so an error returned here leaves
  // no entry behind.
  return source;
}

Result<std::string> check_motion_staging_paths(std::string_view package_root, std::string_view staged,
                                               std::string_view target, MotionTargetKind kind) {
  auto root = canonical_path(package_root);
  if (!root.ok()) return media_error("MEDIA_GENERATED_ROOT");
  // The staged file must lie exactly two levels below the staging folder. For
  // root/cache/motion/staging/job1/out.mov the job folder is job1 and its parent is compared with
  // staging; a file placed directly in staging gives root/cache/motion and is refused.
  std::string_view job_folder = path_parent(staged);
  std::string_view staging_folder = job_folder.empty() ? std::string_view{} : path_parent(job_folder);
  if (staging_folder.empty()) return media_error("MEDIA_GENERATED_PATH");
  auto staging = canonical_path(staging_folder);
  auto expected_staging = canonical_path(join_media_path(join_media_path(join_media_path(*root, "cache"), "motion"), "staging"));
  if (!staging.ok() || !expected_staging.ok()) return media_error("MEDIA_GENERATED_PATH");
  if (!same_path(*staging, *expected_staging)) return media_error("MEDIA_GENERATED_ROLE");

  std::string_view parent = path_parent(target);
  std::string_view name = path_leaf(target);
  if (parent.empty() || name.empty() || path_text(name) != name) return media_error("MEDIA_GENERATED_PATH");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_GENERATED_PATH");
  // Master goes to media/owned, Proxy to cache/proxies and the remaining kind to cache/motion, the
  // same folders that the lookup functions above require.
  const char* first = kind == MotionTargetKind::Master ? "media" : "cache";
  const char* second = kind == MotionTargetKind::Master ? "owned" : kind == MotionTargetKind::Proxy ? "proxies" : "motion";
  auto folder = canonical_path(join_media_path(join_media_path(*root, first), second));
  if (!folder.ok()) return media_error("MEDIA_GENERATED_PATH");
  // The names follow those lookups as well, except that a new proxy must be .webm, although
  // check_proxy_media_path also accepts .mp4.
  const bool named = kind == MotionTargetKind::Master ? motion_master_name(name)
                     : kind == MotionTargetKind::Proxy ? name.ends_with(".webm")
                                                        : motion_preview_name(name);
  // Folder, name and containment are judged together, so a master name aimed at the proxies folder
  // fails even though each is valid for some kind.
  if (!same_path(*canonical_parent, *folder) || !named || !media_path_within(*canonical_parent, *root))
    return media_error("MEDIA_GENERATED_ROLE");
  return *root;
}

}  // namespace vexlo::media
