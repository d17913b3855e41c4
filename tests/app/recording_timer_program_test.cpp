// The control bar's elapsed time in the real program on a real X server:
// each second the bar shows turns over when the recorder's own clock reaches
// it, within a quarter of a second. The recorder's clock starts with its
// first picture, when the frame comes onto the area; the bar's turn-overs
// are seen as changes of its pixels, each read for the time it shows (the
// status, the dot or a button repainted late on a busy machine change them
// too). The same with the computer's sound recorded from a
// sound server, whose warm-up comes between the countdown and the start,
// and for a presentation started from its launcher under a window manager.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../recording/pulse_fixture.h"
#include "area_recording.h"
#include "program_questions.h"
// After the program fixture, which it builds on.
#include "../capture/overlay_probe.h"
#include "screen_text.h"

#include <regex>

namespace vexlo::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point origin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

// The bar's pixels as the screen shows them, row by row.
std::vector<std::uint32_t> bar_pixels(Display* d, const PlacedWindow& bar) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), bar.x, bar.y, static_cast<unsigned>(bar.width),
                            static_cast<unsigned>(bar.height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  if (!image) return pixels;
  pixels.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return pixels;
}

// A change of the bar between two pictures of it: the first that shows it
// was taken by `at`, the last that did not from `since` on, so the bar
// changed between the two (on a loaded machine this test's own pictures
// can be far apart, and that is no lateness of the bar's). `picture` is the
// first that shows it.
struct Change {
  double at;
  std::vector<std::uint32_t> picture;
  double since = 0;
};

// The time the bar shows in `picture`, in whole seconds, as the reading
// engine reads it; none when it reads no "MM:SS".
std::optional<int> shown_seconds(const std::vector<std::uint32_t>& picture, const PlacedWindow& bar,
                                 const fs::path& file) {
  Grab grab{bar.width, bar.height, std::vector<unsigned char>(picture.size() * 3)};
  for (std::size_t i = 0; i < picture.size(); ++i) {
    grab.rgb[i * 3] = static_cast<unsigned char>(picture[i] >> 16);
    grab.rgb[i * 3 + 1] = static_cast<unsigned char>(picture[i] >> 8);
    grab.rgb[i * 3 + 2] = static_cast<unsigned char>(picture[i]);
  }
  write_image(grab, file);
  std::smatch m;
  const std::string read = image_text(file);
  if (!std::regex_search(read, m, std::regex("([0-9][0-9]):([0-9][0-9])"))) return std::nullopt;
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

// A second the bar turned to, and the change that first showed it.
struct Turn {
  int seconds;
  Change change;
};

// The time's turn-overs among the bar's changes, by what each changed
// picture reads (kept for a person in VEXLO_RECORDING_SHOTS): the status, the dot or a button painted late on a busy
// machine is no turn, and a turn painted in the same picture as one of
// them still is. A second the bar skipped turned with the next one shown.
std::vector<Turn> turns_of(const std::vector<Change>& changes, const PlacedWindow& bar, std::string& told) {
  std::vector<Turn> turns;
  int shown = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const fs::path file = fs::path(std::getenv("VEXLO_TEST_TMP")) / ("bar-change-" + std::to_string(i) + ".png");
    const std::optional<int> read = shown_seconds(changes[i].picture, bar, file);
    if (const char* shots = std::getenv("VEXLO_RECORDING_SHOTS")) run("cp " + file.string() + " " + shots);
    if (!read) {
      told += "change at " + std::to_string(static_cast<int>(changes[i].at)) + " ms reads no time (" + file.string() + ")\n";
      continue;
    }
    for (int n = shown + 1; n <= *read; ++n) turns.push_back({n, changes[i]});
    shown = std::max(shown, *read);
  }
  return turns;
}

// The recorder's clock zero, from the program's diagnostics, on this
// machine's monotonic clock (the one steady_clock reads), as ms since
// `origin`.
std::optional<double> media_clock_zero(Clock::time_point origin) {
  std::optional<double> zero;
  wait_for([&] {
    const std::string lines = logged_lines({"\"media-clock-started\""});
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      auto record = json::parse(line, nullptr, false);
      if (record.is_discarded() || !record["data"]["monotonicNs"].is_number_integer()) continue;
      const Clock::time_point at{std::chrono::nanoseconds(record["data"]["monotonicNs"].get<std::int64_t>())};
      // The program's runs of the earlier conditions logged theirs too:
      // this recording's is the newest.
      const double ms = std::chrono::duration<double, std::milli>(at - origin).count();
      zero = zero ? std::max(*zero, ms) : ms;
    }
    return zero.has_value();
  }, 10s);
  return zero;
}

// Where the recorder's clock stopped: the newest such record in the
// program's diagnostics, its instant on the monotonic clock and the time
// recorded by then.
struct ClockStop {
  Clock::time_point at;
  std::int64_t media_ms = 0;
};
std::optional<ClockStop> media_clock_stop() {
  std::optional<ClockStop> stop;
  wait_for([&] {
    std::istringstream in(logged_lines({"\"media-clock-stopped\""}));
    for (std::string line; std::getline(in, line);) {
      auto record = json::parse(line, nullptr, false);
      if (record.is_discarded() || !record["data"]["monotonicNs"].is_number_integer() ||
          !record["data"]["mediaMs"].is_number_integer())
        continue;
      const Clock::time_point at{std::chrono::nanoseconds(record["data"]["monotonicNs"].get<std::int64_t>())};
      if (!stop || at > stop->at) stop = ClockStop{at, record["data"]["mediaMs"].get<std::int64_t>()};
    }
    return stop.has_value();
  }, 10s);
  return stop;
}

// How long the machine's tasks waited for a processor, for memory
// (reclaiming, compacting, reading back pages it dropped) and for the disk,
// in ms, from the kernel's pressure counts: a late turn beside long waits
// there is the machine holding every process up, not the bar's clock.
std::map<std::string, long long> machine_waits() {
  std::map<std::string, long long> waits;
  for (const char* kind : {"cpu", "memory", "io"}) {
    std::ifstream in(std::string("/proc/pressure/") + kind);
    std::string some, total;
    if (in >> some >> some >> some >> some >> total && total.starts_with("total="))
      waits[kind] = std::stoll(total.substr(6)) / 1000;
  }
  return waits;
}

std::string machine_waits_since(const std::map<std::string, long long>& before) {
  std::string told = "some task of the machine waited meanwhile (ms):";
  for (const auto& [kind, ms] : machine_waits())
    told += " " + kind + " " + std::to_string(ms - (before.contains(kind) ? before.at(kind) : 0));
  return told + "\n";
}

struct Condition {
  const char* name;
  bool system_sound;  // recorded from a null sink of a private sound server
  bool presentation;  // from the launcher, in place of a quick recording
};

// "Presentation recording" in the settings window's start card, from the
// window's top-left corner.
constexpr int kPresentationX = 467, kPresentationY = 207;

// A presentation as a user starts one: a second start of the program opens
// its settings window, whose start card opens the launcher; the launcher's
// "Start recording", the eighth stop of its keys, the area selection. The
// pages may still be loading at first, so the card is pressed again.
bool start_presentation_recording(Display* d) {
  run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo");
  if (!wait_for([&] { return window(d, "main").viewable; }, 30s)) return false;
  const bool launcher = wait_for(
      [&] {
        const PlacedWindow main = window(d, "main");
        run("xdotool mousemove " + std::to_string(main.x + kPresentationX) + " " +
            std::to_string(main.y + kPresentationY) + " click 1");
        return wait_for([&] { return window(d, "recording-controls").viewable; }, 3s);
      },
      40s);
  if (!launcher) return false;
  std::this_thread::sleep_for(1s);
  run("xdotool key --delay 150 Tab Tab Tab Tab Tab Tab Tab Return");
  if (!wait_for([&] { return window(d, "overlay-0").viewable; }, 15s)) return false;
  return take_area(d);
}

class RecordingTimerProgram : public ::testing::TestWithParam<Condition> {};

// The computer's sound on: the output is a null sink, whose monitor the
// recorder records.
void record_system_sound() {
  static recording::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ok()) << "pulseaudio is part of the test set-up";
  ASSERT_TRUE(recording::PulseDaemon::pactl("load-module module-null-sink sink_name=speakers"));
  ASSERT_TRUE(recording::PulseDaemon::pactl("set-default-sink speakers"));
  nlohmann::json settings = nlohmann::json::parse(devtool("get_settings", "{}"));
  settings["video"]["captureSystemAudio"] = true;
  ASSERT_FALSE(devtool("save_settings", nlohmann::json{{"settings", settings}}.dump()).empty());
}

TEST_P(RecordingTimerProgram, TheBarTurnsEachSecondOverWhenTheRecorderReachesIt) {
  ASSERT_FALSE(run("command -v xdotool").empty()) << "xdotool is part of the test set-up";
  const DisplayHold display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  std::optional<WindowManager> wm;
  if (GetParam().presentation) {
    wm.emplace();
    ASSERT_TRUE(wm->wait_running(d)) << "openbox did not start";
  }
  prepare_settings();
  if (GetParam().system_sound) {
    ASSERT_NO_FATAL_FAILURE(record_system_sound());
  }

  std::unique_ptr<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_program(d, program));
  // A presentation's bar is the launcher's window, placed only once the
  // countdown is over: its start is seen here, while waiting for that, on
  // the sampling loop's own beat, since on a slow build placing the bar
  // takes a quarter second or more after the frame appears.
  std::optional<Clock::time_point> started;
  if (GetParam().presentation) {
    ASSERT_TRUE(start_presentation_recording(d)) << "no presentation started";
    // The frame shows the area already before the countdown's window
    // maps: the start is the countdown's end.
    const auto limit = Clock::now() + 20s;
    bool counted = false;
    while (Clock::now() < limit && !started) {
      const bool counting = window(d, "recording-countdown").viewable;
      counted = counted || counting;
      if (counted && !counting && window(d, "recording-frame").viewable) started = Clock::now();
      else std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(started) << "the presentation's countdown never ended";
  } else {
    ASSERT_TRUE(start_area_recording(d)) << "no countdown";
  }
  ASSERT_TRUE(wait_for([&] { return window(d, "recording-controls").viewable; }, 20s));
  const PlacedWindow bar = window(d, "recording-controls");

  // Sampled for eight seconds of recording: the bar's pixels, each change
  // at the time its first picture was taken, until eight and a half
  // seconds after the recorder's start as the screen shows it (the frame
  // on the area when it sends its first picture). On a loaded machine the
  // frame shows up to a second late, so the start the turns are measured
  // from is the recorder's own: its clock's zero, the first picture's tick,
  // as its diagnostics give it.
  const auto waits = machine_waits();
  const auto origin = started.value_or(Clock::now());
  double seen = started ? 0.0 : 1e18, countdown_gone = started ? 0.0 : 1e18;
  std::vector<Change> all_changes;
  std::vector<std::uint32_t> shown;
  double shown_since = 0;  // when the last picture was begun
  while (ms_since(origin) < 30'000) {
    const bool counting = window(d, "recording-countdown").viewable;
    if (countdown_gone > 1e17 && !counting) countdown_gone = ms_since(origin);
    if (seen > 1e17 && window(d, "recording-frame").viewable && !counting) seen = ms_since(origin);
    const double taking = ms_since(origin);
    std::vector<std::uint32_t> now = bar_pixels(d, bar);
    if (!shown.empty() && now != shown)
      all_changes.push_back({ms_since(origin), now, shown_since});
    shown = std::move(now);
    shown_since = taking;
    if (seen < 1e17 && ms_since(origin) - seen > 8'500) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_LT(seen, 1e17) << "the recording never started";
  const std::optional<double> program_zero = media_clock_zero(origin);
  ASSERT_TRUE(program_zero) << "the recorder's clock zero is not in its diagnostics";
  const double zero = *program_zero;
  // Each change from the recorder's start on is read for the time it shows;
  // the status and the dot change as the recording starts too.
  std::vector<Change> changes;
  for (Change& c : all_changes)
    if (c.at > zero) changes.push_back(std::move(c));
  std::string unread;
  const std::vector<Turn> turns = turns_of(changes, bar, unread);

  // Each turn-over falls on a whole second of the recorder's clock: the
  // n-th goes to n seconds, within a quarter of a second, as far as the
  // pictures around it can tell. The turns are read before the stop: the
  // recording goes on meanwhile, as the user's would.
  std::string told = "countdown gone " + std::to_string(static_cast<int>(countdown_gone - zero)) +
                     " ms from the recorder's start, its frame seen " + std::to_string(static_cast<int>(seen - zero)) +
                     " ms from it\n";
  const auto due = [&](std::size_t n) { return zero + 1000.0 * static_cast<double>(n + 1); };
  for (std::size_t n = 0; n < turns.size(); ++n)
    told += "turn " + std::to_string(n + 1) + " between " + std::to_string(static_cast<int>(turns[n].change.since - zero)) +
            " and " + std::to_string(static_cast<int>(turns[n].change.at - zero)) + " ms, lag " +
            std::to_string(static_cast<int>(turns[n].change.since - due(n))) + " to " +
            std::to_string(static_cast<int>(turns[n].change.at - due(n))) + " ms\n";
  told += std::to_string(changes.size()) + " changes of the bar in all\n" + unread + machine_waits_since(waits);
  std::cout << told;
  ASSERT_GE(turns.size(), 6u) << told;
  for (std::size_t n = 0; n < turns.size(); ++n) {
    EXPECT_LE(turns[n].change.since - due(n), 250.0) << "turn " << n + 1 << " late\n" << told;
    EXPECT_GE(turns[n].change.at - due(n), -250.0) << "turn " << n + 1 << " early\n" << told;
  }
  ASSERT_TRUE(stop_recording(d));
}

INSTANTIATE_TEST_SUITE_P(Conditions, RecordingTimerProgram,
                         ::testing::Values(Condition{"SoundOff", false, false},
                                           Condition{"SystemSoundFromANullSink", true, false},
                                           Condition{"Presentation", false, true}),
                         [](const ::testing::TestParamInfo<Condition>& info) { return std::string(info.param.name); });

// The bar's picture as the screen shows it, kept as `name` (for the OCR
// engine, and for a person in VEXLO_RECORDING_SHOTS).
fs::path keep_bar(const PlacedWindow& bar, const std::string& name) {
  const fs::path file = fs::path(std::getenv("VEXLO_TEST_TMP")) / name;
  run("import -window root -crop " + std::to_string(bar.width) + "x" + std::to_string(bar.height) + "+" +
      std::to_string(bar.x) + "+" + std::to_string(bar.y) + " +repage " + file.string());
  if (const char* shots = std::getenv("VEXLO_RECORDING_SHOTS")) run("cp " + file.string() + " " + shots);
  return file;
}

// Whether the bar's pixels stay as they are for `still` (its time stands).
bool bar_stands(Display* d, const PlacedWindow& bar, std::chrono::milliseconds still, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  std::vector<std::uint32_t> last = bar_pixels(d, bar);
  auto since = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    std::vector<std::uint32_t> now = bar_pixels(d, bar);
    if (now != last) {
      last = std::move(now);
      since = Clock::now();
    } else if (Clock::now() - since >= still) {
      return true;
    }
  }
  return false;
}

// Paused for three seconds and resumed, in English, Russian and Ukrainian
// (a start of the program each): the bar's time stands through the pause
// and its resume countdown, whose text is whole, and the file holds as much
// as the bar counted: its length is the recorder's own time at its stop,
// and the bar's time then, within a fifth of a second.
TEST(RecordingTimerPause, TheFileIsAsLongAsTheBarCountedAcrossAPause) {
  const DisplayHold display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  prepare_settings();
  for (const char* language : {"en", "ru", "uk"}) {
    SCOPED_TRACE(language);
    const fs::path videos = fs::path(std::getenv("VEXLO_TEST_TMP")) / (std::string("paused-") + language);
    fs::create_directories(videos);
    json settings = json::parse(devtool("get_settings", "{}"));
    settings["video"]["directory"] = videos.string();
    settings["interfaceLanguage"] = language;
    ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());
    std::unique_ptr<Program> program;
    ASSERT_NO_FATAL_FAILURE(start_program(d, program, std::string("vexlo-") + language + ".log"));
    ASSERT_TRUE(start_area_recording(d)) << "no countdown";
    ASSERT_TRUE(wait_for(
        [&] { return !window(d, "recording-countdown").viewable && window(d, "recording-controls").viewable; }, 20s));
    const PlacedWindow bar = window(d, "recording-controls");

    // Two seconds, the pause key, three seconds of pause in all, the key
    // again: the resume countdown of three seconds.
    std::this_thread::sleep_for(2s);
    run("xdotool key ctrl+alt+space");
    ASSERT_TRUE(bar_stands(d, bar, 1500ms, 20s)) << "the bar's time never stood after the pause key";
    std::this_thread::sleep_for(1500ms);
    run("xdotool key ctrl+alt+space");
    std::this_thread::sleep_for(1200ms);
    const fs::path shown = keep_bar(bar, std::string("resume-") + language + ".png");
    // The reading engine reads Latin letters only.
    if (std::string(language) == "en") {
      const std::string read = image_text(shown);
      EXPECT_NE(read.find("Resuming in 2"), std::string::npos) << read;
    }

    // Recording again: at a turn of the bar's seconds, half a second on,
    // the stop key. The bar's time at the recorder's stop, on the
    // recorder's own clock, is the seconds it turned to and the time from
    // the turn to the stop: the turn fell between the last picture that did
    // not show it and the first that did, however late the key reached
    // the program on a busy machine.
    std::this_thread::sleep_for(3500ms);
    const std::vector<std::uint32_t> before = bar_pixels(d, bar);
    auto since = Clock::now(), turned = since;
    const auto limit = since + 3s;
    bool turn_seen = false;
    while (!turn_seen && Clock::now() < limit) {
      const auto taking = Clock::now();
      turn_seen = bar_pixels(d, bar) != before;
      if (turn_seen) turned = Clock::now();
      else since = taking, std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(turn_seen) << "the bar's time stands";
    const fs::path at_turn = keep_bar(bar, std::string("turned-") + language + ".png");
    std::this_thread::sleep_for(500ms);
    run("xdotool key ctrl+alt+s");
    ASSERT_TRUE(wait_for([&] { return !window(d, "recording-frame").viewable; }, 30s));
    const std::optional<ClockStop> stop = media_clock_stop();
    ASSERT_TRUE(stop) << "the recorder's stop is not in its diagnostics";

    std::smatch m;
    const std::string read = image_text(at_turn);
    ASSERT_TRUE(std::regex_search(read, m, std::regex("([0-9][0-9]):([0-9][0-9])"))) << read;
    const double read_seconds = std::stoi(m[1]) * 60 + std::stoi(m[2]);
    const auto seconds_between = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double>(b - a).count();
    };
    const double bar_low = read_seconds + seconds_between(turned, stop->at),
                 bar_high = read_seconds + seconds_between(since, stop->at);
    const fs::path film = finished_film(videos);
    ASSERT_FALSE(film.empty()) << "no recording in " << videos;
    const double seconds = std::stod(run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + film.string()));
    std::cout << language << ": the bar read " << m[0] << ", at the recorder's stop " << bar_low << " to " << bar_high
              << " s; the recorder stopped at " << stop->media_ms / 1000.0 << " s; the file is " << seconds << " s long\n";
    // The file is as long as the recorder's clock ran, to a frame (30 a second).
    EXPECT_NEAR(seconds, stop->media_ms / 1000.0, 0.05);
    EXPECT_GE(seconds, bar_low - 0.2);
    EXPECT_LE(seconds, bar_high + 0.2);
    program.reset();
  }
}

}  // namespace
}  // namespace vexlo::test
