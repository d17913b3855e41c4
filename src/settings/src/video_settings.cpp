// The recording section.
#include <set>

#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"
#include "record_fields.h"

namespace vexlo::settings {

VideoSettings default_video_settings() { return VideoSettings{}; }

namespace {

// One table for reading and writing. The names are the stored keys, and a record given by position
// depends on the order.
constexpr auto kVideoFields = [](auto& s, auto&& field) {
  field("quickRecordShortcut", s.quickRecordShortcut);
  field("presentationRecordShortcut", s.presentationRecordShortcut);
  field("pauseRecordShortcut", s.pauseRecordShortcut);
  field("stopRecordShortcut", s.stopRecordShortcut);
  field("directory", s.directory);
  field("fps", s.fps);
  field("quality", s.quality);
  field("codec", s.codec);
  field("container", s.container);
  field("encoder", s.encoder);
  field("countdownSeconds", s.countdownSeconds);
  field("captureSystemAudio", s.captureSystemAudio);
  field("captureMicrophone", s.captureMicrophone);
  field("separateAudioFile", s.separateAudioFile);
  field("systemAudioDeviceId", s.systemAudioDeviceId);
  field("microphoneDeviceId", s.microphoneDeviceId);
  field("cameraDeviceId", s.cameraDeviceId);
  field("audioSampleRate", s.audioSampleRate);
  field("audioBitrateKbps", s.audioBitrateKbps);
  field("audioChannels", s.audioChannels);
  field("presentationAutoApplyZooms", s.presentationAutoApplyZooms);
  field("presentationConnectZooms", s.presentationConnectZooms);
  field("presentationMotionPreset", s.presentationMotionPreset);
};

}  // namespace

Status read_json(const Node& n, VideoSettings& s) {
  s = default_video_settings();
  return read_record("VideoSettings", n, s, kVideoFields);
}

// Does not call video_settings_are_valid, so limits such as the allowed frame rates are still
// unchecked in the result.
Result<VideoSettings> deserialize_video_settings(const Value& value) {
  return json::read_value<VideoSettings>(value);
}

void write_json(const VideoSettings& s, Writer& w) { write_record(s, w, kVideoFields); }

bool video_settings_are_valid(const VideoSettings& s) {
  // A shortcut added here must also raise the 4 in both loops below, or it would not be compared
  // with the others.
  const std::string* shortcuts[] = {&s.quickRecordShortcut, &s.presentationRecordShortcut, &s.pauseRecordShortcut,
                                    &s.stopRecordShortcut};
  // These are plain strings with no unset state, so each of the four must hold some text; a blank
  // one rejects the section.
  for (const std::string* shortcut : shortcuts)
    if (is_blank(*shortcut)) return false;
  // Compares the six possible pairs once each, so that one key combination cannot stand for two
  // recording actions.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (*shortcuts[i] == *shortcuts[j]) return false;
  if (s.fps != 30 && s.fps != 60) return false;
  // The sets are built on the first call and only read afterwards.
  static const std::set<std::string> qualities = {"high", "standard", "economy", "maximum"};
  static const std::set<std::string> codecs = {"av1", "h264", "hevc"};
  static const std::set<std::string> encoders = {"amd", "auto", "intel", "nvidia", "software"};
  if (!qualities.count(s.quality) || !codecs.count(s.codec) || s.container != "mp4" || !encoders.count(s.encoder))
    return false;
  // Fixed choices, not a range: 5 passes and 4 does not.
  if (s.countdownSeconds != 0 && s.countdownSeconds != 3 && s.countdownSeconds != 5 && s.countdownSeconds != 10)
    return false;
  // The audio values are checked even when no audio is to be captured, so switching sound off does
  // not excuse a rate of 22050.
  if (s.audioSampleRate != 44100 && s.audioSampleRate != 48000) return false;
  if (s.audioBitrateKbps != 128 && s.audioBitrateKbps != 192 && s.audioBitrateKbps != 256 && s.audioBitrateKbps != 320)
    return false;
  if (s.audioChannels != 1 && s.audioChannels != 2) return false;
  // The folder and the device ids are not looked at here, so a section can be valid while naming a
  // device that is not connected.
  return s.presentationMotionPreset == "smooth" || s.presentationMotionPreset == "focused";
}

}  // namespace vexlo::settings
