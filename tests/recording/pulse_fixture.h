#pragma once
// A private PulseAudio daemon for one test program (run_isolated.sh gives
// each its own runtime folder), with null sinks as the computer's outputs
// and a remapped source over a sink's monitor as the microphone.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::recording {

class PulseDaemon {
 public:
  PulseDaemon() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1") != 0) return;
    if (std::system("pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L module-native-protocol-unix "
                    ">/dev/null 2>&1") != 0)
      return;
    for (int i = 0; i < 50; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") == 0) {
        ok_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~PulseDaemon() {
    if (ok_) (void)std::system("pactl exit >/dev/null 2>&1");
  }
  bool ok() const { return ok_; }
  // Runs a pactl command line; its output is dropped.
  static bool pactl(const std::string& args) { return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()) == 0; }

 private:
  bool ok_ = false;
};

// One daemon for the whole test program (starting it is the slow part),
// stopped when the program ends; `setup` loads the program's devices.
inline PulseDaemon& shared_pulse_daemon(void (*setup)()) {
  static PulseDaemon daemon;
  static const bool ready = [&] {
    if (daemon.ok()) setup();
    return true;
  }();
  (void)ready;
  return daemon;
}

// A playback stream on the server as `pactl list sink-inputs` tells it.
struct ServerStream {
  std::string index;
};
// The playback streams whose media name is `name`, from at most a megabyte
// of the list, read in pactl's own words whatever the test's locale (under
// a Russian one its headings are Russian).
inline std::vector<ServerStream> server_streams(const std::string& name) {
  std::FILE* pipe = ::popen("LC_ALL=C pactl list sink-inputs 2>/dev/null", "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; text.size() < (1u << 20) && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, n);
  ::pclose(pipe);
  std::vector<ServerStream> streams;
  const std::string head = "Sink Input #";
  for (std::size_t at = text.find(head); at != std::string::npos;) {
    const std::size_t body = at + head.size(), next = text.find(head, body);
    const std::string block = text.substr(body, next == std::string::npos ? std::string::npos : next - body);
    if (block.find("media.name = \"" + name + "\"") != std::string::npos)
      streams.push_back({block.substr(0, block.find_first_not_of("0123456789"))});
    at = next;
  }
  return streams;
}

// Plays float stereo at 48 kHz into one sink. The buffer of a quarter second
// rides out a busy machine without running dry; what is written now is
// heard `latency()` from now.
class Player {
 public:
  explicit Player(const std::string& sink) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(250'000, &spec));
    attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "vexlo-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec, nullptr, &attr,
                            &error);
  }
  ~Player() {
    if (stream_) {
      int error = 0;
      pa_simple_drain(stream_, &error);
      pa_simple_free(stream_);
    }
  }
  bool ok() const { return stream_ != nullptr; }
  void write(const std::vector<float>& stereo) {
    int error = 0;
    pa_simple_write(stream_, stereo.data(), stereo.size() * sizeof(float), &error);
  }
  // How long until what is written now is heard, in seconds.
  double latency() {
    int error = 0;
    return static_cast<double>(pa_simple_get_latency(stream_, &error)) / 1e6;
  }

 private:
  pa_simple* stream_ = nullptr;
};

// Stereo frames of a sine of `hz` at `amplitude`, on the left only or both.
inline std::vector<float> tone(double seconds, double hz, float amplitude, bool left_only = false) {
  const std::size_t frames = static_cast<std::size_t>(seconds * 48000);
  std::vector<float> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 48000.0));
    out[2 * i] = v;
    out[2 * i + 1] = left_only ? 0.0f : v;
  }
  return out;
}

}  // namespace vexlo::recording
