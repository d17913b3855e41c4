#pragma once
// The sound server's endpoints as recording sources: the outputs whose
// played sound can be recorded ("render", taken from the output's monitor)
// and the inputs such as microphones ("capture", monitors excluded), and a
// record stream from one of them in the endpoint's own sample format.
//
// One `AudioEndpointService` is one connection to the server, used by the
// one thread that made it; it is not shared between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

inline constexpr const char* kAudioServerError = "AUDIO_SERVER";
// The server did not take a packet back after it was read: the stream's
// teardown can no longer be confirmed.
inline constexpr const char* kAudioReleaseError = "AUDIO_RELEASE";

enum class AudioFlow : std::uint8_t { Render, Capture };

struct AudioEndpointInfo {
  std::string id;    // stable across restarts of the server
  std::string name;  // the description shown to people; the id when none
};

struct AudioStreamFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t block_align = 0;
  bool is_float = false;
};

// One stretch of recorded sound, copied out of the server's buffer.
struct AudioPacket {
  std::vector<std::uint8_t> bytes;  // empty for a hole (silence of `frames`)
  std::uint32_t frames = 0;
  // Frames the device had produced before this packet; a jump means sound
  // was lost in between.
  std::uint64_t device_position = 0;
  // When the packet's first frame was captured: CLOCK_MONOTONIC in 100 ns.
  std::uint64_t time_100ns = 0;
  bool silent = false;
  bool timestamp_error = false;  // no usable time for this packet
};

class AudioCaptureStream {
 public:
  virtual ~AudioCaptureStream() = default;
  virtual const AudioStreamFormat& format() const = 0;
  // The next packet already recorded, or none when nothing is waiting.
  // Never blocks on the sound server.
  virtual Result<std::optional<AudioPacket>> read_packet() = 0;
  // Ends the stream; true when the server confirmed.
  virtual bool stop() = 0;
};

class AudioEndpointService {
 public:
  virtual ~AudioEndpointService() = default;
  // Active endpoints of the flow in the server's order.
  virtual Result<std::vector<AudioEndpointInfo>> endpoints(AudioFlow flow) = 0;
  // The server's default endpoint of the flow.
  virtual Result<std::string> default_endpoint(AudioFlow flow) = 0;
  // Whether an endpoint of this id exists now (an error when it does not).
  virtual Status find_endpoint(AudioFlow flow, const std::string& id) = 0;
  // A stream lives on its service's connection: it must end before the
  // service does.
  virtual Result<std::unique_ptr<AudioCaptureStream>> open_capture(AudioFlow flow, const std::string& id) = 0;
};

// Connects to the sound server of this session; gives up after `timeout_ms`.
Result<std::unique_ptr<AudioEndpointService>> connect_audio_endpoints(std::uint32_t timeout_ms = 5000);

// The monotonic clock every capture time is on, in 100 ns units.
Result<std::uint64_t> audio_clock_now();

}  // namespace vexlo::platform
