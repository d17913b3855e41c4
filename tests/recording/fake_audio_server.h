/*
 * Plays scripted packet results back through the audio endpoint interfaces. A test fills one
 * FakeScript for system sound and one for the microphone; fake_services puts both in a factory,
 * each service made by it passes them on to the streams it opens, and read_packet takes results
 * from the front. The scripts are shared, so a test can push more while a stream is being read,
 * and streams of the same flow draw from one queue: a packet read by one is gone for the others.
 */
#pragma once
// A sound server in memory, for the timing rules a real server cannot be
// made to show on demand (exact device-position jumps, refused releases).

#include <deque>
#include <memory>
#include <mutex>

#include "vexlo/platform/audio_endpoints.h"
#include "vexlo/recording/audio_capture.h"

namespace vexlo::recording {

// Hold the lock for any access to packets, since pushes and reads may come from different threads.
// An entry can be a packet, an empty optional or an error, and is handed to the reader as it was
// queued.
struct FakeScript {
  std::mutex lock;
  std::deque<Result<std::optional<platform::AudioPacket>>> packets;
  void push(Result<std::optional<platform::AudioPacket>> p) {
    std::lock_guard guard(lock);
    packets.push_back(std::move(p));
  }
};

class FakeStream final : public platform::AudioCaptureStream {
 public:
  FakeStream(platform::AudioStreamFormat format, std::shared_ptr<FakeScript> script)
      : format_(format), script_(std::move(script)) {}
  const platform::AudioStreamFormat& format() const override { return format_; }
  Result<std::optional<platform::AudioPacket>> read_packet() override {
    std::lock_guard guard(script_->lock);
    // A script that has run out reads as success with no packet, not as an error.
    if (script_->packets.empty()) return std::optional<platform::AudioPacket>();
    // Moved out before the pop, which destroys the front element.
    auto p = std::move(script_->packets.front());
    script_->packets.pop_front();
    return p;
  }
  // Leaves the script alone, so unread results stay for the next stream of that flow.
  bool stop() override { return true; }

 private:
  platform::AudioStreamFormat format_;
  std::shared_ptr<FakeScript> script_;
};

// One device per flow ("out" and "in"), both the default.
class FakeService final : public platform::AudioEndpointService {
 public:
  FakeService(platform::AudioStreamFormat format, std::shared_ptr<FakeScript> system, std::shared_ptr<FakeScript> mic)
      : format_(format), system_(std::move(system)), mic_(std::move(mic)) {}
  Result<std::vector<platform::AudioEndpointInfo>> endpoints(platform::AudioFlow flow) override {
    return std::vector<platform::AudioEndpointInfo>{{id(flow), id(flow)}};
  }
  Result<std::string> default_endpoint(platform::AudioFlow flow) override { return id(flow); }
  // Accepts only the flow's own id: "in" is found for the microphone flow but refused for Render.
  Status find_endpoint(platform::AudioFlow flow, const std::string& wanted) override {
    if (wanted == id(flow)) return ok_status();
    return make_error(platform::kAudioServerError, "open selected audio endpoint: no such entity");
  }
  // Ignores the endpoint name, so even an id that find_endpoint refuses opens here; the flow alone
  // picks the script.
  Result<std::unique_ptr<platform::AudioCaptureStream>> open_capture(platform::AudioFlow flow,
                                                                     const std::string&) override {
    return std::unique_ptr<platform::AudioCaptureStream>(
        std::make_unique<FakeStream>(format_, flow == platform::AudioFlow::Render ? system_ : mic_));
  }

 private:
  static std::string id(platform::AudioFlow flow) { return flow == platform::AudioFlow::Render ? "out" : "in"; }
  platform::AudioStreamFormat format_;
  std::shared_ptr<FakeScript> system_, mic_;
};

inline AudioServiceFactory fake_services(platform::AudioStreamFormat format, std::shared_ptr<FakeScript> system,
                                         std::shared_ptr<FakeScript> mic) {
  // Captures by copy, so the factory keeps both scripts alive after the caller's pointers are
  // gone.
  return [=]() -> Result<std::unique_ptr<platform::AudioEndpointService>> {
    return std::unique_ptr<platform::AudioEndpointService>(std::make_unique<FakeService>(format, system, mic));
  };
}

// The tests reach the state the capture thread and the reader share.
struct AudioCaptureAccess {
  // The reference keeps nothing alive by itself, so it must not outlast the shared state.
  static AudioCaptureShared& shared(AudioCapture& capture) { return *capture.shared_; }
};

}  // namespace vexlo::recording
