// Which files count as recent media and where they lie.
#include <string>

#include "vexlo/capture/recent_media.h"
#include "vexlo/capture/screenshot_files.h"
#include "vexlo/core/text.h"
#include "vexlo/settings/settings_files.h"

namespace vexlo::capture {

// Only the name is examined, so walk_roots can filter by it before any stat call. A directory
// named "x.png" also counts as an image here; resolve_recent_media_path checks for a regular file
// itself.
std::optional<RecentMediaKind> recent_media_kind(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp") return RecentMediaKind::Image;
  if (ext == "mp4" || ext == "mov" || ext == "m4v" || ext == "mkv" || ext == "webm") return RecentMediaKind::Video;
  return std::nullopt;
}

// Whatever is not Image is written as "video", so a third kind would need its own case.
std::string_view recent_media_kind_name(RecentMediaKind kind) {
  return kind == RecentMediaKind::Image ? "image" : "video";
}

// Failure to resolve either folder fails both. The two may be the same folder; walk_roots then
// visits each file once.
Result<std::vector<std::filesystem::path>> resolve_recent_folders(const settings::Settings& settings) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path screenshots, resolve_screenshot_directory(settings));
  VX_ASSIGN_OR_RETURN(std::filesystem::path videos, settings::resolve_video_directory(settings.video));
  return std::vector<std::filesystem::path>{std::move(screenshots), std::move(videos)};
}

}  // namespace vexlo::capture
