// What a person waits for in the editor's window of the real program after
// each change they make, driven with xdotool and read from the screen: on a
// presentation the program records itself (presentation_recording.h:
// Ctrl+Alt+P over a 1600x900 area at 60 fps for 14 s, the pointer moving
// and clicking, so the package brings its card, cursor, clicks and
// automatic zooms) and on its dissolve, speed (1.5x and 0.5x halves), text
// and motion-template variants, each made again from the published
// package in a program of its own, 20 clicks on
// the ruler, 5 texts placed with the timeline's Text button at distinct
// times, and 10 undo/redo of the last one. For each, the time until the
// window's preview shows the new state (its picture differs from the one
// before; the page may show the light frame, marked, first) and the time
// until it shows the frame the export draws there (Y PSNR >= 38 dB against
// the export's own frame at the preview's size); p50 and p95 per variant,
// beside `ffmpeg -ss T -i <recording> -frames:v 1` at the same times.
// An unmarked older picture while waiting is counted. The first three
// clicks and the first undo and redo keep the last picture read in the
// shots folder, and the first new one beside it (".first.png") when it
// differs: the stand-in, with its mark. A ruler click never seen as the
// export's picture keeps its last reading and the export's frame
// (".never.png", ".never.export.png"). Each timing starts at the click or
// key press and ends at the reading that showed it; the export's frame a
// ruler click should end at is decoded beside the readings, which are
// judged against it once it is known. Then each variant plays from 0 for
// five seconds, and the frames due from the first second on that the page
// painted exact are counted. WINDOW_BENCH_VARIANTS (a list with
// commas) times only those variants; WINDOW_BENCH_BACK_TO_BACK clicks the
// ruler again as soon as the click before was judged shown, instead of once
// it is drawn exact; WINDOW_BENCH_DETAIL prints each timing,
// and each picture a placement showed, on a line of its own;
// WINDOW_BENCH_PLAY_ONLY leaves out the clicks, placements and undo (the
// document then plays without the texts placed). The editors play their
// sound into a sound server of the run's own (window_play.h).
//
//   VEXLO_BUILD_DIR=build tests/run_isolated.sh --xvfb build/nle_preview_window_state_bench [shots folder]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge_line_client.h"
#include "editor_program.h"
#include "figures.h"
#include "presentation_recording.h"
#include "window_play.h"


namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vexlo::bench::Clock;
using vexlo::bench::ms_since;
using vexlo::bench::percentile;
using vexlo::bench::run;
using namespace std::chrono_literals;
using Bridge = vexlo::test::BridgeLineClient;

// The preview's picture in the 1440×900 window, and the controls used.
constexpr int kX = 306, kY = 57, kW = 788, kH = 444;
constexpr int kRulerY = 614, kTextX = 457, kTextY = 580;
// The recording's length, and its sequence's frames a second (read from
// the package the recorder publishes).
constexpr int kRecordSeconds = 14, kRecordFps = 60;
int g_fps = kRecordFps;
// The texts placed, further apart than a text lasts (three seconds), so
// that undoing the last shows the picture from before it.
const long long kPlaceUs[] = {500'000, 3'600'000, 6'700'000, 9'800'000, 12'900'000};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

using Picture = std::vector<unsigned char>;  // RGB rows of the preview

Picture grab(Display* d, Window w) {
  XImage* image = XGetImage(d, w, kX, kY, kW, kH, AllPlanes, ZPixmap);
  if (!image) return {};
  Picture p(static_cast<std::size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const unsigned long v = XGetPixel(image, x, y);
      unsigned char* o = &p[(static_cast<std::size_t>(y) * kW + x) * 3];
      o[0] = (v >> 16) & 0xFF, o[1] = (v >> 8) & 0xFF, o[2] = v & 0xFF;
    }
  XDestroyImage(image);
  return p;
}

// The drawing mark stands in the picture's top left corner: a picture that
// differs from the one before only there is the older picture marked, not
// the new state, so "shown" compares below that band.
constexpr int kMarkBand = 48;

double psnr_y(const Picture& a, const Picture& b, int from_row = 0) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = std::size_t(from_row) * kW * 3; i < a.size(); i += 3) {
    const double ya = 0.299 * a[i] + 0.587 * a[i + 1] + 0.114 * a[i + 2];
    const double yb = 0.299 * b[i] + 0.587 * b[i + 1] + 0.114 * b[i + 2];
    sum += (ya - yb) * (ya - yb);
  }
  const double mse = sum / double(a.size() / 3 - std::size_t(from_row) * kW);
  return mse < 1e-10 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void keep(const Picture& p, const fs::path& png) {
  const fs::path ppm = fs::path(png).replace_extension(".ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kW << " " << kH << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
  run("ffmpeg -v error -y -i '" + ppm.string() + "' '" + png.string() + "' && rm -f '" + ppm.string() + "'");
}

// The export's frame at `us` (the frame that time is in), as RGB at the
// preview's size: counted from the start, as a seek may land a frame off.
Picture export_frame(const fs::path& file, long long us) {
  const long long frame = (us + 1) * g_fps / 1'000'000;
  const std::string bytes = run("ffmpeg -v error -i '" + file.string() + "' -vf 'select=eq(n\\," + std::to_string(frame) +
                                ")' -frames:v 1 -s " + std::to_string(kW) + "x" + std::to_string(kH) +
                                " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  return Picture(bytes.begin(), bytes.end());
}

struct Program {
  pid_t pid = -1;
  ~Program() {
    if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
  }
};

bool start_program(const std::string& build, const fs::path& package, Program& program, Bridge& bridge) {
  program.pid = vexlo::bench::spawn_editor(build, package);
  if (program.pid < 0) return false;
  const fs::path session_file = fs::path(env("XDG_DATA_HOME")) / "vexlo" / "agent-bridge" / "session.json";
  json session;
  for (int i = 0; i < 600 && !session.is_object(); ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream in(session_file);
    if (in) session = json::parse(in, nullptr, false);
  }
  if (!session.is_object() || !bridge.connect_to(session["port"], session["token"])) return false;
  for (int i = 0; i < 900; ++i) {
    if (bridge.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true &&
        bridge.ask("editor.state", json::object())["result"]["ready"] == true)
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

json ask(Bridge& bridge, const std::string& method, json params = json::object(), long timeout_ms = 60000) {
  if (method.rfind("editor.", 0) == 0 || method.rfind("motion.", 0) == 0)
    params["expectedRevision"] = bridge.ask("editor.state", json::object())["result"]["revision"];
  return bridge.ask(method, params, timeout_ms);
}

// The export at the preview's size, followed to its end.
bool export_to(Bridge& bridge, const fs::path& out) {
  const json started = ask(bridge, "export.start", {{"outputPath", out.string()}, {"overwrite", true}, {"resolution", kH}, {"width", kW}});
  if (started["ok"] != true) return std::fprintf(stderr, "export refused: %s\n", started.dump().c_str()), false;
  for (int i = 0; i < 6000; ++i) {
    const json phase = bridge.ask("jobs.get", {{"jobId", started["result"]["jobId"]}})["result"]["phase"];
    if (phase == "completed") return true;
    if (phase == "failed" || phase == "cancelled") return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string clip_at_zero(Bridge& bridge) {
  // Kept whole: the loop reads into it.
  const json timeline = bridge.ask("editor.readTimeline", {{"limit", 200}});
  for (const json& c : timeline["result"]["clips"])
    if (c.value("timelineStartUs", -1LL) == 0 && c.value("track", "").rfind("video", 0) == 0) return c.value("id", "");
  return "";
}

// Each variant's edits, made through the agent before the timings.
bool edit_variant(Bridge& bridge, const std::string& name) {
  // The import's clip comes once the page has placed it.
  std::string clip;
  for (int i = 0; i < 600 && (clip = clip_at_zero(bridge)).empty(); ++i) std::this_thread::sleep_for(100ms);
  if (clip.empty())
    std::fprintf(stderr, "no clip at 0: %s\n", bridge.ask("editor.readTimeline", {{"limit", 200}}).dump().substr(0, 1500).c_str());
  const auto taken = [](const json& reply) {
    if (reply["ok"] != true) std::fprintf(stderr, "refused: %s\n", reply.dump().c_str());
    return reply["ok"] == true;
  };
  const auto commands = [&](json list) { return taken(ask(bridge, "editor.applyCommands", {{"commands", std::move(list)}})); };
  const auto split = [&](long long at) { return taken(ask(bridge, "editor.splitAt", {{"atUs", at}, {"clipIds", {clip}}})); };
  if (name == "presentation") return true;
  if (name == "dissolve")
    return split(6'000'000) &&
           commands({{{"type", "setTransition"}, {"clipId", clip}, {"kind", "cross-dissolve"}, {"durationUs", 400'000}}});
  if (name == "speed") {
    if (!split(7'000'000)) return false;
    std::string second;
    const json timeline = bridge.ask("editor.readTimeline", {{"limit", 200}});
    for (const json& c : timeline["result"]["clips"])
      if (c.value("timelineStartUs", -1LL) == 7'000'000 && c.value("track", "").rfind("video", 0) == 0) second = c.value("id", "");
    return commands({{{"type", "retime"}, {"clipId", second}, {"speed", 0.5}}, {{"type", "retime"}, {"clipId", clip}, {"speed", 1.5}}});
  }
  if (name == "text") return commands({{{"type", "addText"}, {"atUs", 2'000'000}, {"text", "Quarterly results"}}});
  const json made = ask(bridge, "motion.create", {{"templateId", "title-card"}, {"durationUs", 4'000'000}}, 900000);
  if (made["ok"] != true) return std::fprintf(stderr, "motion refused: %s\n", made.dump().c_str()), false;
  return ask(bridge, "motion.place", {{"assetId", made["result"]["assetId"]}, {"atUs", 3'000'000}})["ok"] == true;
}

struct Timing {
  double shown = -1, exact = -1;  // ms; -1 never within the wait
  int unmarked_old = 0;           // readings of the older picture with no mark over it
  // The picture before was the export's picture already (a still screen):
  // judged at its first reading, whatever the program still draws.
  bool on_before = false;
};

// The page says at once whether its mark is up; the screen shows what it
// drew a display frame or two later. An older picture read while the page
// says no mark is up counts once it stayed on screen kPresentMs after the
// page first said so: the new state's frame drawn and not yet on screen is
// not an older picture left unmarked.
constexpr double kPresentMs = 40;

class UnmarkedReadings {
 public:
  // A reading at `ms` after the change; `older` when it showed the picture
  // before. Whether it counts as the older picture unmarked.
  bool counts(Bridge& bridge, bool older, double ms) {
    if (!older || ms <= 50 || !bridge.ask("playback.state", json::object())["result"]["mark"].is_null()) {
      since_ = -1;
      return false;
    }
    if (since_ < 0) since_ = ms;
    return ms - since_ >= kPresentMs;
  }

 private:
  double since_ = -1;  // when the page first said no mark was up; -1 while it has not
};

// The export's picture a change should end at: known before it (an undo's),
// or only once it landed (a ruler click's time), null until then.
using Wanted = std::function<const Picture*()>;

// After `act`, the preview's readings until it shows the export's picture
// `want`: when it first differed from `before`, and when it matched. Each
// different picture is kept with its time until the one wanted is known,
// so the time it takes to learn it (the export's frame decoded) is no time
// of the window's.
Timing follow(Display* d, Window w, Bridge& bridge, const Picture& before, const Wanted& want, const std::function<void()>& act,
              const std::string& shot, const std::string& never_shot = "") {
  Timing t;
  const auto t0 = Clock::now();
  act();
  Picture now, first_new;
  std::vector<std::pair<double, Picture>> unjudged;
  // When the older picture was read with no mark over it: counted once the
  // wanted picture is known, up to when it came (the picture of a time with
  // nothing new on it, a black gap, is the older one and the new state both).
  std::vector<double> unmarked;
  UnmarkedReadings readings;
  while (ms_since(t0) < 15000) {
    now = grab(d, w);
    const double ms = ms_since(t0);
    const bool same = psnr_y(now, before, kMarkBand) > 50;
    if (!same && t.shown < 0) {
      t.shown = ms;
      first_new = now;
    }
    if (unjudged.empty() || psnr_y(now, unjudged.back().second) <= 50) unjudged.emplace_back(ms, now);
    if (const Picture* wanted = want()) {
      for (const auto& [when, picture] : unjudged)
        if (psnr_y(picture, *wanted) >= 38) {
          t.exact = when;
          break;
        }
      if (t.exact >= 0) {
        if (t.shown < 0 || t.shown > t.exact) t.shown = t.exact;
        t.on_before = psnr_y(before, *wanted) >= 38;
        break;
      }
      unjudged.erase(unjudged.begin(), unjudged.end() - 1);
    }
    if (readings.counts(bridge, same, ms)) unmarked.push_back(ms);
  }
  for (double ms : unmarked)
    if (t.exact < 0 || ms < t.exact) ++t.unmarked_old;
  if (!shot.empty()) keep(now, shot);
  // A change never seen as the export's picture keeps both, to be looked at.
  if (t.exact < 0 && !never_shot.empty()) {
    keep(now, never_shot);
    if (const Picture* wanted = want(); wanted && !wanted->empty())
      keep(*wanted, fs::path(never_shot).replace_extension(".export.png"));
  }
  // The first new picture too, the stand-in with its mark where the exact
  // frame came later, kept once the timing is over.
  if (!shot.empty() && !first_new.empty() && psnr_y(first_new, now) < 50)
    keep(first_new, fs::path(shot).replace_extension(".first.png"));
  return t;
}

long long playhead(Bridge& bridge) { return bridge.ask("playback.state", json::object())["result"].value("playheadUs", 0LL); }

// Where a ruler click landed, read from the page once its playhead left the
// time before (or after a second, the click landing on that very time), and
// the export's frame there, decoded beside the window's readings.
class ClickedTime {
 public:
  ClickedTime(Bridge& bridge, const fs::path& file, long long before_us)
      : bridge_(bridge), file_(file), before_us_(before_us), t0_(Clock::now()) {}
  const Picture* operator()() {
    if (!at_) {
      const long long now = playhead(bridge_);
      if (now != before_us_ || ms_since(t0_) > 1000) {
        at_ = now;
        frame_ = std::async(std::launch::async, [file = file_, now] { return export_frame(file, now); });
      }
      return nullptr;
    }
    if (!ready_ && frame_.wait_for(0s) == std::future_status::ready) want_ = frame_.get(), ready_ = true;
    return ready_ ? &want_ : nullptr;
  }
  // The time it landed at; the time before while not read yet.
  long long at() const { return at_.value_or(before_us_); }

 private:
  Bridge& bridge_;
  fs::path file_;
  long long before_us_;
  Clock::time_point t0_;
  std::optional<long long> at_;
  std::future<Picture> frame_;
  Picture want_;
  bool ready_ = false;
};

void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }

// A click, with xdotool left to return at once after it: by default it
// sleeps 100 ms after the button's release, and the window's first reading,
// taken only once it returned, was never earlier than that however soon the
// window showed the new state.
const std::string kClick = " click --delay 0 1";

// A change whose exact picture is known only later: each different picture
// the preview showed in the six seconds after `act`, with its time.
// A change of the mark alone counts too: where the stand-in is the exact
// frame's picture, the mark going is the exact frame's coming.
struct Placement {
  long long at = 0;
  std::vector<std::pair<double, Picture>> changes;
  int unmarked_old = 0;
  Picture before;
  Clock::time_point started;
};

Placement watch(Display* d, Window w, Bridge& bridge, long long at, const std::function<void()>& act) {
  Placement p{at, {}, 0, grab(d, w), Clock::now()};
  const Picture& before = p.before;
  const auto t0 = p.started = Clock::now();
  act();
  Picture last = before;
  UnmarkedReadings readings;
  while (ms_since(t0) < 6000) {
    Picture now = grab(d, w);
    const double ms = ms_since(t0);
    if (psnr_y(now, last) <= 50) {
      last = now;
      p.changes.emplace_back(ms, std::move(now));
    }
    if (readings.counts(bridge, psnr_y(last, before, kMarkBand) > 50, ms)) ++p.unmarked_old;
  }
  return p;
}

struct Series {
  std::vector<double> shown, exact;
  int never = 0, unmarked = 0, on_before = 0;
  void add(const Timing& t) {
    if (t.exact < 0) ++never;
    if (t.on_before) ++on_before;
    shown.push_back(t.shown < 0 ? 15000 : t.shown);
    exact.push_back(t.exact < 0 ? 15000 : t.exact);
    unmarked += t.unmarked_old;
  }
};

void print(const std::string& variant, const std::string& what, const Series& s) {
  std::printf("%-13s %-11s new state p50 %6.0f p95 %6.0f ms | export's frame p50 %6.0f p95 %6.0f ms | never %d | older unmarked %d"
              " | on the picture before %d\n",
              variant.c_str(), what.c_str(), percentile(s.shown, 0.5), percentile(s.shown, 0.95), percentile(s.exact, 0.5),
              percentile(s.exact, 0.95), s.never, s.unmarked, s.on_before);
  std::fflush(stdout);
}

// With WINDOW_BENCH_DETAIL set, each timing on a line of its own, with the
// moment it started on the machine's steady clock (the program's own log
// lines can be laid beside it).
bool detailed() { return !env("WINDOW_BENCH_DETAIL").empty(); }

double steady_ms(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

void detail(const std::string& variant, const std::string& what, int i, long long at, Clock::time_point t0, const Timing& t) {
  if (!detailed()) return;
  std::printf("  %s %s %d at %lld us, from %.0f: new state %.0f ms, export's frame %.0f ms, older unmarked %d\n", variant.c_str(),
              what.c_str(), i, at, steady_ms(t0), t.shown, t.exact, t.unmarked_old);
  std::fflush(stdout);
}

// Each ruler click waits first until the page says the click before is
// drawn exact (its mark gone, three seconds at most) and the screen shows
// it, as a person looks at a frame before clicking on: two times of the
// recording's still screen may be pictures within 38 dB of each other, so a
// click can be judged exact at its first reading while the program still
// draws it, and a click at once after it then waited for the rest of that
// one's drawing, behind a stand-in no different from the picture before.
// WINDOW_BENCH_BACK_TO_BACK clicks at once all the same.
bool settled_clicks() { return env("WINDOW_BENCH_BACK_TO_BACK").empty(); }

void settle(Bridge& bridge) {
  const auto t0 = Clock::now();
  while (ms_since(t0) < 3000 && !bridge.ask("playback.state", json::object())["result"]["mark"].is_null())
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
}

// The timings of one variant; the times the ruler clicks landed at.
std::vector<long long> time_variant(Display* d, Window w, Bridge& bridge, const std::string& variant, const fs::path& work,
                                    const fs::path& shots) {
  std::vector<long long> times;
  const fs::path before_export = work / (variant + "-0.mp4"), after_export = work / (variant + "-5.mp4");
  if (!export_to(bridge, before_export)) return std::fprintf(stderr, "%s: no export\n", variant.c_str()), times;
  std::mt19937 random(146);
  std::uniform_int_distribution<int> pick_x(30, 1000);
  Series ruler, placed, history;
  for (int i = 0; i < 20; ++i) {
    const int x = pick_x(random);
    if (settled_clicks()) settle(bridge);
    const Picture before = grab(d, w);
    // Where the click lands is read once it did, while the picture is followed.
    ClickedTime clicked(bridge, before_export, playhead(bridge));
    const auto t0 = Clock::now();
    const Timing t = follow(
        d, w, bridge, before, std::ref(clicked),
        [&] { xdo("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(kRulerY) + kClick); },
        i < 3 ? (shots / (variant + "-ruler-" + std::to_string(i) + ".png")).string() : "",
        (shots / (variant + "-ruler-" + std::to_string(i) + ".never.png")).string());
    times.push_back(clicked.at());
    detail(variant, "ruler", i, clicked.at(), t0, t);
    ruler.add(t);
  }
  print(variant, "ruler", ruler);
  // The texts placed with the Text button at their times, the window read
  // until it settles; each one's frame is then the final export's (their
  // times do not overlap).
  std::vector<Placement> placements;
  for (long long at : kPlaceUs) {
    bridge.ask("playback.seek", {{"timeUs", at}});
    std::this_thread::sleep_for(1500ms);
    placements.push_back(watch(d, w, bridge, at, [&] {
      xdo("mousemove --window " + std::to_string(w) + " " + std::to_string(kTextX) + " " + std::to_string(kTextY) + kClick);
    }));
  }
  if (!export_to(bridge, after_export)) return times;
  for (std::size_t k = 0; k < placements.size(); ++k) {
    const Placement& p = placements[k];
    const Picture want = export_frame(after_export, p.at);
    Timing t;
    t.unmarked_old = p.unmarked_old;
    for (const auto& [ms, picture] : p.changes) {
      // The older picture with the mark laid over it is not the new state.
      if (t.shown < 0 && psnr_y(picture, p.before, kMarkBand) <= 50) t.shown = ms;
      if (psnr_y(picture, want) >= 38) {
        t.exact = ms;
        if (t.shown < 0) t.shown = ms;
        break;
      }
    }
    if (!p.changes.empty()) keep(p.changes.back().second, shots / (variant + "-placed-" + std::to_string(k) + ".png"));
    detail(variant, "placed", int(k), p.at, p.started, t);
    if (detailed())
      for (const auto& [ms, picture] : p.changes)
        std::printf("    change at %.0f ms: %.1f dB below the mark to the picture before, %.1f dB to the export's\n", ms,
                    psnr_y(picture, p.before, kMarkBand), psnr_y(picture, want));
    placed.add(t);
  }
  print(variant, "placed", placed);
  const long long last = kPlaceUs[4];
  bridge.ask("playback.seek", {{"timeUs", last}});
  std::this_thread::sleep_for(1500ms);
  const Picture with = export_frame(after_export, last), without = export_frame(before_export, last);
  for (int i = 0; i < 10; ++i) {
    const bool undo = i % 2 == 0;
    const Picture before = grab(d, w);
    const auto t0 = Clock::now();
    const Timing t = follow(d, w, bridge, before, [&] { return undo ? &without : &with; },
                            [&] { xdo(std::string("key --clearmodifiers ") + (undo ? "ctrl+z" : "ctrl+shift+z")); },
                            i < 2 ? (shots / (variant + (undo ? "-undo-" : "-redo-") + std::to_string(i) + ".png")).string() : "");
    detail(variant, undo ? "undo" : "redo", i, last, t0, t);
    history.add(t);
  }
  print(variant, "undo/redo", history);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = env("VEXLO_BUILD_DIR");
  const fs::path work = env("VEXLO_TEST_TMP").empty() ? fs::temp_directory_path() : fs::path(env("VEXLO_TEST_TMP"));
  const fs::path shots = argc > 1 ? fs::path(argv[1]) : work / "shots";
  fs::create_directories(shots);
  if (build.empty() || env("DISPLAY").empty()) return std::fprintf(stderr, "run under tests/run_isolated.sh --xvfb with VEXLO_BUILD_DIR set\n"), 2;
  // The window manager the display has for a person's desktop.
  Program wm;
  char openbox[] = "openbox", no_session[] = "--sm-disable";
  char* wm_argv[] = {openbox, no_session, nullptr};
  if (::posix_spawnp(&wm.pid, openbox, nullptr, nullptr, wm_argv, environ) != 0) return std::fprintf(stderr, "no openbox\n"), 2;
  std::this_thread::sleep_for(1s);
  // The presentation recorded by the program itself, once; each document
  // is its package edited.
  Display* screen = XOpenDisplay(nullptr);
  if (!screen) return std::fprintf(stderr, "no display\n"), 2;
  const std::optional<fs::path> recorded =
      vexlo::bench::record_presentation(screen, build, work, kRecordSeconds, kRecordFps);
  if (!recorded) return std::fprintf(stderr, "no presentation was recorded\n"), 1;
  const fs::path recording = vexlo::bench::package_video(*recorded);
  const vexlo::bench::SoundServer sound;
  std::printf("sound server: %s\n", sound.said());
  const vexlo::bench::PublishedPackage published(*recorded);
  {
    const json doc = json::parse(std::ifstream(*recorded / "project.json"), nullptr, false);
    const json& s = doc["sequences"][doc.value("activeSequenceId", "")];
    g_fps = int(std::lround(s["frameRate"].value("numerator", 60.0) / s["frameRate"].value("denominator", 1.0)));
    std::printf("the presentation recorded by the program: %s (%s), sequence %dx%d at %d frames a second\n",
                recording.filename().c_str(),
                run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate,nb_frames:format=duration "
                    "-of csv=p=0 '" + recording.string() + "' | tr '\\n' ' '").c_str(),
                s.value("width", 0), s.value("height", 0), g_fps);
  }
  std::vector<double> ffmpeg;
  std::vector<std::string> variants{"presentation", "dissolve", "speed", "text", "motion"};
  if (!env("WINDOW_BENCH_VARIANTS").empty()) {
    variants.clear();
    std::stringstream list(env("WINDOW_BENCH_VARIANTS"));
    for (std::string v; std::getline(list, v, ',');) variants.push_back(v);
  }
  for (const std::string& variant : variants) {
    const fs::path& package = published.root();
    if (!published.restore()) return std::fprintf(stderr, "%s: the package was not put back\n", variant.c_str()), 1;
    Program program;
    Bridge bridge;
    if (!start_program(build, package, program, bridge)) return std::fprintf(stderr, "%s: the editor did not start\n", variant.c_str()), 1;
    if (!edit_variant(bridge, variant)) return std::fprintf(stderr, "%s: its edits were refused\n", variant.c_str()), 1;
    std::this_thread::sleep_for(3s);
    Display* d = XOpenDisplay(nullptr);
    const Window w = static_cast<Window>(std::strtoul(run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
    if (!d || !w) return std::fprintf(stderr, "no editor window\n"), 1;
    xdo("windowsize " + std::to_string(w) + " 1440 900");
    std::this_thread::sleep_for(2s);
    std::vector<double> own;
    const std::vector<long long> clicked =
        env("WINDOW_BENCH_PLAY_ONLY").empty() ? time_variant(d, w, bridge, variant, work, shots) : std::vector<long long>{};
    for (long long at : clicked) {
      const auto t0 = Clock::now();
      run("ffmpeg -v error -ss " + std::to_string(at / 1e6) + " -i '" + recording.string() + "' -frames:v 1 -f null - 2>&1");
      own.push_back(ms_since(t0));
      ffmpeg.push_back(own.back());
    }
    if (!own.empty()) vexlo::bench::report((variant + ": ffmpeg -ss T at its ruler times").c_str(), own);
    vexlo::bench::play_from_start(bridge, variant, !env("WINDOW_BENCH_PLAY_ONLY").empty());
    XCloseDisplay(d);
  }
  vexlo::bench::report("ffmpeg -ss T -i <recording> -frames:v 1", ffmpeg);
  XCloseDisplay(screen);
  std::printf("goal: new state p95 <= 200 ms, export's frame p95 <= 1000 ms, no older picture unmarked\n");
  return 0;
}
