// Sound and picture in step over a long recording: a window flashes white
// for 100 ms at the start of every second while a 1 kHz beep of 100 ms
// starts at the start of every second of a steady stream into a PulseAudio
// null sink. The recorder records the window and the sink's monitor; the
// beep-to-flash offset of every second is then read back from the MP4 and
// its drift over the run reported. Not a test: the default run is 30 minutes.
//
// Run with a display and a private sound server's folder:
//   tests/run_isolated.sh --xvfb build/recording_sync_bench [seconds]
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "pulse_fixture.h"
#include "vexlo/recording/recording_worker.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo;
using namespace std::chrono;

constexpr int kSide = 64, kFps = 60, kRate = 48000;

class Flasher {
 public:
  Flasher() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kSide, kSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    fill(0x000000);
  }
  ~Flasher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(c_);
  }
  bool ok() const { return !xcb_connection_has_error(c_); }
  void start(steady_clock::time_point base) {
    thread_ = std::thread([this, base] {
      for (int k = 0; !stop_; ++k) {
        std::this_thread::sleep_until(base + seconds(k));
        fill(0xffffff);
        std::this_thread::sleep_until(base + seconds(k) + milliseconds(100));
        fill(0x000000);
      }
    });
  }

 private:
  void fill(std::uint32_t colour) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{0, 0, kSide, kSide};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string read_all(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Where each stretch of signal starts after at least half a second of quiet.
template <class T>
std::vector<double> onsets(const std::vector<T>& values, double rate, T threshold) {
  std::vector<double> found;
  std::size_t quiet = 0;
  const auto needed = static_cast<std::size_t>(rate / 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] >= threshold) {
      if (quiet >= needed) found.push_back(static_cast<double>(i) / rate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds_to_record = argc > 1 ? std::atoi(argv[1]) : 1800;
  recording::PulseDaemon daemon;
  if (!daemon.ok()) {
    std::cerr << "recording_sync_bench needs pulseaudio\n";
    return 2;
  }
  recording::PulseDaemon::pactl("load-module module-null-sink sink_name=speakers");
  recording::PulseDaemon::pactl("set-default-sink speakers");
  Flasher flasher;
  if (!flasher.ok()) {
    std::cerr << "recording_sync_bench needs a display\n";
    return 2;
  }
  const stdfs::path dir = stdfs::temp_directory_path() / ("vexlo-sync-bench-" + std::to_string(getpid()));
  stdfs::create_directories(dir);

  recording::RecordingWorkerInputs in;
  in.target = {false, 0, 0, 0, 0, kSide, kSide, 1.0f};
  in.settings.countdownSeconds = 0;
  in.settings.captureSystemAudio = true;
  in.settings.fps = kFps;
  in.directory = dir;
  in.base = "sync";
  in.audio_services = [] { return platform::connect_audio_endpoints(); };
  std::atomic<bool> started{false};
  in.send = [&](recording::RecordingWorkerEvent e) {
    if (std::holds_alternative<recording::worker_event::Started>(e)) started = true;
  };
  auto stop = in.handles.stop;
  std::string error;
  std::thread worker([&] {
    bool may_exist = false;
    auto result = recording::run_recording_worker(in, may_exist);
    if (!result) error = result.error().message;
  });
  while (!started && error.empty()) std::this_thread::sleep_for(milliseconds(10));

  // A steady stream: a second of silence to fill the server's buffer, then a
  // beep at the head of every second. The flashes follow the moment the
  // first beep is heard.
  std::atomic<bool> playing{true};
  std::thread player([&] {
    recording::Player out("speakers");
    std::vector<float> second(static_cast<std::size_t>(kRate) * 2, 0.0f);
    out.write(second);
    const auto beep = recording::tone(0.1, 1000, 0.5f);
    std::copy(beep.begin(), beep.end(), second.begin());
    flasher.start(steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(out.latency())));
    while (playing) out.write(second);
  });
  std::this_thread::sleep_for(seconds(seconds_to_record));
  stop->store(true);
  worker.join();
  playing = false;
  player.join();
  if (!error.empty()) {
    std::cerr << "recording failed: " << error << '\n';
    return 1;
  }

  const std::string video = (dir / "sync.mp4").string();
  const std::string pcm = read_all("ffmpeg -v error -i '" + video + "' -vn -ac 1 -ar 48000 -f s16le -");
  std::vector<int> level(pcm.size() / 2);
  for (std::size_t i = 0; i < level.size(); ++i)
    level[i] = std::abs(static_cast<int>(static_cast<std::int16_t>(
        static_cast<std::uint8_t>(pcm[2 * i]) | (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8))));
  const std::string luma = read_all("ffmpeg -v error -i '" + video +
                                    "' -an -vf format=gray,scale=1:1 -f rawvideo -pix_fmt gray -");
  std::vector<int> bright(luma.begin(), luma.end());
  for (int& v : bright) v = static_cast<std::uint8_t>(v);
  const auto beeps = onsets(level, kRate, 4000);
  const auto flashes = onsets(bright, kFps, 128);

  // Pair every beep with the flash nearest to it.
  std::vector<std::pair<double, double>> offsets;  // (time, flash - beep)
  for (double b : beeps) {
    auto it = std::min_element(flashes.begin(), flashes.end(),
                               [&](double x, double y) { return std::abs(x - b) < std::abs(y - b); });
    if (it != flashes.end() && std::abs(*it - b) < 0.4) offsets.push_back({b, *it - b});
  }
  if (offsets.size() < 4) {
    std::cerr << "too few beeps and flashes found: " << beeps.size() << " beeps, " << flashes.size() << " flashes\n";
    return 1;
  }
  // Least squares: offset = a + slope * time.
  const double n = static_cast<double>(offsets.size());
  double st = 0, so = 0, stt = 0, sto = 0;
  for (auto [t, o] : offsets) st += t, so += o, stt += t * t, sto += t * o;
  const double slope = (n * sto - st * so) / (n * stt - st * st);
  auto mean_between = [&](double from, double to) {
    double sum = 0;
    int count = 0;
    for (auto [t, o] : offsets)
      if (t >= from && t < to) sum += o, ++count;
    return count ? sum / count : NAN;
  };
  const double span = offsets.back().first - offsets.front().first;
  const double window = std::min(60.0, span / 4);
  const double first = mean_between(offsets.front().first, offsets.front().first + window);
  const double last = mean_between(offsets.back().first - window, offsets.back().first + 1);
  double lowest = offsets.front().second, highest = lowest;
  for (auto [t, o] : offsets) lowest = std::min(lowest, o), highest = std::max(highest, o);
  std::printf("recorded %d s: %zu beeps, %zu flashes, %zu pairs\n", seconds_to_record, beeps.size(), flashes.size(),
              offsets.size());
  // Sound that was lost or added shows as a sound track shorter or longer
  // than the picture.
  std::printf("sound track %.3f s, picture track %.3f s\n", static_cast<double>(level.size()) / kRate,
              static_cast<double>(bright.size()) / kFps);
  std::printf("flash-beep offset: first %.0f s mean %.1f ms, last %.0f s mean %.1f ms, drift %.1f ms\n", window,
              first * 1000, window, last * 1000, (last - first) * 1000);
  std::printf("fitted drift over the run %.1f ms; offsets between %.1f and %.1f ms (one frame is 16.7 ms)\n",
              slope * span * 1000, lowest * 1000, highest * 1000);
  stdfs::remove_all(dir);
  return 0;
}
