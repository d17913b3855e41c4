// The capture worker's sound feed: the mixed track into the video file or
// its own file, or the system and microphone tracks apart.
#include <algorithm>

#include "recording_worker_steps.h"

namespace vexlo::recording {

using namespace std::chrono;

// Sample frames per channel due by `time`: 1.5 s at 48000 Hz gives 72000. The product is taken in
// 128 bits so that a long recording cannot overflow it.
std::uint64_t RecordingWorker::audio_target(nanoseconds time) const {
  return saturating_u64(static_cast<unsigned __int128>(time.count()) * in_.settings.audioSampleRate / 1'000'000'000);
}

// Requests only the gap between the target and what is already written, so a late pass catches up
// and an early one asks for nothing. The final call drains the capture up to the end time.
Status RecordingWorker::feed_audio(nanoseconds time, bool final) {
  const std::uint64_t target = audio_target(time);
  const std::uint64_t ch = std::max<std::uint16_t>(in_.settings.audioChannels, 1);
  const bool mute = muted();
  if (split_routing()) {
    SeparateAudio chunk;
    if (final) {
      VX_ASSIGN_OR_RETURN(chunk, drain_separate_audio(*audio_, mute, missing(target, system_written_),
                                                      missing(target, microphone_written_), in_.settings.audioChannels));
    } else {
      VX_ASSIGN_OR_RETURN(chunk, audio_->read_separate_audio(mute, missing(target, system_written_),
                                                             missing(target, microphone_written_)));
    }
    // Once set, these stay set; the finalisation reads them.
    system_had_data_ = system_had_data_ || chunk.system_had_data;
    microphone_had_data_ = microphone_had_data_ || chunk.microphone_had_data;
    if (chunk.system) {
      VX_TRY(write_separate_audio_chunk(system_track_, dir_.get(), audio_config_, in_.handles.tracker, *chunk.system,
                                        system_written_));
      // Chunks interleave their channels, so 1920 stereo samples advance the count by 960. It
      // moves after the write, which needs the old count as its start position.
      system_written_ += chunk.system->size() / ch;
    }
    if (chunk.microphone) {
      VX_TRY(write_separate_audio_chunk(microphone_track_, dir_.get(), audio_config_, in_.handles.tracker,
                                        *chunk.microphone, microphone_written_));
      microphone_written_ += chunk.microphone->size() / ch;
    }
    return ok_status();
  }
  std::vector<float> chunk;
  if (final) {
    VX_ASSIGN_OR_RETURN(chunk, drain_mixed_audio(*audio_, mute, missing(target, mixed_written_), in_.settings.audioChannels));
  } else {
    VX_ASSIGN_OR_RETURN(chunk, audio_->read_mixed_audio(mute, missing(target, mixed_written_)));
  }
  if (chunk.empty()) return ok_status();
  // Position and length are both taken before the chunk is moved into the queue, which leaves it
  // without its samples.
  const std::uint64_t position = mixed_written_;
  mixed_written_ += chunk.size() / ch;
  // Sound for the video file goes through the queue, whose thread feeds the MP4 writer; a separate
  // file is written directly on this thread.
  if (!in_.settings.separateAudioFile) return queue_->put_audio(std::move(chunk), position);
  VX_TRY(write_separate_audio_chunk(mixed_track_, dir_.get(), audio_config_, in_.handles.tracker, chunk, position));
  return ok_status();
}

}  // namespace vexlo::recording
