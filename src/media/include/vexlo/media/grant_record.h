#pragma once
// The grant store's record: its types, the strict decoder of its plain JSON
// text and the writer that produces that text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

struct Grant {
  std::string project;           // canonical project folder
  std::string project_identity;  // identity of that folder
  std::string path;              // canonical granted file
  std::string role;
  std::string file_identity;
  std::uint64_t length = 0;
  UnixNanos modified = 0;
  std::optional<std::string> produced_hash;  // "producedHash": 64 lower-case hex digits
  bool operator==(const Grant&) const = default;
};

struct PresentationAnchor {
  std::string parent_identity, leaf, anchor_identity, project_binding;
  bool operator==(const PresentationAnchor&) const = default;
};
Status read_json(const json::Node& n, PresentationAnchor& anchor);
void write_json(const PresentationAnchor& anchor, json::Writer& w);

struct SavedNleSelection {
  std::string root, root_identity, document_id, manifest_binding;
  bool operator==(const SavedNleSelection&) const = default;
};
Status read_json(const json::Node& n, SavedNleSelection& selection);
void write_json(const SavedNleSelection& selection, json::Writer& w);

// Maps iterate in ascending byte order of their keys.
struct MediaGrantRecord {
  std::uint8_t schema = 1;
  std::map<std::string, std::string> projects;
  std::map<std::string, Grant> grants;
  std::map<std::string, PresentationAnchor> presentation;
  std::map<std::string, std::string> saved_presentation;
  std::optional<SavedNleSelection> saved_nle_selection;
  bool operator==(const MediaGrantRecord&) const = default;
};

// Strict: unknown or repeated members, missing required ones, wrong types or
// ranges and anything but whitespace after the record refuse the text. The
// refusal's message is for diagnostics only. Schema and entry limits are the
// store's to check.
Result<MediaGrantRecord> parse_media_grant_record(std::string_view plaintext);

// Compact JSON, members in declared order, maps in key order,
// "saved_nle_selection" always (null when none), "producedHash" only when set.
std::string write_media_grant_record(const MediaGrantRecord& record);

}  // namespace vexlo::media
