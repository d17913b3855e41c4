/*
 * Checks the values an agent sends before a method acts on them: operation ids, media file lists
 * and target directories. Each reader takes the whole params object, finds its own key and returns
 * either a cleaned value or a bad-request error. Path checks run from cheap to costly, with the
 * text tested first and the disk asked afterwards. Accepted paths come back in their rebuilt form,
 * which callers should use in place of the raw text. The two UTF-8 helpers count and cut by
 * characters, so limits shown to people do not depend on byte length.
 */
#include "vexlo/agent_bridge/param_checks.h"

#include <sys/stat.h>

#include <algorithm>

#include "vexlo/core/text.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::agent_bridge {
namespace {

// Bytes and characters are the same here, since read_operation_id accepts ASCII characters alone.
constexpr std::size_t kMaxOperationIdBytes = 120;

// The 13 media extensions an agent may import.
constexpr std::string_view kMediaExtensions[] = {"mp4", "mov", "mkv",  "avi",  "m4a", "mp3", "wav",
                                                 "png", "jpg", "webm", "flac", "jpeg", "webp"};

// The text after the last dot of the last part; none for "..", no dot, or a
// leading dot only.
std::optional<std::string_view> extension_of(std::string_view path) {
  // "/a/clip.tar.MP4" gives "MP4" and "/a/.mp4" gives none. "/a/clip." gives an empty text, which
  // matches no known extension.
  auto parts = split_path_parts(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  if (last == "..") return std::nullopt;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

bool media_extension(std::string_view path) {
  auto ext = extension_of(path);
  if (!ext) return false;
  // The table is in lower case, so the extension is lowered before comparing.
  const std::string lower = ascii_lower(*ext);
  for (std::string_view known : kMediaExtensions)
    if (lower == known) return true;
  return false;
}

Error path_refusal(std::string message) { return bad_request_error(std::move(message)); }

}  // namespace

// Counts the bytes that do not have the form 10xxxxxx, which are those that start a character. "é"
// is C3 A9 and counts as 1. The text is not checked for being valid UTF-8.
std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8_prefix(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts just before the start of the first character too many, so no character is split:
      // "aéb" with 2 characters stops at byte 3 and gives "aé". A shorter text is returned whole.
      if (seen == characters) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

// A missing or null id is a success holding an empty optional, which callers must tell apart from
// the error given for a malformed id.
Result<std::optional<std::string>> read_operation_id(const json::Value& params) {
  auto it = params.find("operationId");
  if (it == params.end() || it->is_null()) return std::optional<std::string>{};
  const Error refused = bad_request_error("operationId must be an identifier");
  if (!it->is_string()) return refused;
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxOperationIdBytes) return refused;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == ':' || c == '-';
    if (!allowed) return refused;
  }
  return std::optional<std::string>(text);
}

// Returns the paths in the order given, without repeats, so the result may be shorter than the
// request. The first bad item refuses the whole list, and its index is named in the message.
Result<std::vector<std::string>> read_media_paths(const json::Value& params) {
  auto it = params.find("paths");
  // The count limit applies to the list as sent, before repeats are dropped.
  if (it == params.end() || !it->is_array() || it->empty() || it->size() > kMaxAgentMediaPaths)
    return path_refusal("paths must contain 1\u202650 absolute paths");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json::Value& item = (*it)[i];
    const std::string at = "paths[" + std::to_string(i) + "]";
    // A NUL inside the text would end the path early in the C call to stat, so another file than
    // the one checked would be asked about.
    if (!item.is_string() || item.get_ref<const std::string&>().size() > kMaxAgentPathBytes ||
        item.get_ref<const std::string&>().find('\0') != std::string::npos)
      return path_refusal(at + " must be an absolute path");
    const std::string& text = item.get_ref<const std::string&>();
    if (!is_local_disk_path(text)) return path_refusal(at + " must be an absolute normalized local disk path");
    if (!media_extension(text)) return path_refusal(at + " has an unsupported media extension");
    // Asked by its rebuilt form: a trailing "/" after a file name would
    // make the system look for a folder.
    std::string path = rebuilt_path(text);
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0 || S_ISDIR(facts.st_mode))
      return path_refusal(at + " is not an existing regular file");
    // Repeats are compared in rebuilt form, so two spellings that rebuild to the same path count
    // as one.
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

// file_name is the entry the caller means to create in the directory; it takes part in the
// protected-roots check, though it need not exist yet.
Result<std::string> check_directory_param(const json::Value& params, std::string_view key,
                                          std::string_view file_name, const std::vector<std::string>& protected_roots) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxAgentPathBytes ||
      !is_local_disk_path(it->get_ref<const std::string&>()))
    return path_refusal(std::string(key) + " must be an absolute normalized local disk path");
  const std::string& given = it->get_ref<const std::string&>();
  if (!is_directory(rebuilt_path(given))) return path_refusal("DIRECTORY_MISSING");
  // The given path may lead through links, so the place it ends at is tested for being local,
  // outside a package and outside the protected roots.
  std::optional<std::string> resolved = final_path(given);
  if (!resolved) return path_refusal("DIRECTORY_MISSING");
  if (!is_local_disk_path(*resolved) || !on_local_file_system(*resolved)) return path_refusal("DIRECTORY_NOT_LOCAL");
  if (is_inside_package(given) || is_inside_package(*resolved)) return path_refusal("DIRECTORY_IN_PACKAGE");
  if (media::media_path_overlaps_any(media::join_media_path(*resolved, file_name), protected_roots))
    return path_refusal("DIRECTORY_PROTECTED");
  // The caller gets its own path back, rebuilt, and not the resolved one that was used for the
  // checks.
  return rebuilt_path(given);
}

}  // namespace vexlo::agent_bridge
