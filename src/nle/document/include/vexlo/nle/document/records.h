#pragma once
// Typed, read-only views of an editor document. The document itself lives as a
// JSON value everywhere in the program; these records are built from a copy of
// it on demand (frame evaluation, export, click sounds) and never written back.
// Keys a record does not name stay in the value and are skipped by the readers.
//
// Every record reads from an object (by key) or from an array (by position, in
// the order the fields are declared here), with the texts of the core JSON
// reader: "missing field `format`", "invalid length 4, expected struct
// Document with 7 elements", "invalid type: null, expected a map", ...

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/frame_rate.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {

// Parameter name to JSON value, keys in ascending byte order. Values are kept
// exactly as the document holds them; consumers read them leniently.
using ParameterMap = std::map<std::string, json::Value>;

// ---- Effects and keyframes ------------------------------------------------

// Inner control points of a cubic Bezier from (0, 0) to (1, 1); x is time
// progress, y value progress.
struct Easing {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

struct KeyframeTangent {
  double slope = 0;
  double weight = 0;  // fraction of the segment; consumers clamp to 0.001..0.999
};

struct KeyframeTangents {
  std::optional<KeyframeTangent> in;   // shapes the segment that ends here
  std::optional<KeyframeTangent> out;  // shapes the segment that starts here
};

struct Keyframe {
  std::int64_t timeUs = 0;  // clip-local
  json::Value value;        // any JSON value, null included
  std::string interpolation;  // "hold", "bezier", anything else is linear
  std::optional<Easing> easing;
  std::optional<KeyframeTangents> tangents;
};

struct KeyframeTrack {
  std::string property;
  std::vector<Keyframe> keyframes;  // document order; consumers sort
};

struct Effect {
  std::string id;
  std::string kind;
  bool enabled = false;
  ParameterMap parameters;
  std::vector<KeyframeTrack> keyframes;
};

// ---- Clips ----------------------------------------------------------------

struct Transition {
  std::string kind;  // "fade-color", "cross-dissolve", "audio-crossfade" act; others are kept
  std::int64_t durationUs = 0;
  std::optional<std::string> color;
};

struct Transform {
  double positionX = 0;
  double positionY = 0;
  double scaleX = 0;
  double scaleY = 0;
  double rotation = 0;  // degrees
  double anchorX = 0;
  double anchorY = 0;
};

// Fractions of the source picture cut away on each side.
struct Crop {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
};

struct AudioSettings {
  double gainDb = 0;
  bool muted = false;
  double pan = 0;
};

struct Clip {
  std::string id;
  std::string assetId;
  std::int64_t timelineStartUs = 0;
  std::int64_t durationUs = 0;
  std::int64_t sourceStartUs = 0;
  std::int64_t sourceDurationUs = 0;  // 0: not given
  double speed = 0;
  std::optional<std::string> linkedGroupId;
  Transform transform;
  Crop crop;
  double opacity = 0;
  AudioSettings audio;
  std::vector<Effect> effects;
  std::optional<Transition> transitionIn;
  std::optional<Transition> transitionOut;
};

// ---- Presentation composition -------------------------------------------

struct PresentationMotion {
  bool enabled = false;
  std::int64_t durationUs = 0;
};

struct PresentationSound {
  bool enabled = false;
  double volume = 0;
};

struct PresentationComposition {
  std::uint32_t version = 0;
  std::string layout;  // "side-by-side", "sequential"; the reader takes any text
  std::array<std::string, 2> clipIds;
  std::optional<ParameterMap> backgroundParameters;
  PresentationMotion endMotion;
  std::optional<PresentationSound> sound;
};

// ---- Document, assets, sequences, tracks ---------------------------------

struct Asset {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> captureTelemetryAssetId;
  // What the export routes check an asset by before they decode it, read
  // from the object form only. Older and hand-made documents write these
  // loosely, and a route refuses such an asset with its own words, so a
  // member of another type reads as absent instead of failing the document.
  std::string kind;                 // "video", "audio", "image", "webcam", "telemetry", ...
  std::optional<std::string> path;  // `location.path`
  std::string codec;
};

struct Sequence {
  std::string id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t durationUs = 0;
  std::string background;
  std::vector<std::string> trackIds;
  FrameRate frameRate;
  std::optional<PresentationComposition> presentationComposition;
};

struct Track {
  std::string id;
  std::string kind;
  bool visible = false;
  bool muted = false;
  bool solo = false;
  std::vector<Clip> clips;
};

struct Document {
  std::string format;
  std::uint32_t documentVersion = 0;
  std::string activeSequenceId;
  std::map<std::string, Asset> assets;
  std::map<std::string, Sequence> sequences;
  std::map<std::string, Track> tracks;
  std::map<std::string, TelemetryData> captureTelemetry;
};

// ---- Readers (found by argument-dependent lookup from the JSON layer) -----

Status read_json(const json::Node& node, Easing& out);
Status read_json(const json::Node& node, KeyframeTangent& out);
Status read_json(const json::Node& node, KeyframeTangents& out);
Status read_json(const json::Node& node, Keyframe& out);
Status read_json(const json::Node& node, KeyframeTrack& out);
Status read_json(const json::Node& node, Effect& out);
Status read_json(const json::Node& node, Transition& out);
Status read_json(const json::Node& node, Transform& out);
Status read_json(const json::Node& node, Crop& out);
Status read_json(const json::Node& node, AudioSettings& out);
Status read_json(const json::Node& node, Clip& out);
Status read_json(const json::Node& node, PresentationMotion& out);
Status read_json(const json::Node& node, PresentationSound& out);
Status read_json(const json::Node& node, PresentationComposition& out);
Status read_json(const json::Node& node, Asset& out);
Status read_json(const json::Node& node, Sequence& out);
Status read_json(const json::Node& node, Track& out);
Status read_json(const json::Node& node, Document& out);

// One record from a JSON value: the complete record or the reading failure.
template <class R>
Result<R> read_record(const json::Value& value) {
  return json::read_value<R>(value);
}

// A list field: an array whose elements read as R, in array order.
template <class R>
Result<std::vector<R>> read_record_list(const json::Value& value) {
  return json::read_value<std::vector<R>>(value);
}

// A keyed collection: an object whose values read as R, ordered by key bytes.
template <class R>
Result<std::map<std::string, R>> read_keyed_records(const json::Value& value) {
  return json::read_value<std::map<std::string, R>>(value);
}

// The document view callers start from.
Result<Document> read_document(const json::Value& root);

// Any JSON object as a parameter map (never fails on an object; anything else
// is "invalid type: ..., expected a map").
Result<ParameterMap> read_parameter_map(const json::Value& value);

}  // namespace vexlo::nle
