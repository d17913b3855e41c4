/*
 * Builds the test a file must pass for each way it can become a window's media, and hands it to
 * the registry's admit_media_file as a validator. Validators judge the canonical path, open
 * descriptor and FileFacts they are given, not the caller's path text. Strings are copied into
 * them, while a MediaGrantStore or MediaGrantContext is held by reference and must outlive them.
 * The grant functions at the end take a source that is already held and record a grant for it
 * inside with_current_media_owner.
 */
#include "vexlo/media/admission_forms.h"

#include <unistd.h>

#include <cerrno>

#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

// Freeze stays off unless a form asks for it: the forms for produced output pass true, and two
// others pass on the caller's choice.
AdmissionOptions validated(AdmissionValidator validator, bool freeze = false) {
  AdmissionOptions options;
  options.freeze = freeze;
  options.validator = std::move(validator);
  return options;
}

// The returned check refers to the store, which has to live for as long as the validator can be
// called. Project and role are owned strings moved into it. The grant is looked up when the
// validator runs, not when it is built.
AdmissionValidator grant_validator(const MediaGrantStore& store, std::string project, std::string role) {
  return [&store, project = std::move(project), role = std::move(role)](const std::string& path, int fd,
                                                                        const FileFacts& facts) {
    return check_media_grant(store, project, path, role, fd, facts);
  };
}

// One receipt check for two forms that differ in the error they report: whatever
// check_project_output_receipt answers, a failure becomes `code`. An absent receipt is passed on
// to that check too.
AdmissionValidator receipt_validator(std::optional<OutputReceipt> receipt, std::string_view code) {
  return [receipt = std::move(receipt), code = std::string(code)](const std::string& path, int,
                                                                  const FileFacts&) -> Status {
    if (!check_project_output_receipt(receipt, path).ok()) return media_error(code);
    return {};
  };
}

// Limits text media only. A caption of exactly kCaptionSizeLimit bytes still passes, and one byte
// more is MEDIA_CAPTION_SIZE.
Status caption_size(MediaKind kind, const FileFacts& facts) {
  if (kind == MediaKind::Text && facts.size > kCaptionSizeLimit) return media_error("MEDIA_CAPTION_SIZE");
  return {};
}

// The package root test, the store test and the grants all run inside with_current_media_owner, so
// ownership is not checked as a separate, earlier step. The flag decides what a binding without a
// package root means: success with nothing granted, or MEDIA_GRANT_REQUIRED.
Status grant_package_source(const LocalMediaRegistry& registry, MediaGrantStore* store,
                            const PackageMediaBinding& binding, const std::vector<const HeldMediaSource*>& sources,
                            bool without_package_is_fine) {
  return registry.with_current_media_owner(binding.token, [&]() -> Status {
    if (!binding.package_root) {
      if (without_package_is_fine) return {};
      return media_error("MEDIA_GRANT_REQUIRED");
    }
    // The store may be null and is tested first because the next call dereferences it. Both
    // failures give the same error.
    if (!store || !grant_project_is_current(*store, *binding.package_root)) return media_error("MEDIA_GRANT_REQUIRED");
    // Sources are granted in order and the first failure ends the loop, so those before it have
    // already been through grant_registry_source. An empty list succeeds.
    for (const HeldMediaSource* source : sources) VX_TRY(grant_registry_source(*store, *binding.package_root, *source));
    return {};
  });
}

Status grant_output(const LocalMediaRegistry& registry, const MediaOwnerToken& token, MediaGrantStore& store,
                    std::string_view project, const HeldMediaSource& output, const Sha256Digest& digest) {
  return registry.with_current_media_owner(
      token, [&]() -> Status { return grant_produced_media(store, project, output, digest); });
}

}  // namespace

// Ties admission to the file that was written, not to its name: another file that has since taken
// the same path has a different identity and is refused.
Result<std::uint64_t> admit_media_file_editor_asset(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                    std::string_view path, MediaKind kind,
                                                    const fs::FileIdentity& written) {
  return registry.admit_media_file(token, path, kind,
                                   validated([written](const std::string&, int, const FileFacts& facts) -> Status {
                                     if (!(facts.identity == written)) return media_error("EDITOR_ASSET_REPLACED");
                                     return {};
                                   }));
}

Result<std::uint64_t> admit_media_file_approved_package(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                        std::string_view path, MediaKind kind,
                                                        std::string_view package_root) {
  return registry.admit_media_file(
      token, path, kind,
      validated([root = std::string(package_root)](const std::string& canonical, int fd, const FileFacts&) -> Status {
        if (!media_path_within(canonical, root)) return media_error("MEDIA_OWNER_PROJECT_MISMATCH");
        return check_clipboard_png_asset(root, canonical, fd);
      }));
}

Result<std::uint64_t> admit_media_file_presentation_asset(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                          std::string_view path, MediaKind kind,
                                                          const MediaGrantStore& store, std::string_view anchor,
                                                          std::string_view role) {
  AdmissionValidator grant = grant_validator(store, std::string(anchor), std::string(role));
  return registry.admit_media_file(
      token, path, kind, validated([kind, grant](const std::string& canonical, int fd, const FileFacts& facts) -> Status {
        // The size test needs only the facts, so it runs first; an oversized caption reports
        // MEDIA_CAPTION_SIZE even when it also lacks a grant.
        VX_TRY(caption_size(kind, facts));
        return grant(canonical, fd, facts);
      }));
}

Result<std::uint64_t> admit_media_file_presentation_media(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                          std::string_view path, MediaKind kind) {
  return registry.admit_media_file(
      token, path, kind,
      validated([kind](const std::string&, int, const FileFacts& facts) { return caption_size(kind, facts); }));
}

Result<std::uint64_t> admit_media_file_under_root(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                  std::string_view path, std::string_view root) {
  return registry.admit_media_file(
      token, path, MediaKind::Audio,
      validated([root = std::string(root)](const std::string& canonical, int, const FileFacts& facts) -> Status {
        // File type is tested before place, so a folder outside the root reports
        // SOUND_LIBRARY_FILE_UNAVAILABLE and not SOUND_LIBRARY_PATH_INVALID.
        if (facts.directory || facts.symlink) return media_error("SOUND_LIBRARY_FILE_UNAVAILABLE");
        if (!media_path_within(canonical, root)) return media_error("SOUND_LIBRARY_PATH_INVALID");
        return {};
      }));
}

// The context is captured by reference, so it must stay alive until the registry can no longer
// call the validator. Note the argument order: require_media_grant takes the descriptor before the
// path.
Result<std::uint64_t> admit_media_file_package_asset(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                     std::string_view path, MediaKind kind, bool freeze,
                                                     const MediaGrantContext& context) {
  return registry.admit_media_file(token, path, kind,
                                   validated(
                                       [&context](const std::string& canonical, int fd, const FileFacts& facts) {
                                         return require_media_grant(context, fd, canonical, facts);
                                       },
                                       freeze));
}

Result<std::uint64_t> admit_media_file_recent(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                              std::string_view path, std::string_view folder,
                                              std::uint64_t size, std::uint64_t modified_ms, bool freeze) {
  return registry.admit_media_file(
      token, path, MediaKind::Image,
      validated(
          [folder = normalized_media_path(folder), size, modified_ms](const std::string& canonical, int,
                                                                       const FileFacts& facts) -> Status {
            std::string_view parent = path_parent(canonical);
            // The parent must equal the folder, not merely lie beneath it: for /Pictures,
            // /Pictures/a.png matches and /Pictures/trip/a.png does not. A file dated before 1970
            // is refused by its flag, because the expected time is unsigned and cannot express
            // such a date.
            if (parent.empty() || normalized_media_path(parent) != folder || facts.size != size ||
                facts.before_1970 || facts.modified_ms != modified_ms)
              return media_error("RECENT_MEDIA_CHANGED");
            return {};
          },
          freeze));
}

Result<std::uint64_t> admit_media_file_analysis_output(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                       std::string_view path,
                                                       const std::optional<OutputReceipt>& receipt) {
  return registry.admit_media_file(token, path, MediaKind::Image,
                                   validated(receipt_validator(receipt, "MEDIA_ANALYSIS_OUTPUT_CHANGED"), true));
}

Result<std::uint64_t> admit_media_file_generated_output(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                        std::string_view path,
                                                        const std::optional<OutputReceipt>& receipt) {
  return registry.admit_media_file(token, path, MediaKind::Text,
                                   validated(receipt_validator(receipt, "MEDIA_GENERATED_OUTPUT_CHANGED"), true));
}

Result<std::uint64_t> admit_media_file_generated_image(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                       std::string_view path, const MediaGrantStore& store,
                                                       std::string_view project) {
  return registry.admit_media_file(token, path, MediaKind::Image,
                                   validated(grant_validator(store, std::string(project), "image"), true));
}

// generated_json_media_url has already asked is_produced_media_grant about the path. The validator
// here checks again with the open descriptor, so the answer concerns the file being admitted.
Result<std::uint64_t> admit_media_file_generated_json(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                      std::string_view path, const MediaGrantStore& store,
                                                      std::string_view project) {
  return registry.admit_media_file(token, path, MediaKind::Text,
                                   validated(grant_validator(store, std::string(project), "generated-json"), true));
}

Result<std::uint64_t> admit_media_file_cached_video(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                    std::string_view path, const MediaGrantStore& store,
                                                    std::string_view project) {
  return registry.admit_media_file(token, path, MediaKind::Video,
                                   validated(grant_validator(store, std::string(project), "video"), true));
}

// The bytes themselves are the proof here, so no grant or receipt is consulted. The validator
// keeps its own copy of `expected`.
Result<std::uint64_t> admit_media_file_compiled_sound(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                      std::string_view path, std::string_view root,
                                                      std::string_view expected) {
  return registry.admit_media_file(
      token, path, MediaKind::Audio,
      validated(
          [root = std::string(root), expected = std::string(expected)](const std::string& canonical, int fd,
                                                                       const FileFacts& facts) -> Status {
            if (!media_path_within(canonical, root)) return media_error("MEDIA_COMPILED_SOUND_LOCATION");
            // A cheap refusal before any reading. The comparison below is still needed, since a
            // file of equal size can hold other bytes.
            if (facts.size != expected.size()) return media_error("MEDIA_COMPILED_SOUND_CHANGED");
            // One byte more than expected is asked for so that growth shows. With 100 expected
            // bytes the buffer holds 101: an unchanged file gives got = 100, a grown one 101 and
            // one cut to 60 gives 60, and the last two fail by length.
            std::string bytes(expected.size() + 1, '\0');
            std::size_t got = 0;
            while (got < bytes.size()) {
              // Reading at an explicit offset leaves the descriptor's own position alone, and a
              // short read just continues from `got`.
              ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
              // An interrupted read is tried again at the same offset. This must precede the next
              // line, which would turn a signal into MEDIA_READ_FAILED.
              if (n < 0 && errno == EINTR) continue;
              if (n < 0) return media_error("MEDIA_READ_FAILED");
              if (n == 0) break;
              got += static_cast<std::size_t>(n);
            }
            // Cuts off the unused zero padding; without this an intact file would compare as one
            // byte too long.
            bytes.resize(got);
            if (bytes != expected) return media_error("MEDIA_COMPILED_SOUND_CHANGED");
            return {};
          },
          true));
}

Status with_media_owner_grant_check_package(const LocalMediaRegistry& registry, MediaGrantStore* store,
                                            const PackageMediaBinding& binding, const HeldMediaSource& source) {
  return grant_package_source(registry, store, binding, {&source}, false);
}

// Unlike the package form, this one lets a binding without a package root succeed, with no grant
// recorded.
Status with_media_owner_grant_check_sources(const LocalMediaRegistry& registry, MediaGrantStore* store,
                                            const PackageMediaBinding& binding, const HeldMediaSource& source) {
  return grant_package_source(registry, store, binding, {&source}, true);
}

Status with_media_owner_grant_check_drop(const LocalMediaRegistry& registry, MediaGrantStore* store,
                                         const PackageMediaBinding& binding,
                                         const std::vector<HeldMediaSource>& sources) {
  // These pointers refer to the caller's vector, which must stay unchanged until the call returns.
  std::vector<const HeldMediaSource*> held;
  for (const HeldMediaSource& source : sources) held.push_back(&source);
  return grant_package_source(registry, store, binding, held, true);
}

Status with_media_owner_grant_check_output(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                           MediaGrantStore& store, std::string_view project,
                                           const HeldMediaSource& output, const Sha256Digest& digest) {
  return grant_output(registry, token, store, project, output, digest);
}

Status with_media_owner_grant_check_reels(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                          MediaGrantStore& store, std::string_view project,
                                          const HeldMediaSource& output, const Sha256Digest& digest) {
  return grant_output(registry, token, store, project, output, digest);
}

Status with_media_owner_grant_check_import(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                           MediaGrantStore& store, std::string_view project,
                                           const HeldMediaSource& output, const Sha256Digest& digest) {
  return grant_output(registry, token, store, project, output, digest);
}

// Takes bytes instead of a digest and hashes them here. The digest describes the caller's buffer,
// not a fresh read of `output`, so the caller must pass exactly what the file contains.
Status with_media_owner_grant_check_analysis(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                             MediaGrantStore& store, std::string_view project,
                                             const HeldMediaSource& output, std::string_view bytes) {
  return grant_output(registry, token, store, project, output, sha256_bytes(bytes));
}

Status with_media_owner_grant_check_generated(const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                              MediaGrantStore& store, std::string_view project,
                                              const HeldMediaSource& output, std::string_view bytes) {
  return grant_output(registry, token, store, project, output, sha256_bytes(bytes));
}

}  // namespace vexlo::media
