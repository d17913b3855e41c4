#pragma once
// Media grants: one external file may be used by one project under one role,
// bound to everything that could change under it (canonical path, file
// identity, length, last-write time and, for files the program produced,
// the SHA-256 of the content). Every operation works on a store its caller
// has loaded (and so locked); writers save right after their change and put
// the old entry back when the save fails.
//
// Keys hold canonical paths exactly as they are: on case-sensitive file
// systems two spellings are two files, so nothing is lower-cased.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

// What a producer keeps of a file it wrote: the path and its file binding.
struct OutputReceipt {
  std::string path;
  std::string binding;
};
// The receipt's binding when the file is still the one written:
// MEDIA_PROJECT_RECEIPT_REQUIRED without a usable receipt,
// MEDIA_PROJECT_OUTPUT_CHANGED when the path or the binding moved on.
Result<std::string> check_project_output_receipt(const std::optional<OutputReceipt>& receipt, std::string_view path);

// Made after the editor's update save.
struct SavedDocumentWitness {
  std::string package_root;
  std::string document_id;
  Sha256Digest project_digest{};  // of the project.json bytes as written
};

struct PresentationBindingToken {
  std::string key;
  std::string project_binding;
};

// The grant rule of package documents.
struct MediaGrantContext {
  std::string package_root;
  MediaGrantStore* store = nullptr;  // may be absent
  std::string role;
};

std::string grant_key(std::string_view project_key, std::string_view file_key, std::string_view role);

// Queries.
bool grant_project_is_current(const MediaGrantStore& store, std::string_view project);
bool has_media_grant(const MediaGrantStore& store, std::string_view project, std::string_view file,
                     std::string_view role);
bool is_produced_media_grant(const MediaGrantStore& store, std::string_view project, std::string_view file,
                             std::string_view role);
// `path` is the file's canonical path, `fd` an open descriptor of it and
// `facts` what was read through it.
Status check_media_grant(const MediaGrantStore& store, std::string_view project, std::string_view path,
                         std::string_view role, int fd, const FileFacts& facts);
Status require_media_grant(const MediaGrantContext& context, int fd, std::string_view path, const FileFacts& facts);
// The grant of a file the window holds, under the role of its kind (image,
// video, audio, font; MEDIA_GRANT_ROLE for a kind without one), checked
// against the file as its handle sees it now.
Status check_grant_role_for_kind(const MediaGrantStore& store, std::string_view project,
                                 const HeldMediaSource& source);
Result<std::string> check_saved_presentation(const MediaGrantStore& store, std::string_view presentation_file);
Result<std::string> verify_saved_nle_selection(const MediaGrantStore& store);
Result<std::string> require_saved_nle_selection(const MediaGrantStore& store, std::string_view root);
Result<std::optional<PresentationBindingToken>> capture_presentation_binding(MediaGrantStore& store,
                                                                            std::string_view presentation_file);

// Writers.
Status register_grant_project(MediaGrantStore& store, std::string_view project);
Status create_media_grant(MediaGrantStore& store, std::string_view project, std::string_view path,
                          std::string_view role, int fd, const FileFacts& facts,
                          const std::optional<std::string>& hash);
Status grant_registry_source(MediaGrantStore& store, std::string_view project, const HeldMediaSource& source);
Status grant_editor_asset(MediaGrantStore& store, std::string_view assets_folder, const HeldMediaSource& source);
Status grant_produced_media(MediaGrantStore& store, std::string_view project, const HeldMediaSource& source,
                            const Sha256Digest& digest);
Status require_grant_project(MediaGrantStore& store, std::string_view project, const HeldMediaSource& output,
                             const Sha256Digest& digest);
Status grant_presentation_media(MediaGrantStore& store, std::string_view anchor_folder,
                                const HeldMediaSource& source, std::string_view role);
Result<std::optional<std::string>> resolve_presentation_anchor(MediaGrantStore& store,
                                                              std::string_view presentation_file, bool create);
Status rebind_presentation_anchor(MediaGrantStore& store, std::string_view presentation_file,
                                  const PresentationBindingToken& token, const std::optional<OutputReceipt>& receipt);
Status record_saved_presentation(MediaGrantStore& store, std::string_view presentation_file,
                                 const std::optional<OutputReceipt>& receipt);
Status record_saved_nle_selection(MediaGrantStore& store, const SavedDocumentWitness& witness);

}  // namespace vexlo::media
