/*
 * Finds ids in loosely formed timeline JSON, either by following track ids through the document to
 * a clip or by gathering them from a list of objects. Entries of the wrong kind are passed over.
 */
#include "vexlo/nle/document/timeline_lookup.h"

#include "json_pointer.h"

namespace vexlo::nle {
namespace {

// Escapes a track id for use as one JSON Pointer step: "a/b" becomes "a~1b", where a bare slash
// would split it in two.
std::string pointer_token(const std::string& name) {
  std::string token;
  for (char c : name) {
    if (c == '~') token += "~0";
    else if (c == '/') token += "~1";
    else token += c;
  }
  return token;
}

}  // namespace

std::optional<std::string> first_clip_id_in_tracks(const json::Value& document, const std::vector<json::Value>& tracks) {
  // The last listed track is tried first, but clips within it run from the front.
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
    if (!it->is_string()) continue;
    const json::Value* clips = detail::find_pointer(document, "/tracks/" + pointer_token(it->get<std::string>()) + "/clips");
    if (!clips || !clips->is_array()) continue;
    for (const json::Value& clip : *clips) {
      if (!clip.is_object()) continue;
      auto id = clip.find("id");
      if (id != clip.end() && id->is_string()) return id->get<std::string>();
    }
  }
  return std::nullopt;
}

std::set<std::string> collect_string_ids(const std::vector<json::Value>& values) {
  std::set<std::string> ids;
  for (const json::Value& v : values) {
    if (!v.is_object()) continue;
    auto id = v.find("id");
    if (id != v.end() && id->is_string()) ids.insert(id->get<std::string>());
  }
  return ids;
}

}  // namespace vexlo::nle
