/*
 * Estimates the bytes that a minute of recording takes from its video and audio rates, and writes
 * the estimate as JSON.
 */
#include "vexlo/recording_session/disk_space.h"

#include <string>

#include "vexlo/core/json.h"

namespace vexlo::recording_session {

RecordingSizeEstimate estimate_video_recording_size(std::uint32_t video, std::uint16_t audio, bool system_audio,
                                                    bool microphone, bool variable) {
  // The audio rate is added once, even with both sources on.
  const std::uint64_t total = std::uint64_t{video} + ((system_audio || microphone) ? std::uint64_t{audio} : 0);
  RecordingSizeEstimate e;
  e.bytesPerMinute = total * 7500;
  // A variable rate gets a margin of a quarter either way: a total of 1000 gives 7500000, between
  // 5625000 and 9375000.
  e.lowerBytesPerMinute = variable ? total * 5625 : e.bytesPerMinute;
  e.upperBytesPerMinute = variable ? total * 9375 : e.bytesPerMinute;
  return e;
}

std::string recording_size_estimate_json(const RecordingSizeEstimate& e) {
  json::Writer w;
  w.begin_object()
      .member("bytesPerMinute", e.bytesPerMinute)
      .member("lowerBytesPerMinute", e.lowerBytesPerMinute)
      .member("upperBytesPerMinute", e.upperBytesPerMinute)
      .end_object();
  return w.take();
}

}  // namespace vexlo::recording_session
