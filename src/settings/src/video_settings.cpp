// The recording section.
#include <set>

#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

VideoSettings default_video_settings() { return VideoSettings{}; }

Status read_json(const Node& n, VideoSettings& s) {
  s = default_video_settings();
  return json::RecordReader("VideoSettings")
      .defaulted("quickRecordShortcut", s.quickRecordShortcut)
      .defaulted("presentationRecordShortcut", s.presentationRecordShortcut)
      .defaulted("pauseRecordShortcut", s.pauseRecordShortcut)
      .defaulted("stopRecordShortcut", s.stopRecordShortcut)
      .defaulted("directory", s.directory)
      .defaulted("fps", s.fps)
      .defaulted("quality", s.quality)
      .defaulted("codec", s.codec)
      .defaulted("container", s.container)
      .defaulted("encoder", s.encoder)
      .defaulted("countdownSeconds", s.countdownSeconds)
      .defaulted("captureSystemAudio", s.captureSystemAudio)
      .defaulted("captureMicrophone", s.captureMicrophone)
      .defaulted("separateAudioFile", s.separateAudioFile)
      .defaulted("systemAudioDeviceId", s.systemAudioDeviceId)
      .defaulted("microphoneDeviceId", s.microphoneDeviceId)
      .defaulted("cameraDeviceId", s.cameraDeviceId)
      .defaulted("audioSampleRate", s.audioSampleRate)
      .defaulted("audioBitrateKbps", s.audioBitrateKbps)
      .defaulted("audioChannels", s.audioChannels)
      .defaulted("presentationAutoApplyZooms", s.presentationAutoApplyZooms)
      .defaulted("presentationConnectZooms", s.presentationConnectZooms)
      .defaulted("presentationMotionPreset", s.presentationMotionPreset)
      .read(n);
}

Result<VideoSettings> deserialize_video_settings(const Value& value) {
  return json::read_value<VideoSettings>(value);
}

void write_video_settings_json(const VideoSettings& s, Writer& w) {
  w.begin_object()
      .member("quickRecordShortcut", s.quickRecordShortcut)
      .member("presentationRecordShortcut", s.presentationRecordShortcut)
      .member("pauseRecordShortcut", s.pauseRecordShortcut)
      .member("stopRecordShortcut", s.stopRecordShortcut)
      .member("directory", s.directory)
      .member("fps", s.fps)
      .member("quality", s.quality)
      .member("codec", s.codec)
      .member("container", s.container)
      .member("encoder", s.encoder)
      .member("countdownSeconds", s.countdownSeconds)
      .member("captureSystemAudio", s.captureSystemAudio)
      .member("captureMicrophone", s.captureMicrophone)
      .member("separateAudioFile", s.separateAudioFile)
      .member("systemAudioDeviceId", s.systemAudioDeviceId)
      .member("microphoneDeviceId", s.microphoneDeviceId)
      .member("cameraDeviceId", s.cameraDeviceId)
      .member("audioSampleRate", s.audioSampleRate)
      .member("audioBitrateKbps", s.audioBitrateKbps)
      .member("audioChannels", s.audioChannels)
      .member("presentationAutoApplyZooms", s.presentationAutoApplyZooms)
      .member("presentationConnectZooms", s.presentationConnectZooms)
      .member("presentationMotionPreset", s.presentationMotionPreset)
      .end_object();
}

bool video_settings_are_valid(const VideoSettings& s) {
  const std::string* shortcuts[] = {&s.quickRecordShortcut, &s.presentationRecordShortcut, &s.pauseRecordShortcut,
                                    &s.stopRecordShortcut};
  for (const std::string* shortcut : shortcuts)
    if (is_blank(*shortcut)) return false;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (*shortcuts[i] == *shortcuts[j]) return false;
  if (s.fps != 30 && s.fps != 60) return false;
  static const std::set<std::string> qualities = {"high", "standard", "economy", "maximum"};
  static const std::set<std::string> codecs = {"av1", "h264", "hevc"};
  static const std::set<std::string> encoders = {"amd", "auto", "intel", "nvidia", "software"};
  if (!qualities.count(s.quality) || !codecs.count(s.codec) || s.container != "mp4" || !encoders.count(s.encoder))
    return false;
  if (s.countdownSeconds != 0 && s.countdownSeconds != 3 && s.countdownSeconds != 5 && s.countdownSeconds != 10)
    return false;
  if (s.audioSampleRate != 44100 && s.audioSampleRate != 48000) return false;
  if (s.audioBitrateKbps != 128 && s.audioBitrateKbps != 192 && s.audioBitrateKbps != 256 && s.audioBitrateKbps != 320)
    return false;
  if (s.audioChannels != 1 && s.audioChannels != 2) return false;
  return s.presentationMotionPreset == "smooth" || s.presentationMotionPreset == "focused";
}

}  // namespace vexlo::settings
