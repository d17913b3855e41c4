/*
 * Builds project JSON from defaults and passes it through read_document, so evaluation tests work
 * on records that went through the real reader. Clips and effects are made as plain JSON values,
 * clips are handed to a track, and sequences name their tracks by id. The builder collects
 * everything in one JSON document and does not check that ids match. Call view() last, because it
 * reads the document as it stands at that moment.
 */
#pragma once
// Small editor documents for evaluation tests, built as the page would send them.
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::testing {

// Times are in microseconds. The default asset a1 is the one DocBuilder declares.
inline json::Value clip_json(const std::string& id, std::int64_t start, std::int64_t duration,
                             json::Value overrides = json::Value::object()) {
  json::Value clip{{"id", id},
                   {"assetId", "a1"},
                   {"timelineStartUs", start},
                   {"durationUs", duration},
                   {"sourceStartUs", 0},
                   {"speed", 1},
                   {"transform",
                    {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0}, {"anchorX", 0.5}, {"anchorY", 0.5}}},
                   {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                   {"opacity", 1},
                   {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                   {"effects", json::Value::array()}};
  // Merge patch rules apply: nested objects are merged, arrays are replaced whole and a null
  // removes the key. An override of {"transform": {"scaleX": 2}} keeps the other transform fields,
  // while {"opacity": null} leaves a clip without opacity.
  clip.merge_patch(overrides);
  return clip;
}

inline json::Value effect_json(const std::string& id, const std::string& kind, json::Value parameters,
                               bool enabled = true) {
  return json::Value{{"id", id}, {"kind", kind}, {"enabled", enabled}, {"parameters", std::move(parameters)},
                     {"keyframes", json::Value::array()}};
}

// The active sequence is fixed to s1, so the sequence meant to be active has to be added under
// that id.
struct DocBuilder {
  json::Value doc{{"format", "vexlo-nle-project"},
                  {"documentVersion", 1},
                  {"activeSequenceId", "s1"},
                  {"assets", {{"a1", {{"width", 1920}, {"height", 1080}, {"kind", "video"}}}}},
                  {"sequences", json::Value::object()},
                  {"tracks", json::Value::object()}};

  // Adding an id a second time replaces the earlier sequence. The default duration is 10 seconds.
  DocBuilder& sequence(const std::string& id, std::vector<std::string> track_ids, std::int64_t duration = 10000000,
                       json::Value composition = nullptr) {
    json::Value s{{"id", id},
                  {"width", 1920},
                  {"height", 1080},
                  {"durationUs", duration},
                  {"background", "#101010"},
                  {"trackIds", track_ids},
                  {"frameRate", {{"numerator", 30}, {"denominator", 1}}}};
    // A null composition leaves the key out instead of writing a null.
    if (!composition.is_null()) s["presentationComposition"] = std::move(composition);
    doc["sequences"][id] = std::move(s);
    return *this;
  }

  DocBuilder& track(const std::string& id, const std::string& kind, std::vector<json::Value> clips, bool visible = true,
                    bool muted = false, bool solo = false) {
    doc["tracks"][id] = json::Value{{"id", id},     {"kind", kind}, {"visible", visible},
                                    {"muted", muted}, {"solo", solo}, {"clips", std::move(clips)}};
    return *this;
  }

  // A read error fails the test without stopping it, and an empty Document is returned because a
  // failed result holds no value to dereference.
  Document view() const {
    auto view = read_document(doc);
    EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error().message);
    return view.ok() ? *view : Document{};
  }
};

// Meant as the composition argument of sequence(). The order of a and b is kept in clipIds, and
// the optional background parameters and sound are left out.
inline json::Value side_by_side(const std::string& a, const std::string& b, std::int64_t motion_us = 1000000,
                                bool motion = true) {
  return json::Value{{"version", 1},
                     {"layout", "side-by-side"},
                     {"clipIds", {a, b}},
                     {"endMotion", {{"enabled", motion}, {"durationUs", motion_us}}}};
}

}  // namespace vexlo::nle::testing
