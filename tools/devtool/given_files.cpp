/*
 * Turns the tool's command-line options into files and an export destination held by a window. The
 * caller feeds arguments to read_given_option, which gathers them in a GivenFiles without touching
 * the disk, then passes the result to give_window_files once the media states are built. Admission
 * comes first and stops at the first error, so a failed file also means that no export destination
 * is given.
 */
#include "given_files.h"

#include <filesystem>
#include <string_view>

#include "vexlo/core/text.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_mime.h"
#include "vexlo/media/media_states.h"

namespace vexlo::devtool {
namespace {

// The owner the tool's admissions stand under, beside the window's package.
constexpr std::string_view kGivenOwner = "devtool-given";

// The extension is compared in lower case, so clip.MP4 is looked up as mp4. The first kind that
// accepts it wins; one accepted as both video and audio counts as video.
Result<media::MediaKind> kind_of(const std::string& path) {
  const std::string ext = ascii_lower(std::filesystem::path(path).extension().string().substr(1));
  for (media::MediaKind kind : {media::MediaKind::Video, media::MediaKind::Audio, media::MediaKind::Image,
                                media::MediaKind::Font, media::MediaKind::Text})
    if (media::check_media_mime(kind, ext).ok()) return kind;
  return make_error("MEDIA_TYPE_DENIED", "--admit takes a video, sound, picture, font or text file: " + path);
}

}  // namespace

// False also when the option is the last argument and has no value; i is then unchanged. A
// repeated --export-to replaces the earlier path, while --admit adds to the list.
bool read_given_option(int argc, char** argv, int& i, GivenFiles& given) {
  const std::string_view arg = argv[i];
  if (i + 1 >= argc) return false;
  if (arg == "--admit") {
    given.admit.emplace_back(argv[++i]);
    return true;
  }
  if (arg == "--export-to") {
    given.export_to = argv[++i];
    return true;
  }
  return false;
}

Status give_window_files(media::MediaStates& media_states, const std::string& label, const GivenFiles& given) {
  if (!given.admit.empty()) {
    const auto registry = media_states.media_registry;
    if (!registry) return make_error("MEDIA_REGISTRY_UNAVAILABLE", "the media registry was not built");
    // One epoch is begun for the whole list, so the files share a single owner token.
    VX_ASSIGN_OR_RETURN(media::MediaOwnerToken owner, registry->begin_media_owner_epoch(label, kGivenOwner));
    for (const std::string& path : given.admit) {
      VX_ASSIGN_OR_RETURN(media::MediaKind kind, kind_of(path));
      std::error_code ec;
      const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
      // If the absolute path cannot be worked out, the path goes in as typed.
      auto admitted = registry->admit_media_file(owner, ec ? path : absolute.string(), kind);
      if (!admitted.ok())
        return make_error(admitted.error().code, "--admit " + path + ": " + admitted.error().code);
    }
  }
  if (given.export_to) {
    const auto destinations = media_states.export_destinations;
    if (!destinations) return make_error("EXPORT_DESTINATION_NOT_CHOSEN", "the export destinations were not built");
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*given.export_to, ec);
    destinations->give(label, {ec ? *given.export_to : absolute.string(), false, media::ExportReplace::WhenAgreed});
  }
  return {};
}

}  // namespace vexlo::devtool
