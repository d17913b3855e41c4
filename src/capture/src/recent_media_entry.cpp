// One recent entry's preview, its media URL and the list's JSON.
#include <algorithm>
#include <cmath>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/capture/recent_media.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/core/text.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::capture {
namespace {

namespace stdfs = std::filesystem;

}  // namespace

// Goes by the name alone and never opens the file: the text after the last dot, lowercased,
// decides, so "a.b.PNG" is Png. A name with no dot or another extension gives nothing. The
// extensions here match the image ones in recent_media_kind; one added only there would make
// recent_thumbnail_data_url fail, and collect_recent_media would then leave the file out.
std::optional<ImageFormat> recent_image_format(const stdfs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "webp") return ImageFormat::Webp;
  return std::nullopt;
}

namespace {

// A side never rounds down to zero: with factor 0.1 a side of 2 gives 0.2, which rounds to 0 and
// is returned as 1. The upper bound comes before the cast because converting a double beyond the
// 32-bit range is undefined.
std::uint32_t fitted_side(double side, double factor) {
  const double r = std::round(side * factor);
  return r < 1 ? 1u : static_cast<std::uint32_t>(std::min(r, 4294967295.0));
}

}  // namespace

// make_previews calls this from several threads at once, so it must keep no shared state. An error
// here drops the entry from the list.
Result<std::string> recent_thumbnail_data_url(const stdfs::path& path) {
  const auto format = recent_image_format(path);
  if (!format) return make_error("IMAGE", "the image format is not supported");
  // A file beyond the decoder's own memory limit could not be decoded anyway.
  VX_ASSIGN_OR_RETURN(std::string bytes, fs::read_file_bounded(path, kDecodeAllocationLimit));
  VX_ASSIGN_OR_RETURN(RgbaImage image, decode_image_as(bytes, *format));
  // The smaller ratio fits both sides: with ratios 0.25 and 0.5, taking 0.5 would make the width
  // twice the allowed one. The casts avoid integer division, which would give 0 for large images.
  const double factor = std::min(static_cast<double>(kThumbnailWidth) / image.width,
                                 static_cast<double>(kThumbnailHeight) / image.height);
  VX_ASSIGN_OR_RETURN(RgbaImage small,
                      scale_rgba(image, fitted_side(image.width, factor), fitted_side(image.height, factor)));
  VX_ASSIGN_OR_RETURN(std::string png, encode_png(small.pixels.data(), small.width, small.height));
  return "data:image/png;base64," + encode_base64(png);
}

// Links are resolved first, so the folder and the kind are judged on the real file and not on the
// listed name.
Result<std::string> recent_media_url(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& token,
                                     const std::vector<stdfs::path>& roots, const RecentMediaEntry& entry) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(entry.path, ec);
  if (ec) return media::media_error("RECENT_MEDIA_UNAVAILABLE");
  // Only direct children pass: for the root /shots, /shots/a.png is admitted and /shots/old/a.png
  // is not. The comparison is plain equality, so roots must be given in canonical form.
  const bool in_root = std::any_of(roots.begin(), roots.end(),
                                   [&](const stdfs::path& root) { return canonical.parent_path() == root; });
  if (!in_root) return media::media_error("RECENT_MEDIA_ROOT");
  // Videos stop here too, since they have no image format.
  if (!recent_image_format(canonical)) return media::media_error("RECENT_MEDIA_KIND");
  // The file must still be the one listed: a capture rewritten since then
  // gets no URL rather than other bytes under the listed name.
  VX_ASSIGN_OR_RETURN(std::uint64_t id,
                      media::admit_media_file_recent(registry, token, canonical.string(), canonical.parent_path().string(),
                                                     entry.bytes, entry.modifiedMs, false));
  return media::media_url(id);
}

std::string write_recent_media_entries_json(const std::vector<RecentMediaEntry>& entries) {
  // The previews make most of the reply: it is written entry by entry into
  // one allocation, not grown (and copied) as it goes.
  std::size_t size = 2;
  // The 256 covers keys, numbers and punctuation, and the doubled name and path leave room for
  // escapes. It is an estimate: a short one costs a reallocation, not a wrong result.
  for (const RecentMediaEntry& e : entries)
    size += 256 + 2 * (e.name.size() + e.path.size()) + e.thumbnailDataUrl.size() +
            (e.resourceUrl ? e.resourceUrl->size() : 0);
  std::string out;
  out.reserve(size);
  out += '[';
  for (const RecentMediaEntry& e : entries) {
    // A size of 1 means only the opening bracket is there, so the first entry gets no comma.
    if (out.size() > 1) out += ',';
    json::Writer w;
    w.begin_object();
    // An entry without a URL omits the member instead of writing null.
    if (e.resourceUrl) w.member("resourceUrl", *e.resourceUrl);
    w.member("name", e.name)
        .member("path", e.path)
        .member("kind", recent_media_kind_name(e.kind))
        .member("extension", e.extension)
        .member("modifiedMs", e.modifiedMs)
        .member("bytes", e.bytes)
        .member("hasProject", e.hasProject)
        .key("thumbnailDataUrl");
    // The object is still open here, ending in the thumbnailDataUrl key; its value and the closing
    // brace are appended by hand below. New members must therefore go before that key.
    out += w.take();
    out += json::quote(e.thumbnailDataUrl);
    out += '}';
  }
  out += ']';
  return out;
}

std::string write_recent_screenshots_revision_json(const RecentScreenshotsRevision& r) {
  json::Writer w;
  w.begin_object()
      .member("count", r.count)
      .member("latestModifiedMs", r.latestModifiedMs)
      .member("totalBytes", r.totalBytes)
      .end_object();
  return w.take();
}

}  // namespace vexlo::capture
