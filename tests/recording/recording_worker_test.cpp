// The capture worker end to end: Xvfb with a moving painter, a private
// PulseAudio server, real MP4 files read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <tuple>

#include "../../src/recording/src/worker_internal.h"
#include "../nle_recording_import/recording_copies.h"
#include "fake_audio_server.h"
#include "moving_painter.h"
#include "pulse_fixture.h"
#include "vexlo/core/json.h"
#include "vexlo/platform/recording_frames.h"
#include "vexlo/presentation/project_file.h"
#include "vexlo/recording/recovery.h"

namespace vexlo::recording {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono;

// The setup runs at most once per program, when the first caller finds the server up. Making
// "speakers" the default sink means a recording that names no sound device picks up what a Player
// writes to "speakers". Callers still have to check ok(), because a machine without PulseAudio
// gets a daemon object that never started.
PulseDaemon& daemon() {
  return shared_pulse_daemon([] {
    PulseDaemon::pactl("load-module module-null-sink sink_name=speakers");
    PulseDaemon::pactl("set-default-sink speakers");
  });
}

// Returns the command's standard output as raw bytes, zero bytes included, so it can carry decoded
// pictures as well as text. The exit status is dropped and standard error is not captured, so a
// failed command shows up as empty or short output. Tests therefore check the size or the parsed
// result.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// With -count_frames ffprobe decodes the streams, so nb_read_frames is a real count and not a
// header value. ffprobe prints duration, nb_read_frames and sample_rate as strings but width,
// height and channels as numbers, which is why some checks go through std::stod or compare with
// text. Output that does not parse becomes a null value. The path stands in single quotes for the
// shell, so it must not hold one itself.
json::Value probe(const std::string& file) {
  auto parsed = json::parse_value(run("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,"
                                      "pix_fmt,color_range,color_space,width,height,nb_read_frames,sample_rate,"
                                      "channels:format=duration -of json '" + file + "'"));
  return parsed.ok() ? *parsed : json::Value();
}

// Gives the first stream of the wanted type, or null when there is none or the probe failed. The
// pointer leads into `probed`, so a caller that reads through it must keep that value alive.
const json::Value* stream_of(const json::Value& probed, const std::string& type) {
  if (!probed.contains("streams")) return nullptr;
  for (const auto& s : probed["streams"])
    if (s.value("codec_type", "") == type) return &s;
  return nullptr;
}

// Carries the worker's events from the thread that sends them to the test that waits. The function
// from sender() holds a plain pointer to this object, so the object must stay in place until the
// worker thread has been joined.
class Events {
 public:
  std::function<void(RecordingWorkerEvent)> sender() {
    return [this](RecordingWorkerEvent e) {
      std::lock_guard guard(lock_);
      events_.push_back(std::move(e));
      wake_.notify_all();
    };
  }
  // Takes events from the front until one of type T turns up and throws away those before it, so
  // waits must follow the order in which the worker sends. With Started and PauseChanged queued,
  // waiting for PauseChanged loses Started. If a worker fails before it starts, waiting for
  // Started swallows its Finished, runs to the limit and returns nothing. Events behind the match
  // stay queued.
  template <class T>
  std::optional<T> wait(seconds limit) {
    std::unique_lock guard(lock_);
    std::optional<T> found;
    // The condition is tried before any sleep, so an event that arrived before the call is found
    // at once. It runs with the lock held, which is what lets it change the queue.
    wake_.wait_for(guard, limit, [&] {
      while (!events_.empty()) {
        RecordingWorkerEvent e = std::move(events_.front());
        events_.pop_front();
        if (auto* t = std::get_if<T>(&e)) {
          found.emplace(std::move(*t));
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<RecordingWorkerEvent> events_;
};

// One recording's folder, inputs and event queue. Because inputs.send points into `events`, a
// session must outlive the worker thread started from it, and each test joins that thread before
// the session goes out of scope.
struct Session {
  stdfs::path dir;
  RecordingWorkerInputs inputs;
  Events events;

  explicit Session(const std::string& name) {
    // The folder is created if missing but not emptied, while some tests count the files in it or
    // expect it to be empty, so the test root has to be fresh for each run.
    dir = stdfs::path(std::getenv("VEXLO_TEST_TMP") ? std::getenv("VEXLO_TEST_TMP") : "/tmp") / name;
    stdfs::create_directories(dir);
    // One pixel more than the painter each way, so both sides are odd: 321 x 241 must come out as
    // a 320 x 240 video, which the size checks below rely on.
    inputs.target = RecordingRegion{false, 0, 0, 0, 0, MovingPainter::kWidth + 1, MovingPainter::kHeight + 1, 1.0f};
    inputs.settings.countdownSeconds = 0;
    // Off by default so that tests without sound need no PulseAudio server. A test that turns it
    // on checks daemon().ok() first.
    inputs.settings.captureSystemAudio = false;
    inputs.directory = dir;
    inputs.base = recording_base_name(system_clock::now());
    inputs.send = events.sender();
    inputs.audio_services = [] { return platform::connect_audio_endpoints(); };
  }
  // The outputs of a session share one base name and differ in the suffix: ".partial.mp4" while
  // recording, ".mp4" when finished, ".recovered.mp4" after recovery.
  std::string file(const std::string& suffix) const { return (dir / (inputs.base + suffix)).string(); }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would run on.
#define NEED_DISPLAY(painter) \
  if (!(painter).ok()) GTEST_SKIP() << "no X display"

// Stamps count 100 ns units, 10,000,000 to the second. A frame at 60 fps lasts 166,666.67 units,
// so each stamp must be worked out from the frame number: adding up a rounded 166,666 would give
// 9,999,960 after 60 frames and lose 40 units every second.
TEST(RecordingCadence, StampsRepeatsAndRejections) {
  EXPECT_EQ(frame_stamp(1, 60), 166'666);
  EXPECT_EQ(frame_stamp(60, 60), 10'000'000);  // no loss a second
  EXPECT_EQ(frame_stamp(60 * 60 * 30, 60), 18'000'000'000);  // nor in 30 minutes
  const std::int64_t fd = 166'666;
  // 0.6 of a frame early is rejected; 2.4 late brings 2 repeats first.
  EXPECT_TRUE(decide_cadence(frame_stamp(10, 60) - fd * 6 / 10, 10, 60, true).reject);
  // Frame 10 is due at 1,666,666 and this picture comes 399,998 later, at 2,066,664. Two repeats
  // fill places 10 and 11, and the picture takes place 12, due at 2,000,000, which is the nearest
  // one.
  const auto late = decide_cadence(frame_stamp(10, 60) + fd * 24 / 10, 10, 60, true);
  EXPECT_FALSE(late.reject);
  EXPECT_EQ(late.repeats, 2u);
  EXPECT_EQ(decide_cadence(frame_stamp(10, 60), 10, 60, true).repeats, 0u);
  EXPECT_FALSE(decide_cadence(0, 10, 60, false).reject);  // nothing written yet: always taken
  // Sizes are rounded down to even numbers, since 4:2:0 video keeps one colour sample for each 2 x
  // 2 block, but never below 2: a single pixel rounded down would otherwise leave nothing.
  EXPECT_EQ(output_size_for(1921, 1081), std::make_pair(1920u, 1080u));
  EXPECT_EQ(output_size_for(1, 1), std::make_pair(2u, 2u));
}

// However late the caller comes and however long a grab takes, a picture
// carries the tick of the source's clock it stands for, so the recorder
// never sees wake-up jitter as a picture early or late.
TEST(RecordingFrames, PicturesStandOnTheSourceTicks) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  auto source = platform::open_recording_frame_source({false, 0, 0, 0, 320, 240}, true, 60);
  ASSERT_TRUE(source.ok()) << source.error().message;
  EXPECT_EQ((*source)->backend(), "x11-shm");
  std::optional<std::int64_t> first, last;
  int taken = 0;
  for (int i = 0; i < 40; ++i) {
    // In time, a little late, more than a frame late.
    std::this_thread::sleep_for(microseconds((i % 4) * 9'000));
    auto frame = (*source)->next_frame(250);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    // An empty result is not an error, only a call that brought no picture. Such rounds are not
    // counted, and the check after the loop keeps the test from passing on a handful of pictures.
    if (!*frame) continue;
    ++taken;
    const std::int64_t t = (**frame).time;
    if (!first) first = t;
    if (last) {
      EXPECT_GT(t, *last);
    }
    last = t;
    // A whole number of 1/60 s after the first (the ticks are rounded down
    // to 100 ns each).
    const std::int64_t scaled = (t - *first) * 60;
    // Multiplying by 60 turns one tick into 10,000,000 without a fraction. Both stamps are rounded
    // down, so their difference can be one unit off either way, which is 60 after scaling. One
    // tick stored as 166,666 gives 9,999,960, inside the upper margin.
    const std::int64_t off = scaled % 10'000'000;
    EXPECT_TRUE(off <= 60 || off >= 10'000'000 - 60) << "picture " << i << " is " << off / 60 << " x100 ns off a tick";
  }
  EXPECT_GT(taken, 20);
}

// Tries the values just outside each end, 0 and 241, and the highest one allowed, 240.
TEST(RecordingSettings, FrameRateOutsideOneTo240IsRefused) {
  settings::VideoSettings s;
  for (std::uint16_t fps : {0, 241}) {
    s.fps = fps;
    EXPECT_FALSE(check_recording_settings(s).ok()) << fps;
  }
  s.fps = 240;
  EXPECT_TRUE(check_recording_settings(s).ok());
}

// The full path with sound: wait for Started, play a tone, set the stop flag, wait for Finished,
// join, then compare the file with what the worker reported. Most later tests follow the same
// order and check one aspect each.
TEST(RecordingWorker, QuickRecordingOfFiveSeconds) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  if (!daemon().ok()) GTEST_SKIP() << "no PulseAudio server";
  Session session("quick");
  session.inputs.settings.captureSystemAudio = true;
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  // The time is taken after Started, so a slow start does not eat into the five seconds.
  const auto started = steady_clock::now();
  // Writing blocks while the server's buffer is full and the Player's destructor waits for the
  // sound to end, so this needs a thread of its own or the stop would come late. The tone of 5.5 s
  // outlasts the recording, so there is sound up to the stop.
  std::thread sound([] {
    Player player("speakers");
    player.write(tone(5.5, 1000, 0.3f));
  });
  std::this_thread::sleep_until(started + seconds(5));
  session.inputs.handles.stop->store(true);
  sound.join();
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->result.ok()) << finished->result.error().message;
  const auto& outcome = *finished->result;
  EXPECT_EQ(outcome.output_path, session.file(".mp4"));
  EXPECT_FALSE(stdfs::exists(session.file(".partial.mp4")));
  const json::Value probed = probe(outcome.output_path);
  const json::Value* video = stream_of(probed, "video");
  const json::Value* audio = stream_of(probed, "audio");
  ASSERT_TRUE(video && audio) << probed.dump();
  EXPECT_EQ((*video)["codec_name"], "h264");
  EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
  EXPECT_EQ((*video)["color_range"], "tv");
  EXPECT_EQ((*video)["color_space"], "bt709");
  EXPECT_EQ((*video)["width"], 320);
  EXPECT_EQ((*video)["height"], 240);
  const double duration = std::stod(probed["format"]["duration"].get<std::string>());
  const long frames = std::stol((*video)["nb_read_frames"].get<std::string>());
  // The worker sees the stop at its next pass: on a busy machine a little
  // after the five seconds; the file must match what it recorded.
  EXPECT_NEAR(static_cast<double>(outcome.duration_ms), 5000, 100);
  // Two separate checks: the reported length must be close to five seconds, and the file must
  // match the reported length much more closely. A late stop may use up the first margin without
  // loosening the second.
  EXPECT_NEAR(duration, static_cast<double>(outcome.duration_ms) / 1000, 0.05);
  // The stamps reach the end time; the last frame may lie up to half a frame
  // past it.
  EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(outcome.duration_ms) * 60 / 1000, 1.5);
  EXPECT_EQ(static_cast<std::uint64_t>(frames), outcome.frames);
  EXPECT_EQ((*audio)["codec_name"], "aac");
  // A string here and a number for the channels below, as ffprobe writes them.
  EXPECT_EQ((*audio)["sample_rate"], "48000");
  EXPECT_EQ((*audio)["channels"], 2);

  // One decoded picture: red and white at their BT.709 limited-range values.
  const std::string raw = run("ffmpeg -v error -ss 2 -i '" + outcome.output_path +
                              "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  // In yuv420p the full-size Y plane of 76,800 bytes comes first, then U and V at 160 x 120,
  // 19,200 bytes each: 115,200 together. Another size means that ffmpeg failed or the picture has
  // other dimensions, and the reads below would go astray.
  ASSERT_EQ(raw.size(), 320u * 240 * 3 / 2);
  // U starts at 320 * 240 = 76,800 and V a quarter plane later, at 96,000. For the point (80, 100)
  // the reads are Y at 32,080, U at 76,800 + 50 * 160 + 40 = 84,840 and V at 104,040.
  auto yuv = [&](int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
    return std::array<int, 3>{p[y * 320 + x], p[320 * 240 + (y / 2) * 160 + x / 2],
                              p[320 * 240 * 5 / 4 + (y / 2) * 160 + x / 2]};
  };
  // The painter's left half is red and its right half white; both points lie well inside their
  // half, away from the blurred colour edge.
  const auto red = yuv(80, 100), white = yuv(240, 100);
  // Red gives Y = 16 + 219 * 0.2126 = 62.6, so 63. With the BT.601 weight of 0.299 it would be
  // about 81, so a file that is tagged bt709 but converted with the wrong matrix fails here.
  EXPECT_NEAR(red[0], 63, 1);
  EXPECT_NEAR(red[1], 102, 1);
  EXPECT_NEAR(red[2], 240, 1);
  EXPECT_NEAR(white[0], 235, 1);
  EXPECT_NEAR(white[1], 128, 1);
  EXPECT_NEAR(white[2], 128, 1);
}

// A plain window over the painter, with a class that names it ours or not.
class CoverWindow {
 public:
  // Needs a working display, so tests check the painter first. The painter also has to exist
  // before the covers, since a newly mapped window goes on top.
  CoverWindow(const std::string& instance, const std::string& klass, std::uint32_t colour, int x, int y, int w, int h)
      : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_window_t window = xcb_generate_id(c_);
    // XCB reads the values in the order of the mask bits, the background pixel before
    // override-redirect. Override-redirect keeps a window manager from moving or framing the
    // window, so it stays exactly at x, y.
    const std::uint32_t values[] = {colour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    // WM_CLASS is two strings, instance then class, each ended by a zero byte, and both zeros
    // count in the length: "quick-overlay" with "Vexlo" makes 13 + 1 + 5 + 1 = 20 bytes.
    const std::string wm_class = instance + '\0' + klass + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    xcb_map_window(c_, window);
    // Asking for a reply makes the server work through the earlier requests first, so the window
    // is mapped when the constructor returns. Without it the requests could still sit in the
    // client's buffer when a recording starts.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    window_ = window;
  }
  // Closing the connection also destroys the window, as the server frees what a client created.
  ~CoverWindow() { xcb_disconnect(c_); }
  xcb_window_t window() const { return window_; }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
};

// Both parts of the class decide. "foreign" has the controls' instance name but another program's
// class and must stay in the picture; "handoff" has our class but an instance name that is meant
// to be recorded. The others must vanish and show the painter beneath them.
TEST(RecordingWorker, OwnWindowsOverTheAreaAreNotRecorded) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  CoverWindow controls("recording-controls", "Vexlo", 0x00ff00, 20, 20, 100, 60);
  CoverWindow teleprompter("recording-teleprompter", "Vexlo", 0x0000ff, 180, 20, 120, 80);
  CoverWindow foreign("recording-controls", "Other", 0xffff00, 20, 120, 60, 40);
  CoverWindow quick("quick-overlay", "Vexlo", 0xff00ff, 100, 120, 40, 40);
  CoverWindow handoff("quick-overlay-handoff", "Vexlo", 0x00ffff, 200, 120, 40, 40);
  CoverWindow confirmation("confirmation", "Vexlo", 0x808080, 260, 140, 40, 40);
  Session session("own-windows");
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  std::this_thread::sleep_for(milliseconds(1500));
  session.inputs.handles.stop->store(true);
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && finished->result.ok()) << (finished ? finished->result.error().message : "");
  const std::string raw = run("ffmpeg -v error -ss 1 -i '" + finished->result->output_path +
                              "' -frames:v 1 -f rawvideo -pix_fmt gbrp -");
  // Three full-size planes of 76,800 bytes, one per colour, with no subsampling.
  ASSERT_EQ(raw.size(), 320u * 240 * 3);
  auto rgb = [&](int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
    const std::size_t plane = 320 * 240, at = std::size_t(y) * 320 + x;
    // The planes of gbrp come in the order green, blue, red, so red is read from the third one to
    // give the usual red, green, blue.
    return std::array<int, 3>{p[2 * plane + at], p[at], p[plane + at]};
  };
  struct Case {
    const char* what;
    int x, y;
    std::array<int, 3> expected;
  };
  // Each point lies inside the one window it tests, except (150, 60), which falls in the gap
  // between the controls, ending at x 120, and the teleprompter, starting at 180. It shows that
  // leaving windows out does not disturb the picture around them.
  for (const Case& c : {Case{"painter's red under the controls", 60, 50, {255, 0, 0}},
                        Case{"painter's white under the teleprompter", 240, 60, {255, 255, 255}},
                        Case{"painter's red beside the teleprompter", 150, 60, {255, 0, 0}},
                        Case{"another program's window stays", 50, 140, {255, 255, 0}},
                        Case{"painter's red under the quick-access button", 120, 140, {255, 0, 0}},
                        Case{"the hand-off surface stays", 220, 140, {0, 255, 255}},
                        Case{"painter's white under the confirmation plate", 280, 160, {255, 255, 255}}}) {
    const auto got = rgb(c.x, c.y);
    // The picture went through lossy coding and to YUV and back, so the colours only come close to
    // the painted ones.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 4) << c.what << " channel " << k;
  }
}

// A window is grabbed from its own pixels: a window over it is not in the
// picture, and once it shrinks the picture keeps its size, black beyond it.
TEST(RecordingFrames, WindowPicturesComeFromTheWindowItself) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  CoverWindow over("other", "Other", 0x00ff00, 40, 40, 200, 100);
  auto source = platform::open_recording_frame_source({true, painter.window(), 0, 0, 0, 0}, false, 60);
  ASSERT_TRUE(source.ok()) << source.error().message;
  // Skips over empty results and returns the first picture or the first error. After 20 empty
  // tries it returns an empty optional, so callers must tell three cases apart.
  auto grab = [&] {
    for (int i = 0; i < 20; ++i) {
      auto frame = (*source)->next_frame(250);
      if (!frame.ok() || *frame) return frame;
    }
    return Result<std::optional<platform::BgraFrame>>(std::optional<platform::BgraFrame>());
  };
  // Returns red, green, blue, alpha, although the bytes lie in memory as blue, green, red, alpha.
  // Rows are `stride` bytes apart, which need not be the width times four.
  auto bgra = [](const platform::BgraFrame& f, int x, int y) {
    const std::uint8_t* p = f.pixels.data() + std::size_t(y) * f.stride + std::size_t(x) * 4;
    return std::array<int, 4>{p[2], p[1], p[0], p[3]};
  };
  // A window's own pixels exist from its redirection on: the painter's next
  // frames fill them.
  auto first = grab();
  for (int tries = 0; tries < 50 && first.ok() && *first && bgra(**first, 80, 100)[0] != 255; ++tries) first = grab();
  ASSERT_TRUE(first.ok() && *first) << (first.ok() ? "no picture" : first.error().message);
  EXPECT_EQ((**first).width, 320u);
  EXPECT_EQ((**first).height, 240u);
  EXPECT_EQ(bgra(**first, 80, 100), (std::array<int, 4>{255, 0, 0, 255}));     // red under the other window
  EXPECT_EQ(bgra(**first, 240, 100), (std::array<int, 4>{255, 255, 255, 255}));  // white
  (*source)->reuse(std::move((**first).pixels));
  EXPECT_EQ((*source)->backend(), "x11-composite");
  // What the pictures show is the window's own rectangle, whatever frame
  // the launcher listed around it.
  auto other = platform::open_recording_frame_source({true, over.window(), 30, 14, 220, 130}, false, 60);
  ASSERT_TRUE(other.ok()) << other.error().message;
  const platform::FrameSourceTarget recorded = (*other)->recorded();
  // The target was given as 30, 14 with 220 x 130, as if a frame stood around the window. The
  // source must answer with the window's real place, 40, 40 with 200 x 100.
  EXPECT_EQ(std::make_tuple(recorded.x, recorded.y, recorded.width, recorded.height), std::make_tuple(40, 40, 200u, 100u));
  // A window source's area never changes.
  auto moved = (*source)->grab_area({false, 0, 0, 0, 160, 120});
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().message, "recording area cannot change for a window source");

  // A connection of its own changes the window from outside, as another program would. The new
  // width of 160 leaves just the red half.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const std::uint32_t size[] = {160, 240};
  xcb_configure_window(c, painter.window(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  // The reply proves that the server has handled the resize before the connection closes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  std::optional<platform::BgraFrame> shrunk;
  for (int tries = 0; tries < 50 && !shrunk; ++tries) {
    auto frame = grab();
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    // Alpha 0 marks the part beyond the window, which a window painted black would not give.
    // Waiting for red as well passes over pictures taken after the resize but before the painter
    // has drawn again.
    if (*frame && bgra(**frame, 240, 100)[3] == 0 && bgra(**frame, 80, 100)[0] == 255) shrunk = std::move(**frame);
  }
  ASSERT_TRUE(shrunk) << "the picture never showed the smaller window";
  EXPECT_EQ(shrunk->width, 320u);
  EXPECT_EQ(bgra(*shrunk, 80, 100), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(bgra(*shrunk, 240, 100), (std::array<int, 4>{0, 0, 0, 0}));
}

// The pause and resume times are taken when the worker's events arrive, not when the requests are
// made, so the time the worker needs to react mostly stays out of the sum.
TEST(RecordingWorker, PausedStretchIsAbsentFromTheFile) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  Session session("pause");
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  const auto started = steady_clock::now();
  std::this_thread::sleep_for(seconds(1));
  request_recording_pause(session.inputs.handles);
  ASSERT_TRUE(session.events.wait<worker_event::PauseChanged>(seconds(5)));
  const auto paused = steady_clock::now();
  std::this_thread::sleep_for(seconds(2));
  ASSERT_TRUE(request_recording_resume(session.inputs.handles).ok());
  auto resumed_event = session.events.wait<worker_event::PauseChanged>(seconds(10));
  // The resume must be told as a change to not paused; checking the flag keeps a late pause event
  // from being taken for it.
  ASSERT_TRUE(resumed_event && !resumed_event->paused);
  const auto resumed = steady_clock::now();
  std::this_thread::sleep_for(seconds(1));
  session.inputs.handles.stop->store(true);
  const auto stopped = steady_clock::now();
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && finished->result.ok());
  // The worker saw each step a pass later than the test made it.
  const double expected = duration<double>((stopped - started) - (resumed - paused)).count();
  // The waits make about 1 + 2 + 1 s, and with the two paused seconds taken off about 2 s should
  // be recorded. A worker that kept counting through the pause would report about 4 s.
  const double recorded = static_cast<double>(finished->result->duration_ms) / 1000;
  EXPECT_NEAR(recorded, expected, 0.15);
  const json::Value probed = probe(finished->result->output_path);
  EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), recorded, 0.05);
}

// Each thread of this process by name, with its nice value, as the kernel
// reads them (/proc/self/task/<id>/stat: the name in brackets, the nice
// value the 19th field).
std::vector<std::pair<std::string, int>> thread_priorities() {
  std::vector<std::pair<std::string, int>> threads;
  for (const auto& task : stdfs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // A thread's name may itself hold spaces and brackets, so the end is the last closing bracket;
    // counting fields from the start of the line would go wrong on such a name.
    const auto open = stat.find('('), close = stat.rfind(')');
    // A thread can end between the listing and the read, which leaves nothing to parse; it is left
    // out.
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    // The text after the bracket and its space starts at field 3, so the loop reads 17 fields and
    // leaves the nice value, the 19th, in `field`.
    for (int i = 3; i <= 19 && rest >> field; ++i) {}
    threads.emplace_back(stat.substr(open + 1, close - open - 1), std::stoi(field));
  }
  return threads;
}

// The capture thread runs above the rest of the program while it records;
// the threads it starts (the converter's, the encoder's and the writing
// thread) do not, or under load they would take the processor from the
// windows, the control bar's time among them.
TEST(RecordingWorker, OnlyTheCaptureThreadRunsRaised) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  const int normal = ::getpriority(PRIO_PROCESS, 0);
  // On Linux this names the calling thread alone: a thread of its own tries.
  bool may_raise = false;
  // A lower nice value means a higher priority. Trying it on the test's own thread would leave
  // that thread raised, and on Linux new threads inherit the value, so the worker's threads would
  // start out raised too and spoil the count.
  std::thread probe([&] { may_raise = ::setpriority(PRIO_PROCESS, 0, normal - 5) == 0; });
  probe.join();
  if (!may_raise) GTEST_SKIP() << "raising a thread's priority needs the right to";
  Session session("priority");
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  std::this_thread::sleep_for(milliseconds(500));
  // The list is taken while the recording runs, as these threads are gone after the join. The
  // checks wait until the worker has ended, so a failed one does not leave it running.
  const auto threads = thread_priorities();
  session.inputs.handles.stop->store(true);
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && finished->result.ok());
  std::string told;
  int raised = 0;
  bool writer = false;
  for (const auto& [name, nice] : threads) {
    told += name + " " + std::to_string(nice) + "\n";
    raised += nice < normal;
    // Linux cuts thread names to 15 characters, and this one is exactly 15 long. Finding it
    // matters: without the writing thread in the list, the count of raised threads would say
    // nothing about it.
    writer = writer || name == "vexlo-video-enc";
  }
  EXPECT_TRUE(writer) << "no writing thread\n" << told;
  EXPECT_EQ(raised, 1) << told;
}

TEST(RecordingWorker, RunningOutOfDiskSpace) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  {
    // Too little room from the start: refused before any file exists.
    Session session("disk-full-at-start");
    // The message counts in decimal megabytes, so 100,000,000 bytes read as "100 MB". The check
    // below compares only the start of the text and leaves the required amount open.
    session.inputs.free_disk_space = [](const stdfs::path&) -> Result<std::uint64_t> { return 100'000'000; };
    auto thread = start_recording_worker_thread(session.inputs);
    ASSERT_TRUE(thread.ok());
    auto finished = session.events.wait<worker_event::Finished>(seconds(30));
    thread->join();
    ASSERT_TRUE(finished && !finished->result.ok());
    EXPECT_EQ(finished->result.error().message.rfind("not enough disk space for recording: 100 MB available, ", 0), 0u)
        << finished->result.error().message;
    EXPECT_TRUE(stdfs::is_empty(session.dir));
  }
  {
    // The disk fills while recording: the five-second check ends it, and
    // what was written is kept for recovery.
    Session session("disk-full-later");
    // Shared between the test and the callback, so the test can read the count after the worker is
    // done; atomic because the worker asks from its own thread.
    auto asked = std::make_shared<std::atomic<int>>(0);
    session.inputs.free_disk_space = [asked](const stdfs::path& dir) -> Result<std::uint64_t> {
      // The first question, asked before recording, gets the true answer so that the start is
      // allowed; this needs a test disk with enough room. Each later one hears 10 MB.
      if (asked->fetch_add(1) == 0) return query_free_disk_space(dir);
      return 10'000'000;
    };
    auto thread = start_recording_worker_thread(session.inputs);
    ASSERT_TRUE(thread.ok());
    ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
    const auto started = steady_clock::now();
    // The test never sets the stop flag here: the end has to come from the worker's own check.
    auto finished = session.events.wait<worker_event::Finished>(seconds(30));
    const double after = duration<double>(steady_clock::now() - started).count();
    thread->join();
    ASSERT_TRUE(finished && !finished->result.ok());
    // Every writer let its file go and the partial video stayed: a
    // confirmed stop, told without the unconfirmed prefixes, with the file
    // kept for recovery named.
    EXPECT_EQ(finished->result.error().message,
              "not enough disk space for recording: 10 MB available, 67 MB required");
    const auto* kept = detail_of<KeptPartialRecording>(finished->result.error());
    ASSERT_TRUE(kept) << "the stop does not say the file was kept";
    EXPECT_EQ(kept->path, session.file(".partial.mp4"));
    EXPECT_EQ(session.inputs.handles.tracker->encoder_teardown_state(), 2) << "the writers' teardown is not confirmed";
    // Once at the start and once at the check that ended the recording, so the worker stopped at
    // the first bad answer.
    EXPECT_EQ(asked->load(), 2);
    EXPECT_GT(after, 4.5);  // the first check comes after five seconds of video
    auto listed = list_recoverable_video_sessions(session.dir);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), 1u);
  }
}

// The region is scaled by one factor to fit the canvas and centred, with places and sizes kept
// even. 1000 x 1000 in 1920 x 1080 is bound by the height: factor 1.08, 1080 x 1080, left edge
// (1920 - 1080) / 2 = 420. A smaller square of 800 is scaled up to the same place.
TEST(RecordingAreaChange, FitRegionToCanvas) {
  struct Case {
    std::uint32_t w, h, out_w, out_h, x, y, placed_w, placed_h;
  };
  // The thin cases show the lower limit. 3000 x 1 scales by 0.64 to a height below one pixel,
  // which is raised to 2; the centred top would be 539 and becomes the even 538. An empty region
  // gives a strip 2 wide and does not fail.
  for (const Case& c : {Case{1280, 720, 1920, 1080, 0, 0, 1920, 1080}, Case{1000, 1000, 1920, 1080, 420, 0, 1080, 1080},
                        Case{3000, 1, 1920, 1080, 0, 538, 1920, 2}, Case{800, 800, 1920, 1080, 420, 0, 1080, 1080},
                        Case{1000, 100, 1920, 1080, 0, 444, 1920, 192}, Case{1, 1000, 1280, 720, 638, 0, 2, 720},
                        Case{1920, 1080, 1920, 1080, 0, 0, 1920, 1080}, Case{0, 0, 1920, 1080, 958, 0, 2, 1080}}) {
    RecordingRegion region;
    region.width = c.w;
    region.height = c.h;
    const auto p = fit_region_to_canvas(region, c.out_w, c.out_h);
    EXPECT_EQ(std::make_tuple(p.outputLeft, p.outputTop, p.outputWidth, p.outputHeight, p.canvasWidth, p.canvasHeight),
              std::make_tuple(c.x, c.y, c.placed_w, c.placed_h, c.out_w, c.out_h))
        << c.w << "x" << c.h << " in " << c.out_w << "x" << c.out_h;
  }
}

// No worker runs here; the test builds the paused state by hand and then closes the session, to
// show that a waiting request gets an answer even when nobody will carry it out.
TEST(RecordingAreaChange, QueuedRequestsAtCloseAndResume) {
  RecordingHandles handles;
  {
    std::lock_guard guard(handles.control->lock);
    // The pause is kept in two places, its start time under the lock and the flag set below, and
    // the test sets both as a paused worker would have them.
    handles.control->pause_start = monotonic_now();
  }
  handles.pause->store(true);
  auto request = std::make_shared<RecordingAreaUpdateRequest>(RecordingRegion{}, monotonic_now() + seconds(5));
  handles.control->area_requests.push_back(request);
  // No resume while a change waits.
  EXPECT_EQ(request_recording_resume(handles).error().message, "Recording cannot resume now");
  close_recording_session(handles, kRecordingWorkerStopped);
  // The deadline is already now, so the reply must have been given by the close itself and not
  // some time later.
  const auto reply = request->wait_reply(monotonic_now());
  ASSERT_TRUE(reply && !reply->ok());
  EXPECT_EQ(reply->error().message, "recording worker stopped");
  EXPECT_TRUE(handles.control->area_requests.empty());
}

TEST(RecordingWorker, AreaChangedWhilePaused) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  Session session("area-change");
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  std::this_thread::sleep_for(milliseconds(500));
  request_recording_pause(session.inputs.handles);
  ASSERT_TRUE(session.events.wait<worker_event::PauseChanged>(seconds(5)));

  auto& control = *session.inputs.handles.control;
  // Puts the request straight into the worker's queue under the same lock the worker uses, and
  // returns it so that the test can wait for its reply. The request is shared, so it outlives its
  // place in the queue.
  auto ask = [&](RecordingRegion region, MonotonicTime deadline) {
    auto request = std::make_shared<RecordingAreaUpdateRequest>(region, deadline);
    std::lock_guard guard(control.lock);
    control.area_requests.push_back(request);
    return request;
  };
  auto region = [](std::uint32_t screen, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    return RecordingRegion{false, 0, screen, x, y, w, h, 1.0f};
  };
  const auto later = monotonic_now() + seconds(10);
  const char* const kMustFit = "recording area must fit inside its original monitor with even dimensions";
  struct Refusal {
    std::shared_ptr<RecordingAreaUpdateRequest> request;
    const char* text;
  };
  // The list is built from first to last, so the requests queue up in this order. They cover a
  // deadline already past, another screen, a right edge at 1800 + 400 = 2200, an odd width, a
  // width and a height of 14, which are even but too small, a scale of zero, and a window in place
  // of an area.
  const std::vector<Refusal> refusals{
      {ask(region(0, 0, 0, 160, 200), monotonic_now() - seconds(1)), "recording area update timed out"},
      {ask(region(1, 0, 0, 160, 200), later), kMustFit},
      {ask(region(0, 1800, 0, 400, 200), later), kMustFit},
      {ask(region(0, 0, 0, 161, 200), later), kMustFit},
      {ask(region(0, 0, 0, 14, 200), later), kMustFit},
      {ask(region(0, 0, 0, 160, 14), later), kMustFit},
      {ask(RecordingRegion{false, 0, 0, 0, 0, 160, 200, 0.0f}, later), kMustFit},
      {ask(RecordingRegion{true, 1, 0, 0, 0, 160, 200, 1.0f}, later), kMustFit}};
  // Only the red half of the painter: placed 192 x 240 at x 64 in 320 x 240.
  const auto applied = ask(region(0, 0, 0, 160, 200), later);
  // The refused requests stand in the queue before the good one, so this also shows that a refusal
  // does not hold up the requests behind it.
  for (const Refusal& r : refusals) {
    const auto reply = r.request->wait_reply(later);
    ASSERT_TRUE(reply) << r.text;
    ASSERT_FALSE(reply->ok()) << r.text;
    EXPECT_EQ(reply->error().message, r.text);
  }
  const auto reply = applied->wait_reply(later);
  ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error().message : "no reply");
  {
    std::lock_guard guard(control.lock);
    // Eight refusals and one success give revision 1: a refused request must not count as a
    // change.
    EXPECT_EQ(control.area_revision, 1u);
    ASSERT_TRUE(control.canvas);
    // 160 x 200 in 320 x 240 is bound by the height: 240 / 200 = 1.2, so the width becomes 192 and
    // the left edge (320 - 192) / 2 = 64.
    EXPECT_EQ(std::make_tuple(control.canvas->outputLeft, control.canvas->outputTop, control.canvas->outputWidth,
                              control.canvas->outputHeight, control.canvas->canvasWidth, control.canvas->canvasHeight),
              std::make_tuple(64u, 0u, 192u, 240u, 320u, 240u));
    EXPECT_EQ(control.canvas->region.width, 160u);
  }
  // This works only because the replies were awaited first: a resume is refused while a change is
  // still queued.
  ASSERT_TRUE(request_recording_resume(session.inputs.handles).ok());
  ASSERT_TRUE(session.events.wait<worker_event::PauseChanged>(seconds(10)));
  std::this_thread::sleep_for(milliseconds(700));
  session.inputs.handles.stop->store(true);
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && finished->result.ok());
  const json::Value probed = probe(finished->result->output_path);
  const json::Value* video = stream_of(probed, "video");
  ASSERT_TRUE(video);
  EXPECT_EQ((*video)["width"], 320);  // the output keeps its size
  EXPECT_EQ((*video)["height"], 240);
  // Reads a picture from the last 0.2 s. About 0.7 s were recorded after the resume, so it comes
  // from the new area and not from before the pause.
  const std::string raw = run("ffmpeg -v error -sseof -0.2 -i '" + finished->result->output_path +
                              "' -frames:v 1 -f rawvideo -pix_fmt gray -");
  ASSERT_EQ(raw.size(), 320u * 240);
  // The cast to an unsigned byte comes first, since char may be signed and bright values would
  // turn negative. The placed picture covers x from 64 to 255, so the points at 20 and 300 lie in
  // the black bars and 160 in its middle.
  auto luma = [&](int x, int y) { return static_cast<int>(static_cast<std::uint8_t>(raw[std::size_t(y) * 320 + x])); };
  // Full-range grey: black 0, red (Y 63) 55.
  EXPECT_NEAR(luma(20, 100), 0, 2);    // letterbox
  EXPECT_NEAR(luma(300, 100), 0, 2);   // letterbox, where the white half was
  // Limited-range 63 stretched to full range is (63 - 16) * 255 / 219 = 54.7.
  EXPECT_NEAR(luma(160, 100), 55, 2);  // red
}

// The worker runs in a child process so that it can be killed without any clean-up. Its events
// land in the child's copy of the session, so the parent cannot wait for Started and has to go by
// time.
TEST(RecordingWorker, KilledRecordingIsRecoverable) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  Session session("killed");
  const pid_t child = fork();
  if (child == 0) {
    bool may_exist = false;
    (void)run_recording_worker(session.inputs, may_exist);
    // Leaves without running exit handlers or destructors, which belong to the parent: the child
    // must not carry on as a second copy of the test program.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  // The warm-up takes 1.2 s; then ten seconds of recording and a little
  // more, as a killed file keeps its whole one-second fragments only.
  std::this_thread::sleep_for(milliseconds(12'000));
  // SIGKILL cannot be caught, so nothing closes or renames the file. Waiting for the child then
  // makes sure it has stopped writing before the folder is listed.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  auto listed = list_recoverable_video_sessions(session.dir);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].path, session.file(".partial.mp4"));
  EXPECT_GT((*listed)[0].sizeBytes, 0u);

  auto recovered = recover_video_session(session.dir, (*listed)[0].path);
  ASSERT_TRUE(recovered.ok()) << recovered.error().message;
  EXPECT_EQ(*recovered, session.file(".recovered.mp4"));
  const json::Value probed = probe(*recovered);
  // About 12 - 1.2 = 10.8 s were recorded and up to one fragment of a second may be lost, which
  // still leaves more than nine.
  EXPECT_GE(std::stod(probed["format"]["duration"].get<std::string>()), 9.0);
  // Decodes the whole file and prints errors only, so empty output means it can be read to its
  // end. Errors are sent to standard output because run() reads nothing else.
  EXPECT_EQ(run("ffmpeg -v error -i '" + *recovered + "' -f null - 2>&1"), "");
}

// Works on one-byte files, as recovery is tested here for its names, places and renames, not for
// the video inside. The steps build on each other: files left by one case are the setting for the
// next.
TEST(RecordingRecovery, RefusalsAndRollBack) {
  const stdfs::path dir = stdfs::path(std::getenv("VEXLO_TEST_TMP") ? std::getenv("VEXLO_TEST_TMP") : "/tmp") / "recover";
  stdfs::create_directories(dir / "sub");
  auto touch = [](const stdfs::path& p) { std::ofstream(p) << "x"; };
  touch(dir / "a.partial.mp4");
  touch(dir / "a.partial.m4a");
  touch(dir / "a.recovered.m4a");  // the audio's new name is taken
  touch(dir / "x.PARTIAL.MP4");
  touch(dir / "x.partial.mp4.bak");
  touch(dir / "sub" / "b.partial.mp4");
  auto listed = list_recoverable_video_sessions(dir);
  ASSERT_TRUE(listed.ok());
  // Only a.partial.mp4 counts. The capital-letter name, the .bak ending and the file in the
  // subfolder must all be passed over.
  ASSERT_EQ(listed->size(), 1u);
  // One byte of video and one of its separate audio: the size covers both files.
  EXPECT_EQ((*listed)[0].sizeBytes, 2u);
  // A folder that does not exist is an empty list, not an error.
  EXPECT_TRUE(list_recoverable_video_sessions(dir / "missing")->empty());

  auto failed = recover_video_session(dir, (dir / "a.partial.mp4").string());
  ASSERT_FALSE(failed.ok());
  // The video is renamed first and the audio second. When the audio's name turns out to be taken,
  // the video has to go back, or the pair would be split between old and new names.
  EXPECT_EQ(failed.error().message.rfind("recover separate audio: ", 0), 0u) << failed.error().message;
  EXPECT_TRUE(stdfs::exists(dir / "a.partial.mp4"));  // put back
  EXPECT_FALSE(stdfs::exists(dir / "a.recovered.mp4"));

  // Files in a subfolder are not listed, yet one can be recovered when its path is given.
  EXPECT_TRUE(recover_video_session(dir, (dir / "sub" / "b.partial.mp4").string()).ok());
  touch("/tmp/vexlo-outside.partial.mp4");
  // The link lies inside the folder but leads out of it, so a check of the path's text alone would
  // let it through; the place it leads to has to decide.
  stdfs::create_symlink("/tmp/vexlo-outside.partial.mp4", dir / "link.partial.mp4");
  for (const stdfs::path& p : {stdfs::path("/tmp/vexlo-outside.partial.mp4"), dir / "link.partial.mp4"}) {
    auto refused = recover_video_session(dir, p.string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "recoverable video is outside the configured video directory");
  }
  stdfs::remove("/tmp/vexlo-outside.partial.mp4");
  // Without its suffix the first name is empty. The second leaves ".partial.mp4", which is again a
  // suffix with no name before it, so taking the suffix off once and looking for a non-empty rest
  // would not be enough.
  for (const char* nameless : {".partial.mp4", ".partial.mp4.partial.mp4"}) {
    touch(dir / nameless);
    auto refused = recover_video_session(dir, (dir / nameless).string());
    ASSERT_FALSE(refused.ok()) << nameless;
    EXPECT_EQ(refused.error().message, "recoverable video has no valid file name");
    EXPECT_TRUE(stdfs::exists(dir / nameless));
  }
  // Frees the audio's name, so the taken video name is the one thing left to refuse.
  stdfs::remove(dir / "a.recovered.m4a");
  touch(dir / "a.recovered.mp4");
  EXPECT_EQ(recover_video_session(dir, (dir / "a.partial.mp4").string()).error().message,
            "the recovered video already exists");
}

// Two ways a separate audio file can turn out: system sound gets its own .m4a and the video has no
// sound stream, while a microphone that gave nothing leaves no file behind.
TEST(RecordingWorker, SeparateAudioFiles) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  if (!daemon().ok()) GTEST_SKIP() << "no PulseAudio server";
  {
    Session quick("separate-quick");
    quick.inputs.settings.captureSystemAudio = true;
    quick.inputs.settings.separateAudioFile = true;
    auto thread = start_recording_worker_thread(quick.inputs);
    ASSERT_TRUE(thread.ok());
    ASSERT_TRUE(quick.events.wait<worker_event::Started>(seconds(60)));
    std::this_thread::sleep_for(seconds(1));
    quick.inputs.handles.stop->store(true);
    auto finished = quick.events.wait<worker_event::Finished>(seconds(30));
    thread->join();
    ASSERT_TRUE(finished && finished->result.ok()) << (finished ? finished->result.error().message : "");
    ASSERT_TRUE(finished->result->audio_path);
    EXPECT_EQ(*finished->result->audio_path, quick.file(".m4a"));
    EXPECT_EQ(stream_of(probe(finished->result->output_path), "audio"), nullptr);
    const json::Value m4a = probe(*finished->result->audio_path);
    ASSERT_TRUE(stream_of(m4a, "audio"));
    EXPECT_EQ((*stream_of(m4a, "audio"))["codec_name"], "aac");
  }
  {
    // A microphone that never delivers (a server that sends nothing).
    Session presentation("separate-presentation");
    presentation.inputs.mode = RecordingMode::Presentation;
    presentation.inputs.settings.captureSystemAudio = false;
    presentation.inputs.settings.captureMicrophone = true;
    presentation.inputs.settings.separateAudioFile = true;
    // No such device exists, so the worker falls back to the default microphone and reports that
    // one's name through the notice below.
    presentation.inputs.settings.microphoneDeviceId = "gone-microphone";
    std::string notice;
    // The callback writes to a local of the test, so `notice` is read only after the thread has
    // been joined.
    presentation.inputs.audio_fallback_notice = [&](const std::string& name) { notice = name; };
    presentation.inputs.audio_services =
        fake_services({48000, 2, 32, 8, true}, std::make_shared<FakeScript>(), std::make_shared<FakeScript>());
    auto thread = start_recording_worker_thread(presentation.inputs);
    ASSERT_TRUE(thread.ok());
    ASSERT_TRUE(presentation.events.wait<worker_event::Started>(seconds(60)));
    std::this_thread::sleep_for(milliseconds(500));
    presentation.inputs.handles.stop->store(true);
    auto finished = presentation.events.wait<worker_event::Finished>(seconds(30));
    thread->join();
    ASSERT_TRUE(finished);
    // The presentation ends in its editor package, proved by its record,
    // and its presentation project beside the video; the silent microphone
    // is neither on disk nor named by the project.
    ASSERT_TRUE(finished->result.ok()) << finished->result.error().message;
    const RecordingOutcome& outcome = *finished->result;
    EXPECT_EQ(outcome.output_path, presentation.file(".mp4"));
    ASSERT_TRUE(outcome.project_path);
    EXPECT_EQ(*outcome.project_path, presentation.file(".vexlo"));
    ASSERT_TRUE(outcome.package);
    EXPECT_EQ(outcome.package->path, *outcome.project_path);
    EXPECT_TRUE(media::verify_recording_package(*outcome.package).ok());
    EXPECT_FALSE(outcome.microphone_audio_path);
    EXPECT_FALSE(stdfs::exists(presentation.file(".partial.mp4")));
    EXPECT_FALSE(stdfs::exists(presentation.file(".partial.microphone.m4a")));
    EXPECT_FALSE(stdfs::exists(presentation.file(".microphone.m4a")));
    auto project = presentation::load_presentation_project(presentation.file(".vexlo.json"));
    ASSERT_TRUE(project.ok()) << project.error().message;
    EXPECT_EQ(project->videoPath, outcome.output_path);
    // The project must not name a microphone file either, or opening it would look for one that
    // was never kept.
    EXPECT_FALSE(project->microphoneAudioPath);
    EXPECT_EQ(project->durationMs, outcome.duration_ms);
    EXPECT_EQ(project->edits.trimEndMs, outcome.duration_ms);
    EXPECT_EQ(project->fps, presentation.inputs.settings.fps);
    EXPECT_GT(project->width, 0u);
    EXPECT_FALSE(project->captureSegments.empty());
    EXPECT_EQ(notice, "in");  // the default microphone, named to the user
    // The package holds the video copied in.
    EXPECT_TRUE(stdfs::is_regular_file(presentation.file(".vexlo") + "/project.json"));
    EXPECT_EQ(stdfs::file_size(presentation.file(".vexlo") + "/media/owned/recording.mp4"),
              stdfs::file_size(outcome.output_path));
  }
}

// The final name of the audio is occupied before the recording starts, so the failure comes at the
// very end, after the video has already been given its own final name.
TEST(RecordingWorker, TakenAudioNamePutsTheVideoBack) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  if (!daemon().ok()) GTEST_SKIP() << "no PulseAudio server";
  Session session("taken-audio-name");
  session.inputs.settings.captureSystemAudio = true;
  session.inputs.settings.separateAudioFile = true;
  std::ofstream(session.file(".m4a")) << "someone else's";
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  {
    // The block ends only when the tone has been played out, because the Player's destructor
    // drains its stream. So the stop below comes after the sound, and there is audio to save.
    Player player("speakers");
    player.write(tone(1.0, 1000, 0.3f));
  }
  session.inputs.handles.stop->store(true);
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && !finished->result.ok());
  // Searched for anywhere in the text, as other prefixes may stand before it.
  EXPECT_NE(finished->result.error().message.find("save separate audio file: "), std::string::npos)
      << finished->result.error().message;
  // Nothing replaced; the video back under its partial name for recovery.
  std::ifstream other(session.file(".m4a"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "someone else's");
  EXPECT_FALSE(stdfs::exists(session.file(".mp4")));
  EXPECT_TRUE(stdfs::exists(session.file(".partial.mp4")));
  EXPECT_TRUE(stdfs::exists(session.file(".partial.m4a")));
}

// The sound device disappears in the middle of a recording. The worker must end by itself with an
// error, and what it had written must still be listed and readable.
TEST(RecordingWorker, LostSoundDeviceEndsTheRecordingRecoverably) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  if (!daemon().ok()) GTEST_SKIP() << "no PulseAudio server";
  // pactl prints the number of the module it loaded, needed later to unload just that one.
  // PulseDaemon::pactl drops the output, so the command goes through run().
  const std::string module = run("pactl load-module module-null-sink sink_name=unplugged");
  ASSERT_FALSE(module.empty());
  Session session("lost-device");
  session.inputs.settings.captureSystemAudio = true;
  session.inputs.settings.systemAudioDeviceId = "unplugged";
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(PulseDaemon::pactl("unload-module " + module));
  auto finished = session.events.wait<worker_event::Finished>(seconds(20));
  thread->join();
  ASSERT_TRUE(finished);
  ASSERT_FALSE(finished->result.ok());
  // The writers were dropped unfinished, which the clean-up prefix says.
  EXPECT_EQ(finished->result.error().message.rfind(
                "RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: RECORDING_PUBLICATION_UNCONFIRMED: read PulseAudio packet: ", 0),
            0u)
      << finished->result.error().message;
  auto listed = list_recoverable_video_sessions(session.dir);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  // Probed under its partial name, without recovery, to show that the file can be read as the
  // failed worker left it.
  const json::Value probed = probe((*listed)[0].path);
  EXPECT_GT(std::stod(probed["format"]["duration"].get<std::string>()), 0.2);
}


// A presentation's package holds its own copy of the video: the MP4 beside
// the package and the package's media/owned/recording.mp4 are two files of
// the same bytes, and the package passes the checks the editor's reopen
// makes.
TEST(RecordingWorker, PresentationPackageHoldsACopyOfItsVideo) {
  MovingPainter painter;
  NEED_DISPLAY(painter);
  Session session("presentation-one-file");
  session.inputs.mode = RecordingMode::Presentation;
  session.inputs.settings.captureMicrophone = false;
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  std::this_thread::sleep_for(milliseconds(700));
  session.inputs.handles.stop->store(true);
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && finished->result.ok()) << (finished ? finished->result.error().message : "");
  const RecordingOutcome& outcome = *finished->result;
  ASSERT_TRUE(outcome.project_path && outcome.package);
  const stdfs::path owned = stdfs::path(*outcome.project_path) / "media/owned/recording.mp4";
  // The three checks together rule out a link: the paths lead to different files, the package's
  // file has a single name on the disk, and exactly two files in the folder hold these bytes.
  EXPECT_FALSE(stdfs::equivalent(outcome.output_path, owned));
  EXPECT_EQ(recording_copies::link_count(owned), 1u);
  EXPECT_EQ(recording_copies::files_with_bytes_of(session.dir, owned), 2u);
  EXPECT_TRUE(media::verify_recording_package(*outcome.package).ok());
  const std::string text = fs::read_file_bounded(stdfs::path(*outcome.project_path) / "project.json", 64 << 20).value();
  const json::Value doc = json::parse_value(text).value();
  // The package's project must list its own copy exactly once, so a missing entry and a doubled
  // one both fail.
  int videos = 0;
  for (const auto& [id, asset] : doc["assets"].items())
    if (asset["location"]["path"] == owned.string()) ++videos;
  EXPECT_EQ(videos, 1);
  auto project = presentation::load_presentation_project(session.file(".vexlo.json"));
  ASSERT_TRUE(project.ok()) << project.error().message;
  EXPECT_TRUE(stdfs::is_regular_file(project->videoPath));
}

}  // namespace
}  // namespace vexlo::recording

namespace vexlo::recording {
namespace {

// A window manager for one test: openbox, running once it has announced
// itself on the root window; ended with the test.
class Openbox {
 public:
  // posix_spawnp takes its arguments as changeable text, hence the char arrays, and the list ends
  // with a null. Success means only that the process was started, so the test still has to wait
  // for openbox to take over the screen.
  Openbox() {
    char program[] = "openbox";
    char a1[] = "--sm-disable";
    char* argv[] = {program, a1, nullptr};
    ok_ = ::posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) == 0;
  }
  // Waiting after the signal means openbox is gone before the next test runs, which would
  // otherwise find its windows framed. If the start failed there is no process to signal.
  ~Openbox() {
    if (!ok_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// The atom is created if it does not exist yet, so asking for a property before the window manager
// has set it works too. A failed reply gives XCB_ATOM_NONE.
xcb_atom_t atom_of(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// Reads at most 16 values of 32 bits. The length comes back in bytes, hence the division by four.
// A property that is absent or of another type gives an empty list, which the callers take as not
// there yet.
std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom_of(c, name), type, 0, 16), nullptr);
  std::vector<std::uint32_t> out;
  if (r && r->format == 32) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

// Tries for up to 400 * 50 ms = 20 s and calls f once more at the end, so f must bear being called
// again after it has returned true.
bool eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 400 && !f(); ++i) std::this_thread::sleep_for(milliseconds(50));
  return f();
}

// A presentation of a framed window: the launcher names the window with its
// frame, the pictures hold the window alone, and the pointer, the clicks and
// the zoom come out at the window's own coordinates.
TEST(RecordingWorker, AFramedWindowsPresentationHasItsPointerClicksAndZoomAtItsOwnCoordinates) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) GTEST_SKIP() << "no X display";
  Openbox wm;
  ASSERT_TRUE(wm.ok());
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // A window manager sets this property on the root window to announce itself; a started process
  // alone does not mean that new windows will be framed.
  ASSERT_TRUE(eventually([&] {
    return !cardinals(c, screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
  })) << "openbox did not start";
  constexpr int kW = 640, kH = 360;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0xE0E0E0};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 300, 200, kW, kH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  const std::string title = "Recorded window";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  // A window mapped while the window manager is still taking over the
  // screen may be left alone: mapped again until it is framed.
  std::vector<std::uint32_t> extents;
  // The four extents are left, right, top and bottom. A top above zero means the title bar is
  // there.
  const auto framed = [&] {
    extents = cardinals(c, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    return extents.size() == 4 && extents[2] > 0;
  };
  // Eight rounds of up to 2 s each, ending as soon as the frame appears.
  for (int attempt = 0; attempt < 8 && !framed(); ++attempt) {
    xcb_unmap_window(c, window);
    xcb_map_window(c, window);
    xcb_flush(c);
    for (int i = 0; i < 40 && !framed(); ++i) std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(framed()) << "the window was never framed";
  std::this_thread::sleep_for(milliseconds(500));
  // Framing puts the window inside another one and may move it from the 300, 200 it asked for, so
  // its real place on the screen has to be asked of the server.
  auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr);
  ASSERT_TRUE(origin);
  const int ox = origin->dst_x, oy = origin->dst_y;
  std::free(origin);

  Session session("framed-window-presentation");
  session.inputs.mode = RecordingMode::Presentation;
  // As the launcher lists it: the window with its frame.
  session.inputs.target =
      RecordingRegion{true, window, 0, ox - static_cast<std::int32_t>(extents[0]), oy - static_cast<std::int32_t>(extents[2]),
                      kW + extents[0] + extents[1], kH + extents[2] + extents[3], 1.0f};
  auto thread = start_recording_worker_thread(session.inputs);
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(session.events.wait<worker_event::Started>(seconds(60)));
  std::this_thread::sleep_for(milliseconds(500));
  struct Point {
    int x, y;
  };
  // Points are given in the window's own coordinates and shifted to the screen's for xdotool. The
  // pause lets the recording sample the pointer at rest before it moves on.
  const auto move = [&](Point p) {
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(ox + p.x) + " " + std::to_string(oy + p.y)).c_str()), 0);
    std::this_thread::sleep_for(milliseconds(300));
  };
  const std::vector<Point> path{{20, 20}, {200, 100}, {320, 180}, {600, 340}, {100, 300}};
  for (const Point& p : path) move(p);
  // Three clicks within 20 pixels of each other and about 0.6 s apart or a little more; the
  // project is expected to hold at least one automatic zoom after them.
  const std::vector<Point> clicked{{160, 90}, {170, 100}, {180, 110}};
  for (const Point& p : clicked) {
    move(p);
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    std::this_thread::sleep_for(milliseconds(300));
  }
  move({400, 200});
  std::this_thread::sleep_for(milliseconds(1000));
  session.inputs.handles.stop->store(true);
  auto finished = session.events.wait<worker_event::Finished>(seconds(30));
  thread->join();
  ASSERT_TRUE(finished && finished->result.ok()) << (finished ? finished->result.error().message : "");
  auto project = presentation::load_presentation_project(session.file(".vexlo.json"));
  ASSERT_TRUE(project.ok()) << project.error().message;
  xcb_disconnect(c);

  // The project stores positions as fractions of the recorded picture: 160 of 640 and 90 of 360
  // are both 0.25. One pixel of tolerance covers rounding, while counting the title bar in would
  // shift y by far more.
  const auto near = [&](float x, float y, Point p) {
    return std::fabs(x * kW - p.x) <= 1.0f && std::fabs(y * kH - p.y) <= 1.0f;
  };
  std::size_t visible = 0;
  for (const auto& s : project->cursorSamples) visible += s.visible ? 1 : 0;
  std::cout << project->cursorSamples.size() << " cursor samples, " << visible << " visible, "
            << project->clicks.size() << " clicks, " << project->autoZooms.size() << " automatic zooms\n";
  // One visible sample close to each point is enough; samples taken while the pointer was
  // elsewhere do not matter.
  for (const Point& p : path) {
    bool seen = false;
    for (const auto& s : project->cursorSamples) seen |= s.visible && near(s.x, s.y, p);
    EXPECT_TRUE(seen) << "no visible sample at " << p.x << "," << p.y;
  }
  // Must be exactly three, in the order made, because the loop below compares them by position in
  // the list.
  ASSERT_EQ(project->clicks.size(), 3u);
  for (std::size_t i = 0; i < clicked.size(); ++i)
    EXPECT_TRUE(near(project->clicks[i].x, project->clicks[i].y, clicked[i]))
        << "click " << i << " at " << project->clicks[i].x * kW << "," << project->clicks[i].y * kH;
  EXPECT_GE(project->autoZooms.size(), 1u);
  EXPECT_EQ(std::make_pair(project->width, project->height), std::make_pair(640u, 360u));
  ASSERT_FALSE(project->captureSegments.empty());
  const auto& segment = project->captureSegments.front();
  // The segment starts at the window's own corner and has its own size, not those of the framed
  // area handed in as the target.
  EXPECT_EQ(std::make_tuple(segment.x, segment.y, segment.width, segment.height), std::make_tuple(ox, oy, 640u, 360u));
}

}  // namespace
}  // namespace vexlo::recording
