// What the user waits for when pressing the capture shortcut: the frozen
// screen (grab), the overlay's frame, a whole capture start, and a full
// screen grabbed and saved as PNG, side by side with ImageMagick's
// `import -window root` and `scrot` doing the same job.
//
// Runs on $DISPLAY, or starts its own Xvfb (1920×1080) when none is set:
//   capture_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <xcb/xcb.h>

#include "vexlo/app/program_states.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/capture/screenshot_files.h"
#include "vexlo/platform/screen_capture.h"
#include "vexlo/settings/settings_service.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo;

// The static is filled on the first call, which also creates the folder; later calls return the
// same path. The process id in the name keeps two runs at once apart.
fs::path scratch() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vexlo-capture-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A desktop-like picture: flat panels, gradients and some text-like noise,
// so PNG compression sees what it sees on a real screen.
void paint_desktop() {
  // A null display name makes xcb read $DISPLAY, so main has to set that variable before painting.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // The picture goes out in strips of 32 rows. At 1920 pixels wide a strip is 1920 × 32 × 4 =
  // 245,760 bytes, below the 262,140 bytes that a core X request can hold.
  const int w = s->width_in_pixels, h = s->height_in_pixels, rows = 32;
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, s->root, 0, nullptr);
  std::vector<std::uint32_t> buf(static_cast<std::size_t>(w) * rows);
  std::uint32_t seed = 12345;
  for (int top = 0; top < h; top += rows) {
    // The last strip may be shorter: 1080 rows make 33 full strips (1056 rows) and one of 24.
    const int n = std::min(rows, h - top);
    for (int y = 0; y < n; ++y) {
      const int yy = top + y;
      for (int x = 0; x < w; ++x) {
        std::uint32_t px;
        // Below the title bar and right of the panel, one band of 24 rows in every 72 is "text",
        // the first at rows 72 to 95. Within a band, 7 columns in every 63 stay out of it, like
        // gaps between words.
        if (yy < 40) px = 0x2B2D31;                                   // title bar
        else if (x < 280) px = 0xF3F4F6;                              // side panel
        else if ((yy / 24) % 3 == 0 && (x / 7) % 9 != 0) {            // "text" lines
          // The fixed seed gives the same noise on each run, so PNG sizes stay comparable. Bit 16
          // decides the colour because the lowest bits of such a generator repeat after very few
          // steps.
          seed = seed * 1103515245u + 12345u;
          px = (seed >> 16) & 1 ? 0x1F2328 : 0xFFFFFF;
        } else px = 0xFFFFFF - ((x * 40 / w) << 16) - ((yy * 30 / h) << 8);  // gradient
        buf[static_cast<std::size_t>(y) * w + x] = px;
      }
    }
    // The length counts n rows, not the whole buffer, so rows left over from the strip before are
    // not sent with a short last one.
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n), 0,
                  static_cast<std::int16_t>(top), 0, s->root_depth, static_cast<std::uint32_t>(std::size_t(w) * n * 4),
                  reinterpret_cast<const std::uint8_t*>(buf.data()));
  }
  // Asking for a reply flushes the queued requests and waits until the server has handled them.
  // Without this round trip the disconnect could drop strips still in the buffer. The reply is
  // malloc'd, hence the free.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// One capture object serves all benchmarks. It is opened on first use, and without it nothing here
// can be measured, so a failure ends the program.
platform::ScreenCapture& screen() {
  static auto opened = platform::open_screen_capture();
  if (!opened) std::abort();
  return **opened;
}

// Takes the first monitor of the list. The benchmarks call this before their loops, so opening the
// capture and listing monitors stay out of the grab times.
platform::CaptureMonitor primary() {
  auto monitors = screen().monitors();
  return monitors->front();
}

void BM_GrabMonitor(benchmark::State& state) {
  const auto m = primary();
  for (auto _ : state) {
    auto img = screen().grab(m);
    benchmark::DoNotOptimize(img->data.get());
  }
  // The cast comes first so the product is computed in double: 1920 × 1080 gives 2,073,600.
  state.counters["pixels"] = double(m.width) * m.height;
}
BENCHMARK(BM_GrabMonitor)->Unit(benchmark::kMillisecond);

void BM_GrabAndSavePng(benchmark::State& state) {
  const auto m = primary();
  int n = 0;
  for (auto _ : state) {
    auto img = screen().grab(m);
    auto png = capture::encode_png(img->data.get(), img->width, img->height);
    // The counter gives each round of one call its own name (shot-0, shot-1 and so on). Nothing is
    // deleted between rounds, so disk use grows with the iteration count until main clears the
    // folder.
    auto saved = capture::save_screenshot_file(scratch() / "vexlo", "shot-" + std::to_string(n++), "png", *png,
                                               Language::English);
    if (!saved) state.SkipWithError(saved.error().message.c_str());
  }
}
BENCHMARK(BM_GrabAndSavePng)->Unit(benchmark::kMillisecond);

// The probe runs first so that a missing tool is reported as skipped instead of timed as a very
// quick failure. The measured time includes starting the shell and the tool, as std::system does
// both each round.
void run_tool(benchmark::State& state, const std::string& probe, const std::string& command) {
  if (std::system((probe + " >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError("not installed");
    // With the state already marked as skipped, this loop runs no rounds.
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("failed");
}

void BM_ImageMagickImportRoot(benchmark::State& state) {
  run_tool(state, "command -v import", "import -window root " + (scratch() / "import.png").string() + " 2>/dev/null");
}
BENCHMARK(BM_ImageMagickImportRoot)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Scrot(benchmark::State& state) {
  // With -o each round overwrites the same file.
  run_tool(state, "command -v scrot", "scrot -o " + (scratch() / "scrot.png").string() + " 2>/dev/null");
}
BENCHMARK(BM_Scrot)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- a whole capture start, as the shortcut runs it --------------------------

class NullHost final : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {}; }
  platform::InlineMainLoop loop_;
};

// Windows as labels: what a capture start builds and asks after.
class LabelDesktop final : public capture::CaptureDesktop {
 public:
  Result<bool> window_exists(const std::string& l) override { return windows_.count(l) > 0; }
  Result<bool> window_visible(const std::string&) override { return false; }
  std::vector<std::string> window_labels() override { return {windows_.begin(), windows_.end()}; }
  std::optional<capture::MonitorArea> window_monitor(const std::string&) override { return std::nullopt; }
  Status create_overlay_window(const capture::OverlayWindowSpec& s) override {
    // Labels are only ever added, since hiding a window does not erase it. The first capture start
    // therefore builds the overlays, and later ones find them in window_exists.
    windows_.insert(s.label);
    return {};
  }
  Status prepare_native_window(const std::string&) override { return {}; }
  Status move_resize_window(const std::string&, int, int, int, int) override { return {}; }
  Status eval_script(const std::string&, std::string) override { return {}; }
  Status hide_window(const std::string&) override { return {}; }
  Status show_window(const std::string&, bool) override { return {}; }
  Status flush_windows() override { return {}; }
  void show_main_window(const std::optional<std::string>&) override {}
  void show_notification(const std::string&, bool) override {}
  Status persist_quick_overlay_position() override { return {}; }
  void refresh_quick_overlay() override {}

 private:
  std::set<std::string> windows_;
};

// The program's records of states the capture commands are handed.
app::ProgramStates states;

commands::App& capture_app() {
  static NullHost host;
  // Runs once: the states are filled before any benchmark sees the app, and repeated calls share
  // them, including the desktop's window labels. The app is never deleted, so no destructor of it
  // runs at exit.
  static commands::App* app = [] {
    auto* a = new commands::App(host);
    states.settings = std::make_shared<settings::SettingsState>();
    states.capture = std::make_shared<capture::CaptureState>();
    states.capture_desktop = std::shared_ptr<capture::CaptureDesktop>(std::make_shared<LabelDesktop>());
    states.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
    states.overlay_update_gate = std::make_shared<capture::OverlayUpdateGate>();
    return a;
  }();
  return *app;
}

// From the trigger to the overlay page holding its frame: capture start
// (flush, monitor list, grab, window walk, records, overlay placement)
// and the frame reply the page fetches.
void BM_CaptureStartToOverlayFrame(benchmark::State& state) {
  commands::App& app = capture_app();
  for (auto _ : state) {
    if (!capture::begin_capture_overlays(app, states, states, states, capture::CaptureMode::Screenshot, false).ok())
      state.SkipWithError("capture start failed");
    auto frame = capture::get_overlay_frame(app, states, commands::Window{"overlay-0"});
    benchmark::DoNotOptimize(frame->data());
    // Cancelling is kept off the clock. It has to happen each round so that the next start does
    // not meet a capture still in progress.
    state.PauseTiming();
    capture::cancel_capture(app, states);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CaptureStartToOverlayFrame)->Unit(benchmark::kMillisecond);

pid_t start_xvfb() {
  // Gives a display from :90 to :189; process id 4321, for example, gives 90 + 21 = :111.
  const std::string display = ":" + std::to_string(90 + ::getpid() % 100);
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    // Reached only if Xvfb could not be started. _exit leaves without running the parent's exit
    // handlers or flushing its copied output buffers in the child.
    _exit(127);
  }
  // Set in the parent, for its own connections and for the tools it starts later, which inherit
  // it.
  setenv("DISPLAY", display.c_str(), 1);
  // Xvfb needs a moment before it accepts connections. Up to 100 tries with 50 ms between them
  // wait about five seconds.
  for (int i = 0; i < 100; ++i) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    // xcb_connect returns an object even when it fails, and that one must be released too.
    xcb_disconnect(c);
    if (ok) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t xvfb = 0;
  // Comes before anything that opens the display. An existing $DISPLAY is used as it is, and xvfb
  // then stays 0.
  if (!std::getenv("DISPLAY")) xvfb = start_xvfb();
  paint_desktop();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  // Only a real child is signalled. To kill, 0 would mean this program's own process group and -1,
  // a failed fork, every process it may signal.
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return 0;
}
