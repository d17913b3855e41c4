#include "vexlo/nle/webcam/webcam_track.h"

#include <algorithm>
#include <limits>
#include <string>

#include "vexlo/core/time_format.h"
#include "vexlo/media/media_types.h"
#include "vexlo/nle/packages/document_validation.h"

namespace vexlo::nle::webcam {

using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::StreamFacts;
using vexlo::nle::packages::as_document_integer;
using vexlo::nle::packages::validate_nle_document;

namespace {

Error webcam_error(std::string text) { return make_error("NLE_WEBCAM_TRACK", std::move(text)); }

// A positive JSON integer, else 0 (missing, negative, fractional).
std::uint64_t positive_integer(const json::Value& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return 0;
  return as_document_integer(object.at(key)).value_or(0);
}

std::uint64_t unix_micros(std::chrono::system_clock::time_point t) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  return micros < 0 ? static_cast<std::uint64_t>(-(micros + 1)) + 1 : static_cast<std::uint64_t>(micros);
}

// The id as one JSON pointer token: an id never reaches into another member.
std::string pointer_token(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

struct Placement {
  double scale, x, y, aspect;
};

Placement place(std::uint64_t seq_w, std::uint64_t seq_h, std::uint32_t cam_w, std::uint32_t cam_h) {
  const double target_w = 0.24 * static_cast<double>(seq_w);
  const double scale = std::clamp(target_w / cam_w, 0.01, 32.0);
  return {scale, static_cast<double>(seq_w) * 0.5 - 24 - target_w * 0.5,
          static_cast<double>(seq_h) * 0.5 - 24 - static_cast<double>(cam_h) * scale * 0.5,
          static_cast<double>(cam_w) / cam_h};
}

json::Value effect(const std::string& id, const Placement& p) {
  json::Value parameters = {
      {"show", true},        {"reactsToZoom", true}, {"mirror", true},      {"size", 24.0},
      {"aspectRatio", p.aspect}, {"position", "bottom-right"}, {"customPosition", false},
      {"customX", 0.85},     {"customY", 0.85},      {"margin", 24.0},      {"radius", 100.0},
      {"shadow", 36.0},      {"cropLeft", 0.0},      {"cropTop", 0.0},      {"cropRight", 0.0},
      {"cropBottom", 0.0},   {"positionX", p.x},     {"positionY", p.y},    {"scaleX", p.scale},
      {"scaleY", p.scale},   {"rotation", 0.0},      {"opacity", 1.0}};
  return {{"id", id},           {"revision", 0},
          {"kind", "webcam"},   {"enabled", true},
          {"parameters", std::move(parameters)}, {"keyframes", json::Value::array()}};
}

struct ActiveSequence {
  std::string token;  // its id as a JSON pointer token
  std::uint64_t duration_us = 0, width = 0, height = 0;
};

Result<ActiveSequence> active_sequence(const json::Value& document) {
  if (!document.contains("activeSequenceId") || !document["activeSequenceId"].is_string())
    return webcam_error("NLE active sequence is invalid");
  ActiveSequence active;
  active.token = pointer_token(document["activeSequenceId"].get<std::string>());
  const json::Value::json_pointer sequence_at("/sequences/" + active.token);
  if (!document.contains(sequence_at)) return webcam_error("NLE active sequence does not exist");
  const json::Value& sequence = document.at(sequence_at);
  active.duration_us = positive_integer(sequence, "durationUs");
  active.width = positive_integer(sequence, "width");
  active.height = positive_integer(sequence, "height");
  if (active.duration_us == 0 || active.width == 0 || active.height == 0)
    return webcam_error("NLE active sequence dimensions or duration are invalid");
  return active;
}

json::Value webcam_asset(const std::string& asset_id, std::string_view recording_path, const NleAssetProbe& probe,
                         std::uint64_t duration_us) {
  const StreamFacts& facts = probe.streams;
  return {{"id", asset_id},
          {"revision", 0},
          {"kind", "webcam"},
          {"name", "Webcam"},
          {"location", {{"ownership", "owned"}, {"path", media::path_text(recording_path)}}},
          {"fingerprint",
           {{"byteLength", probe.file.byte_length},
            {"modifiedTimeMs", probe.file.modified_time_ms},
            {"partialSha256", probe.file.partial_sha256}}},
          {"offline", false},
          {"durationUs", duration_us},
          {"width", *facts.width},
          {"height", *facts.height},
          {"frameRate", facts.frame_rate ? json::Value{{"numerator", facts.frame_rate->numerator},
                                                       {"denominator", facts.frame_rate->denominator}}
                                         : json::Value()},
          {"codec", facts.codec ? json::Value(*facts.codec) : json::Value()},
          {"variableFrameRate", facts.variable_frame_rate},
          {"audioChannels", nullptr},
          {"sampleRate", nullptr}};
}

// The webcam's one clip, from the start of the sequence, silent (its sound
// is the recording's microphone track already).
json::Value webcam_clip(const std::string& n, const std::string& asset_id, std::uint64_t duration_us,
                        const Placement& p) {
  return {{"id", "webcam-clip-" + n},
          {"revision", 0},
          {"name", "Webcam"},
          {"assetId", asset_id},
          {"timelineStartUs", 0},
          {"durationUs", duration_us},
          {"sourceStartUs", 0},
          {"sourceDurationUs", duration_us},
          {"speed", 1.0},
          {"linkedGroupId", nullptr},
          {"transform",
           {{"positionX", p.x},
            {"positionY", p.y},
            {"scaleX", p.scale},
            {"scaleY", p.scale},
            {"rotation", 0.0},
            {"anchorX", 0.5},
            {"anchorY", 0.5}}},
          {"crop", {{"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}, {"left", 0.0}}},
          {"opacity", 1.0},
          {"audio", {{"gainDb", 0.0}, {"muted", true}, {"pan", 0.0}}},
          {"effects", json::Value::array({effect("webcam-effect-" + n, p)})},
          {"transitionIn", nullptr},
          {"transitionOut", nullptr}};
}

void stamp_revision(json::Value& document, std::chrono::system_clock::time_point now) {
  std::uint64_t revision = 1;
  if (document.contains("revision")) {
    if (auto r = as_document_integer(document["revision"]))
      revision = *r == std::numeric_limits<std::uint64_t>::max() ? *r : *r + 1;
  }
  document["revision"] = revision;
  document["updatedAt"] = format_rfc3339_utc(now);
}

}  // namespace

Status insert_webcam_track(json::Value& document, std::string_view recording_path, const NleAssetProbe& probe,
                           const WebcamClock& clock) {
  VX_TRY(validate_nle_document(document));
  const StreamFacts& facts = probe.streams;
  if (probe.offline || facts.width.value_or(0) == 0 || facts.height.value_or(0) == 0)
    return webcam_error("Recorded webcam has no decodable video stream");
  VX_ASSIGN_OR_RETURN(const ActiveSequence sequence, active_sequence(document));

  const std::string n = std::to_string(unix_micros(clock()));
  const std::string asset_id = "webcam-" + n, track_id = "webcam-track-" + n;
  const std::uint64_t asset_dur = std::max<std::uint64_t>(facts.duration_us.value_or(sequence.duration_us), 1);
  const std::uint64_t clip_dur = std::min(sequence.duration_us, asset_dur);
  const Placement p = place(sequence.width, sequence.height, *facts.width, *facts.height);
  json::Value track = {{"id", track_id},   {"revision", 0},   {"kind", "video"}, {"name", "Webcam"},
                       {"visible", true},  {"locked", false}, {"muted", true},   {"solo", false},
                       {"clips", json::Value::array({webcam_clip(n, asset_id, clip_dur, p)})}};

  if (!document.contains("assets") || !document["assets"].is_object()) return webcam_error("NLE assets are invalid");
  document["assets"][asset_id] = webcam_asset(asset_id, recording_path, probe, asset_dur);
  if (!document.contains("tracks") || !document["tracks"].is_object()) return webcam_error("NLE tracks are invalid");
  document["tracks"][track_id] = std::move(track);
  const json::Value::json_pointer order_at("/sequences/" + sequence.token + "/trackIds");
  if (!document.contains(order_at) || !document.at(order_at).is_array())
    return webcam_error("NLE sequence track order is invalid");
  json::Value& order = document.at(order_at);
  order.insert(order.begin(), track_id);
  stamp_revision(document, clock());
  return validate_nle_document(document);
}

}  // namespace vexlo::nle::webcam
