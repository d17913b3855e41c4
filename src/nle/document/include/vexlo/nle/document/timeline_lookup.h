#pragma once
// Lookups in a timeline document held as a plain JSON value, for readers
// that do not build the document records (the export compositor).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::nle {

// The first clip with a string "id" under "/tracks/<name>/clips", trying the
// named tracks from the last to the first; elements that are not strings
// are skipped. A name is one pointer token: "~" and "/" in it are escaped,
// so "a/b" names the track "a/b", never the member "b" of track "a".
std::optional<std::string> first_clip_id_in_tracks(const json::Value& document, const std::vector<json::Value>& tracks);

// The string "id" members of the object elements, as a set.
std::set<std::string> collect_string_ids(const std::vector<json::Value>& values);

}  // namespace vexlo::nle
