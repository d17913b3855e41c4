/*
 * Maps a media kind plus a file extension to the MIME type to serve, or refuses the pair with
 * MEDIA_TYPE_DENIED when the fixed table holds no such row.
 */
#include "vexlo/media/media_mime.h"

#include <array>

namespace vexlo::media {
namespace {

struct MimeRow {
  MediaKind kind;
  std::string_view extension;
  std::string_view type;
};

// The length is written by hand and must equal the row count: a larger number would still compile
// and leave trailing rows with empty strings.
constexpr std::array<MimeRow, 27> kMimeTable{{
    {MediaKind::Image, "png", "image/png"},
    {MediaKind::Image, "jpg", "image/jpeg"},
    {MediaKind::Image, "jpeg", "image/jpeg"},
    {MediaKind::Image, "gif", "image/gif"},
    {MediaKind::Image, "svg", "image/svg+xml"},
    {MediaKind::Image, "bmp", "image/bmp"},
    {MediaKind::Image, "webp", "image/webp"},
    {MediaKind::Video, "mp4", "video/mp4"},
    {MediaKind::Video, "m4v", "video/mp4"},
    {MediaKind::Video, "mkv", "video/x-matroska"},
    {MediaKind::Video, "avi", "video/x-msvideo"},
    {MediaKind::Video, "mov", "video/quicktime"},
    {MediaKind::Video, "webm", "video/webm"},
    {MediaKind::Audio, "wav", "audio/wav"},
    {MediaKind::Audio, "mp3", "audio/mpeg"},
    {MediaKind::Audio, "m4a", "audio/mp4"},
    {MediaKind::Audio, "aac", "audio/mp4"},
    {MediaKind::Audio, "ogg", "audio/ogg"},
    {MediaKind::Audio, "flac", "audio/flac"},
    {MediaKind::Font, "ttf", "font/ttf"},
    {MediaKind::Font, "otf", "font/otf"},
    {MediaKind::Font, "woff", "font/woff"},
    {MediaKind::Font, "woff2", "font/woff2"},
    {MediaKind::Text, "srt", "text/plain; charset=utf-8"},
    {MediaKind::Text, "vtt", "text/plain; charset=utf-8"},
    {MediaKind::Text, "txt", "text/plain; charset=utf-8"},
    {MediaKind::Text, "json", "application/json"},
}};

}  // namespace

// Kind and extension must match in the same row, so Video with "png" is denied although "png" is
// listed. The comparison is exact: extension must be lower case and without a dot, as "PNG" or
// ".png" finds nothing.
Result<std::string> check_media_mime(MediaKind kind, std::string_view extension) {
  if (!extension.empty())
    for (const MimeRow& row : kMimeTable)
      if (row.kind == kind && row.extension == extension) return std::string(row.type);
  return media_error("MEDIA_TYPE_DENIED");
}

}  // namespace vexlo::media
