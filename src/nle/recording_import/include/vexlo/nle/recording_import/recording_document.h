#pragma once
// The project document a recording starts with, built in memory from the
// recording's facts: the video and telemetry assets, the video clip that
// shows the whole recording inside a 16:9 (9:16 for portrait) canvas, the
// presentation look of its four effects, the sound tracks, and the one
// sequence around them. Pure: no file is read or written here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::nle::recording_import {

using vexlo::media_probe::MediaFileFacts;
using vexlo::media_probe::NleAssetProbe;

// What the recorder hands over about a finished recording.
struct RecordingImportSource {
  json::Value telemetry = json::Value::object();
  std::optional<std::string> audioPath, systemAudioPath, microphoneAudioPath;
  std::string videoPath;
  std::string motionPreset;
  std::uint64_t durationMs = 0;
  std::uint32_t width = 0, height = 0, fps = 0;
  bool windowCapture = false, autoApplyZooms = false, connectZooms = false;
};

struct RecordingAudioSource {
  std::string path;
  std::string kind;  // "system", "microphone" or "recording"
  std::string name;  // display name
};

// System sound then microphone when either is set, else the mixed file.
std::vector<RecordingAudioSource> recording_audio_sources(const RecordingImportSource& source);

struct SequenceCanvas {
  std::uint32_t width = 0, height = 0;
};
SequenceCanvas recording_sequence_canvas(std::uint32_t width, std::uint32_t height);
double recording_fit_scale(const SequenceCanvas& canvas, std::uint32_t width, std::uint32_t height);

// durationMs * 1000, saturating.
std::uint64_t recording_duration_us(std::uint64_t duration_ms);

// The four effects of the video clip: frame, zoom, cursor, click.
json::Value recording_clip_effects(const std::string& id, std::uint64_t duration_us,
                                   const RecordingImportSource& source);
// Three keyframe tracks (scale, centerX, centerY) from the recording's zooms:
// 1.0 outside the zooms, each zoom's scale through it; `connect` keeps the
// picture zoomed across a short gap between neighbouring zooms.
json::Value auto_zoom_keyframes(const std::string& id, std::uint64_t duration_us, const json::Value& zooms,
                                bool connect);

struct StagedAudio {
  RecordingAudioSource source;
  NleAssetProbe probe;
  std::string final_path;  // the copy inside the published package
};

struct RecordingDocumentInputs {
  std::string id;          // the import id, decimal
  std::string created_at;  // RFC 3339
  const RecordingImportSource* source = nullptr;
  NleAssetProbe video_probe;
  MediaFileFacts telemetry_facts;
  std::string final_video_path, final_telemetry_path;
  std::vector<StagedAudio> audio;
};

json::Value build_recording_document(const RecordingDocumentInputs& in);

}  // namespace vexlo::nle::recording_import
