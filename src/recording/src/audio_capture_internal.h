#pragma once
// The state the capture thread and the reader share, and the capture
// thread's steps, visible to the tests.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/platform/audio_endpoints.h"
#include "vexlo/recording/audio_samples.h"
#include "vexlo/recording/teardown_tracker.h"

namespace vexlo::recording {

struct SourceSlot {
  std::deque<float> queue;           // recording format, interleaved
  std::optional<std::string> error;  // a capture failure not yet reported
};

// Lock order: only the slot lock; it is never held while the sound server is
// called.
class AudioCaptureShared {
 public:
  AudioCaptureShared(std::size_t sources, std::uint32_t rate, std::uint16_t channels)
      : slots(sources), target_rate(rate), target_channels(channels) {}

  std::mutex lock;  // the slot lock: slots, and every change of the anchors
  std::vector<SourceSlot> slots;
  // Read without the lock at the start of a pass; changed only under it.
  std::atomic<std::uint64_t> epoch{0};
  std::uint64_t pause_mark = 0;  // 0 when not paused
  std::atomic<bool> stop{false};
  const std::uint32_t target_rate;
  const std::uint16_t target_channels;
};

struct AudioBatch {
  std::optional<std::uint64_t> start;  // audio clock of the first frame
  std::vector<float> samples;
};

// Private to the capture thread.
struct CommitCounters {
  std::uint64_t last_seen_epoch = 0;
  std::vector<std::uint64_t> written;  // frames queued per source since the epoch
};

// Places one batch on the source's queue against the current anchors.
void commit_audio_batch(AudioCaptureShared& shared, CommitCounters& counters, std::size_t source, AudioBatch batch,
                        std::uint64_t pass_epoch);

struct CaptureEndpoint {
  std::unique_ptr<platform::AudioCaptureStream> stream;
  AudioPacketFormat format;
  std::optional<std::uint64_t> expected_position;
  StreamResampler resampler;
};

CaptureEndpoint make_capture_endpoint(std::unique_ptr<platform::AudioCaptureStream> stream);

// Every packet waiting on one endpoint, as one batch in the recording's
// format. A packet the server would not take back marks the tracker failed.
Result<AudioBatch> run_endpoint_pass(CaptureEndpoint& endpoint, std::uint32_t target_rate,
                                     std::uint16_t target_channels, EncoderTeardownTracker& tracker);

}  // namespace vexlo::recording
