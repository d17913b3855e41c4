/*
 * Checks one image parameter of a motion request and turns it into a normalised path with a kind
 * of png, jpg or webp. The checks run from cheap to costly: the path text and its extension, then
 * the open, the size from the file's stat, and last the leading bytes, which must agree with the
 * extension. A refusal is a params error whose text begins with the parameter's key, while an
 * empty value succeeds and holds no image.
 */
#include "vexlo/nle/motion/image_check.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "vexlo/core/local_path.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/motion/template_files.h"
#include "json_values.h"

namespace vexlo::nle::motion {
namespace {

Error refuse(std::string_view key, std::string_view what) { return motion_params_error(std::string(key) + " " + std::string(what)); }

// The text after the last "." of the last part; none when the name has no
// "." or only a leading one.
std::optional<std::string> extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last part is searched, so the dot in "/a.b/pic" gives no extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string canonical_kind(const std::string& extension) { return extension == "jpeg" ? "jpg" : extension; }

// Without an accept array everything passes, but an empty array refuses everything. The extension
// arrives in lower case and is compared as written, so an item "PNG" or ".png" matches nothing.
bool accepted_by(const json::Value& constraints, const std::string& extension) {
  if (!constraints.is_object()) return true;
  auto accept = constraints.find("accept");
  if (accept == constraints.end() || !accept->is_array()) return true;
  for (const json::Value& item : *accept)
    if (item.is_string() && item.get_ref<const std::string&>() == extension) return true;
  return false;
}

// A manifest can lower the default limit but not raise it, because the smaller of the two wins.
std::uint64_t size_limit(const json::Value& constraints) {
  if (!constraints.is_object()) return kDefaultImageLimit;
  const std::optional<std::uint64_t> max_bytes = non_negative_integer(member(constraints, "maxBytes"));
  return max_bytes ? std::min(*max_bytes, kDefaultImageLimit) : kDefaultImageLimit;
}

bool read_head(int fd, std::string& head) {
  char buffer[12];
  std::size_t got = 0;
  // A single read may return fewer bytes than asked for, so it repeats until 12 bytes or the end
  // of the file. A shorter file is no error here; has_signature refuses it by its length.
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.assign(buffer, got);
  return true;
}

bool has_signature(const std::string& kind, std::string_view head) {
  if (kind == "png") return head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
  if (kind == "jpg") return head.size() >= 3 && head.substr(0, 3) == "\xFF\xD8\xFF";
  // Every kind other than png and jpg lands here, so a new kind needs its own branch above. The
  // size test must come first, since substr(8, 4) throws on fewer than 8 bytes.
  return head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
}

}  // namespace

Result<std::optional<AcceptedMotionImage>> check_motion_image_file(std::string_view key, std::string_view value,
                                                                   const json::Value& constraints) {
  if (value.empty()) return std::optional<AcceptedMotionImage>();
  if (!fs::is_absolute_local_path(value)) return refuse(key, "must be an absolute local path to a PNG, JPEG or WebP file");
  const std::optional<std::string> extension = extension_of(value);
  if (!extension || (*extension != "png" && *extension != "jpg" && *extension != "jpeg" && *extension != "webp") ||
      !accepted_by(constraints, *extension))
    return refuse(key, "has an unsupported image extension");
  const std::string path = fs::normalize_absolute_path(value);
  auto file = open_plain_file_no_follow(path);
  if (!file.ok()) return refuse(key, "is not an existing regular file");
  const std::uint64_t limit = size_limit(constraints);
  // A file of exactly the limit passes.
  if (file->stat.size > limit) return refuse(key, "is larger than " + std::to_string(limit) + " bytes");
  std::string head;
  if (!read_head(file->fd.get(), head)) return refuse(key, "could not be read");
  const std::string kind = canonical_kind(*extension);
  if (!has_signature(kind, head)) return refuse(key, "is not a valid " + upper(kind) + " image");
  return std::optional<AcceptedMotionImage>(AcceptedMotionImage{path, kind});
}

}  // namespace vexlo::nle::motion
