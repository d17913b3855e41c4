/*
 * Decides whether a window may export to the path its request names, and rewrites that path once
 * it passes. The window's grant for the path is looked up first, then the path is vetted, and then
 * whatever already stands at the vetted destination is compared with the project's own media and
 * the grant's replace rule. The first refusal ends the check with its error.
 */
#include "vexlo/nle/export/run/page_destination.h"

#include <sys/stat.h>

#include "vexlo/core/text.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/export/run/document_reads.h"

namespace vexlo::nle::export_run {
namespace {

Error token(const char* text) { return make_error(text, text); }

// The format the destination's name asks for: its extension when that is
// one of ours, else "mp4", which an extension-less or foreign name then
// fails to match.
std::string format_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The dot is sought in the last path component only: "/a.b/clip" has the leaf "clip" and gives
  // "mp4", while "Clip.GIF" is lowered and gives "gif".
  const std::size_t dot = leaf.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : ascii_lower(leaf.substr(dot + 1));
  return ext == "gif" ? "gif" : "mp4";
}

// Inode numbers are unique only within one device, so both must match. Hard links and different
// spellings of one file then compare equal.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file at the destination is one the project reads: a file admitted to
// the window, or a source the document names.
Result<bool> is_project_media(const media::MediaStates& media_states, std::string_view label, const struct stat& there,
                              const json::Value& document) {
  const auto registry = media_states.media_registry;
  if (!registry) return media::media_error("MEDIA_REGISTRY_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(std::vector<media::HeldMediaSource> held, registry->list_window_media(label));
  for (const media::HeldMediaSource& source : held) {
    struct stat entry {};
    // The held descriptor identifies its file even after a rename.
    if (::fstat(source.handle.get(), &entry) == 0 && same_file(entry, there)) return true;
  }
  for (const std::string& path : document_read_paths(document)) {
    struct stat source {};
    if (::stat(path.c_str(), &source) == 0 && same_file(source, there)) return true;
  }
  return false;
}

Status check_what_stands(const media::MediaStates& media_states, std::string_view label, const std::string& destination,
                         const media::ExportDestinationGrant& grant, const NleExportRequest& request,
                         bool replace_existing) {
  struct stat entry {};
  if (::lstat(destination.c_str(), &entry) != 0) return {};
  // lstat describes the link itself, so a symlink is refused here even when the grant is Always.
  if (S_ISLNK(entry.st_mode)) return token("EXPORT_DESTINATION_EXISTS");
  // Asked before the replace rule, so no grant or agreement lets an export overwrite the project's
  // own media.
  VX_ASSIGN_OR_RETURN(bool own, is_project_media(media_states, label, entry, request.document));
  if (own) return token("EXPORT_DESTINATION_IS_PROJECT_MEDIA");
  const bool agreed = grant.replace == media::ExportReplace::Always ||
                      (grant.replace == media::ExportReplace::WhenAgreed && replace_existing);
  if (!agreed) return token("EXPORT_DESTINATION_EXISTS");
  return {};
}

}  // namespace

Status check_page_export_destination(const media::MediaStates& media_states, std::string_view label,
                                     NleExportRequest& request, bool replace_existing) {
  const auto destinations = media_states.export_destinations;
  if (!destinations) return token(kDestinationNotChosen);
  const std::optional<media::ExportDestinationGrant> grant = destinations->find(label, request.output_path);
  if (!grant) return token(kDestinationNotChosen);
  VX_ASSIGN_OR_RETURN(media::VettedExportDestination vetted,
                      media::vet_export_destination(request.output_path, format_of(request.output_path),
                                                    media::protected_export_roots()));
  VX_TRY(check_what_stands(media_states, label, vetted.destination, *grant, request, replace_existing));
  // Assigned last: a refused request keeps the path it came with.
  request.output_path = vetted.output;
  return {};
}

}  // namespace vexlo::nle::export_run
