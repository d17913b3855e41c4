// Playing in the editor, in the real program under a window manager, driven
// with xdotool as a person would, its sound on a private PulseAudio daemon
// whose null sink is the output (its monitor recorded with the server's
// times). The recording is grey with a white frame and a click on every
// whole second over a quiet tone. Left after a click on the ruler moves the
// readout exactly one frame back, and Right one frame on. Paused at the
// start, the sound's stream waits held on the server; Space is heard within
// 100 ms with nothing of the sound skipped (the first click
// a second after the tone begins); while it plays, each white frame the
// window shows has the readout at its own time, within one frame, and its
// click is heard within one frame of it, after ten seconds as at the first.
// Paused again and closed, the editor leaves no stream on the server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "../app/editor_window.h"
#include "../app/close_request.h"
#include "../recording/pulse_fixture.h"

namespace vexlo::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 30;
constexpr double kFrameMs = 1000.0 / kFps;
constexpr int kSeconds = 14;
// The preview's picture and the ruler's row in the 1440×900 window.
constexpr int kPreviewX = 700, kPreviewY = 279, kRulerY = 614;

double seconds_now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The output's monitor, mono, in 5 ms chunks read on a thread of its own,
// and when (our clock) each sample was played into the sink.
class SinkRecord {
 public:
  static constexpr std::size_t kChunk = 240;
  SinkRecord() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(kChunk * 8);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "vexlo-test", PA_STREAM_RECORD, "speakers.monitor", "monitor", &spec, nullptr,
                            &attr, &error);
    if (stream_) reader_ = std::thread([this] { read(); });
  }
  ~SinkRecord() { stop(); }
  bool ok() const { return stream_ != nullptr; }
  void stop() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
  }
  // The first sample from `from` (our clock, seconds) on whose level is at
  // least `level`, before `until`: its time, or a negative one.
  double first_at_least(float level, double from, double until) const {
    const double base = time_base();
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const double at = base + double(i) / 48000.0;
      if (at >= from && at < until && std::fabs(samples_[i]) >= level) return at;
    }
    return -1;
  }

 private:
  void read() {
    std::vector<float> chunk(kChunk * 2);
    int error = 0;
    while (!done_) {
      if (pa_simple_read(stream_, chunk.data(), chunk.size() * sizeof(float), &error) < 0) return;
      const double latency = static_cast<double>(pa_simple_get_latency(stream_, &error)) / 1e6;
      chunk_times_.push_back(seconds_now() - latency - double(kChunk) / 48000.0);
      for (std::size_t i = 0; i < kChunk; ++i) samples_.push_back((chunk[2 * i] + chunk[2 * i + 1]) / 2);
    }
  }
  // The record is continuous, so one time base holds for all of it: the
  // median of the chunks' own, each of which a busy moment can put off.
  double time_base() const {
    std::vector<double> bases;
    for (std::size_t n = 0; n < chunk_times_.size(); ++n) bases.push_back(chunk_times_[n] - double(n * kChunk) / 48000.0);
    if (bases.empty()) return 0;
    std::nth_element(bases.begin(), bases.begin() + bases.size() / 2, bases.end());
    return bases[bases.size() / 2];
  }
  pa_simple* stream_ = nullptr;
  std::atomic<bool> done_{false};
  std::thread reader_;
  std::vector<float> samples_;
  std::vector<double> chunk_times_;
};

// The transport's readout in a picture of the window: its time in
// milliseconds, or -1 when the engine reads none.
long long readout_ms(const fs::path& picture) {
  std::string text = image_text(picture);
  std::replace(text.begin(), text.end(), '\n', ' ');
  static const std::regex clock(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d) */)");
  std::smatch m;
  if (!std::regex_search(text, m, clock)) return -1;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
}

// The frame a readout names (it shows the frame's start, in whole
// milliseconds).
long long frame_of(long long ms) { return static_cast<long long>(std::ceil(double(ms) / kFrameMs - 0.01)); }

class PlaybackClock : public EditorWindowTest {
 protected:
  PlaybackClock() : EditorWindowTest("editor-playback-clock") {}

  // The window now, kept, and its readout.
  long long readout_now(const std::string& name) {
    keep_png(name);
    const fs::path picture = tmp() / (name + ".png");
    if (const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0)) write_image(*g, picture);
    return readout_ms(picture);
  }
  // The readout once it holds still at something other than `other`.
  long long settled_readout(const std::string& name, long long other) {
    long long ms = -1, last = -2;
    (void)wait_for([&] {
      last = ms;
      std::this_thread::sleep_for(300ms);
      ms = readout_now(name);
      return ms >= 0 && ms != other && ms == last;
    }, 30s);
    return ms;
  }
  bool preview_white() {
    const std::optional<Grab> g = grab_window(d_, editor_, kPreviewX, kPreviewY, 4, 4);
    return g && g->rgb[0] > 200 && g->rgb[1] > 200 && g->rgb[2] > 200;
  }
};

// A white frame seen in the window while it played.
struct Flash {
  int second;      // of the recording
  double seen_at;  // our clock, seconds
  // When the last look before it that saw no white began: the frame came
  // between the two (a busy machine can hold the looking up for longer
  // than a frame).
  double dark_at = 0;
  long long readout = -1;
  fs::path picture;
};

// Every white frame of the first ten seconds was seen, but for one that
// fell in a span the looking was held up for longer than a frame (a busy
// machine's doing, not the window's); most of them must be seen all the same.
void expect_every_white_frame(const std::vector<Flash>& flashes, const std::vector<std::pair<double, double>>& blind,
                              double pressed) {
  std::vector<double> lags;
  for (const Flash& f : flashes) lags.push_back(f.seen_at - pressed - f.second);
  ASSERT_GE(lags.size(), 7u) << "the window did not show the white frames while playing";
  std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
  const double lag = lags[lags.size() / 2];
  int seen = 0;
  for (int second = 1; second <= 10; ++second) {
    const bool shown = std::any_of(flashes.begin(), flashes.end(), [&](const Flash& f) { return f.second == second; });
    seen += shown ? 1 : 0;
    if (shown) continue;
    const double due = pressed + second + lag;
    const bool unlooked = std::any_of(blind.begin(), blind.end(), [&](const std::pair<double, double>& b) {
      return b.first < due + 0.1 && b.second > due - 0.1;
    });
    std::fprintf(stderr, "white frame %d s: not seen%s\n", second,
                 unlooked ? ", the window went unlooked at around its time" : "");
    EXPECT_TRUE(unlooked) << "the window did not show the white frame at " << second << " s";
  }
  EXPECT_GE(seen, 7) << "the window showed only " << seen << " of the ten white frames";
}

TEST_F(PlaybackClock, ReadoutPictureAndSoundShowOneInstant) {
  static recording::PulseDaemon pulse;
  ASSERT_TRUE(pulse.ok()) << "pulseaudio is part of the test set-up";
  ASSERT_TRUE(recording::PulseDaemon::pactl("load-module module-null-sink sink_name=speakers rate=48000 channels=2"));
  ASSERT_TRUE(recording::PulseDaemon::pactl("set-default-sink speakers"));
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  // A 360-line sequence of the recording's size: the preview lays a 16:9
  // sequence out the same at any size.
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p, 640, 360, kFps));
  const fs::path recording = tmp() / "flashes.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x404040:s=640x360:r=30:d=" + std::to_string(kSeconds) +
      " -f lavfi -i \"aevalsrc='0.1*sin(2*PI*440*t)+if(gte(t,0.5)*lt(mod(t,1),0.005),0.8,0)':s=48000:d=" +
      std::to_string(kSeconds) + "\" -vf \"drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n,30),0)*gt(n,0)'\""
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 -shortest '" + recording.string() + "'");
  ASSERT_TRUE(fs::exists(recording));

  std::optional<Program> program;
  std::string seen;
  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  program.emplace(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, recording)) << "the media chooser never took the recording";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";
  ASSERT_TRUE(window_says("/ 00:00:14.000", "imported", seen)) << seen;

  // A click on the ruler puts the playhead at any time between two
  // frames; Left then shows the frame before it, and Right the one after.
  const long long start = readout_now("before-ruler");
  click(523, kRulerY);
  const long long ruled = settled_readout("ruler-click", start);
  ASSERT_GT(ruled, 500) << "the ruler click moved nothing";
  xdo("windowfocus " + std::to_string(editor_));
  key("Left");
  const long long left = settled_readout("left", ruled);
  key("Right");
  const long long right = settled_readout("right", left);
  std::fprintf(stderr, "readouts: ruler %lld ms, Left %lld ms, Right %lld ms\n", ruled, left, right);
  EXPECT_EQ(frame_of(left), frame_of(ruled) - 1) << ruled << " → " << left;
  EXPECT_EQ(frame_of(right), frame_of(ruled)) << left << " → " << right;

  // From the start, paused until the sound is ready: the stream prepared
  // for the playhead held on the server, the same one twice a second apart
  // (a busy machine mixes and opens it late, and the page prepares only
  // once the playhead rests).
  key("Home");
  ASSERT_EQ(settled_readout("home", right), 0);
  SinkRecord monitor;
  ASSERT_TRUE(monitor.ok()) << "the sink's monitor could not be recorded";
  std::string held;
  ASSERT_TRUE(wait_for([&] {
    const std::vector<recording::ServerStream> streams = recording::server_streams("Editor preview");
    const std::string now = streams.size() == 1 ? streams[0].index : "";
    const bool steady = !now.empty() && now == held;
    held = now;
    if (!steady) std::this_thread::sleep_for(1s);
    return steady;
  }, 60s)) << "the paused editor never held its sound ready";
  // The press sent straight to the server, so its moment is known to the
  // millisecond (a key tool's own start would count as the program's).
  xdo("windowfocus " + std::to_string(editor_));
  const KeyCode space = XKeysymToKeycode(d_, XK_space);
  XTestFakeKeyEvent(d_, space, True, CurrentTime);
  XFlush(d_);
  const double pressed = seconds_now();
  XTestFakeKeyEvent(d_, space, False, CurrentTime);
  XFlush(d_);
  std::vector<Flash> flashes;
  bool white = false;
  // The longest the window went unlooked at: a white frame shown for less
  // than that may have been missed by the looking, not by the window.
  double looked = pressed, unlooked = 0, dark_at = pressed;
  // The spans the window went unlooked at for longer than a frame: a white
  // frame that came and went in one was missed by the looking.
  std::vector<std::pair<double, double>> blind;
  while (seconds_now() - pressed < 11.5) {
    const double look = seconds_now();
    const bool now = preview_white();
    const double gap = seconds_now() - looked;
    if (gap * 1000 > kFrameMs) blind.emplace_back(looked, seconds_now());
    unlooked = std::max(unlooked, gap);
    looked = seconds_now();
    if (now && !white) {
      // Its second of the recording by when it came: the picture starts
      // within a tenth of a second of Space, so it is the nearest whole one.
      const double at = seconds_now();
      Flash f{static_cast<int>(std::lround(at - pressed)), at, dark_at, -1, {}};
      f.picture = tmp() / ("flash-" + std::to_string(f.second) + ".png");
      if (const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0)) write_image(*g, f.picture);
      flashes.push_back(f);
    }
    if (!now) dark_at = look;
    white = now;
    std::this_thread::sleep_for(1ms);
  }
  key("space");
  std::this_thread::sleep_for(1s);
  monitor.stop();
  keep_png("paused");
  // The program's own account of the play (when it was asked, prepared or
  // not, how long its stream took) beside the test's pictures.
  fs::copy_file(tmp() / "program.log", build_dir() / "test-shots" / "editor-playback-clock" / "program.log",
                fs::copy_options::overwrite_existing);
  std::fprintf(stderr, "%s", last_lines(tmp() / "program.log", "preview sound", 8).c_str());
  std::fprintf(stderr, "%zu white frames seen while playing, the window unlooked at for %.1f ms at most\n",
               flashes.size(), unlooked * 1000);

  // Paused again, the sound is held ready once more; closing the editor
  // lets it go, so nothing is left on the server.
  EXPECT_TRUE(wait_for([] { return !recording::server_streams("Editor preview").empty(); }, 60s))
      << "the paused editor held no sound ready";
  ASSERT_TRUE(request_close(std::to_string(editor_)));
  EXPECT_TRUE(wait_for([] { return recording::server_streams("Editor preview").empty(); }, 30s))
      << "the closed editor left its sound's stream on the server";

  // The tone starts the sound at the playhead; its first click is a second in.
  const double onset = monitor.first_at_least(0.05f, pressed, pressed + 3);
  ASSERT_GT(onset, 0) << "nothing was heard after Space";
  const double first_click = monitor.first_at_least(0.5f, onset, onset + 2);
  std::fprintf(stderr, "sound heard %.1f ms after Space, its first click %.1f ms after that\n", (onset - pressed) * 1000,
               (first_click - onset) * 1000);
  EXPECT_LE((onset - pressed) * 1000, 100.0) << "the sound began late";
  EXPECT_NEAR((first_click - onset) * 1000, 1000.0, 10.0) << "part of the sound from the playhead was skipped";

  ASSERT_NO_FATAL_FAILURE(expect_every_white_frame(flashes, blind, pressed));
  for (Flash& f : flashes) f.readout = readout_ms(f.picture);
  for (const Flash& f : flashes) {
    SCOPED_TRACE("the white frame at " + std::to_string(f.second) + " s");
    const double click = monitor.first_at_least(0.5f, f.seen_at - 0.3, f.seen_at + 0.3);
    std::fprintf(stderr,
                 "white frame %d s: seen %.1f ms after Space (not yet %.1f ms before), readout %lld ms, its click %.1f "
                 "ms from it\n",
                 f.second, (f.seen_at - pressed) * 1000, (f.seen_at - f.dark_at) * 1000, f.readout,
                 click > 0 ? (click - f.seen_at) * 1000 : -1e9);
    if (f.second > 10) continue;
    EXPECT_NEAR(double(f.readout), f.second * 1000.0, kFrameMs) << f.picture;
    ASSERT_GT(click, 0) << "no click heard near the white frame";
    // A grab sees the picture up to a millisecond and a redraw after the
    // page painted it, and the picture came after the last look that saw
    // none: the click is heard within a frame of that span.
    EXPECT_GE((click - f.dark_at) * 1000, -kFrameMs) << "the sound came before the picture";
    EXPECT_LE((click - f.seen_at) * 1000, kFrameMs) << "the sound came after the picture";
  }
  const fs::path kept = build_dir() / "test-shots" / "editor-playback-clock";
  for (const Flash& f : flashes) fs::copy_file(f.picture, kept / f.picture.filename(), fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vexlo::test
