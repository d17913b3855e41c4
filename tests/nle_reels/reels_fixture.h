/*
 * Builds project JSON in memory, piece by piece, and reads stored files back for comparison.
 * reels_project embeds one reels_timeline as its working document and starts with an empty moments
 * array; reels_moment wraps another reels_timeline as an entry for that array. Each builder
 * returns a new value, so a test can alter one field without affecting later calls.
 */
#pragma once
// Reels project documents for the tests: a valid project with a working
// timeline and no moments, and the pieces the tables change.
#include <fstream>
#include <iterator>
#include <string>

#include "../nle_packages/package_fixture.h"
#include "vexlo/core/json.h"

namespace vexlo::nle::testing {

// Binary mode keeps every byte, so sound files can be compared exactly. A file that cannot be
// opened yields an empty string, not an error.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline json::Value reels_timeline(const std::string& id) {
  json::Value doc = valid_document(1);
  doc["id"] = id;
  doc["name"] = "Timeline " + id;
  doc["createdAt"] = "2026-12-17T10:00:00Z";
  doc["updatedAt"] = "2026-12-17T10:00:00.250+03:00";
  // What the editor's reader needs beyond its validation.
  doc["sequences"]["s1"]["background"] = "#000000";
  doc["tracks"]["t1"]["id"] = "t1";
  // This reference points into doc, so the assignments below change the document itself; clips
  // must not be resized while it is in use.
  json::Value& clip = doc["tracks"]["t1"]["clips"][0];
  clip["transform"] = {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1},
                       {"rotation", 0},  {"anchorX", 0.5},  {"anchorY", 0.5}};
  clip["crop"] = {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}};
  clip["opacity"] = 1;
  clip["audio"] = {{"gainDb", 0}, {"muted", false}, {"pan", 0}};
  // Only "visible" compares equal, so it becomes true while "muted" and "solo" become false.
  for (const char* flag : {"visible", "muted", "solo"}) doc["tracks"]["t1"][flag] = std::string(flag) == "visible";
  return doc;
}

inline json::Value reels_project(const std::string& name = "Промо ролик") {
  return json::Value{{"format", "vexlo-reels-project"},
                     {"version", 1},
                     {"id", "reel-1"},
                     {"name", name},
                     {"revision", 1},
                     {"createdAt", "2026-12-17T10:00:00Z"},
                     {"updatedAt", "2026-12-17 10:00:01z"},
                     {"fpsMode", "auto"},
                     {"working", reels_timeline("work-1")},
                     {"moments", json::Value::array()},
                     {"activeTimeline", {{"kind", "working"}}},
                     {"transcripts", json::Value::object()}};
}

inline json::Value reels_moment(const std::string& id, const std::string& document_id) {
  return json::Value{{"id", id}, {"name", "Moment " + id}, {"document", reels_timeline(document_id)}};
}

}  // namespace vexlo::nle::testing
