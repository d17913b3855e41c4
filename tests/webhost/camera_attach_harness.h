// The pieces of the camera attach test's harness: the test camera (ffmpeg's
// test picture as MJPEG through a pipe), openbox on the test's display, the
// record of what the pages told, and the settings window's report and clicks
// through X as a person would make them.
#pragma once

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/recording_session/recording_cameras.h"
#include "webkit_page_title.h"
#include "webkit_test_host.h"

extern char** environ;
// From gdk/gdkx.h, whose Xlib macros would clash with the program's names.
extern "C" const char* gdk_x11_screen_get_window_manager_name(GdkScreen* screen);

namespace vexlo::webhost::testing {

namespace rs = recording_session;

inline const platform::CameraFormat k720p30{1280, 720, 30};


// When the program started and stopped the camera's recording, as the
// camera itself was asked: the stream's own clock runs between the two.
struct CameraRun {
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> started, stopped;
};

// The test camera, telling `run` of each start and stop of its recording.
class TimedCamera : public platform::CameraSession {
 public:
  TimedCamera(std::unique_ptr<platform::CameraSession> camera, std::shared_ptr<CameraRun> run)
      : camera_(std::move(camera)), run_(std::move(run)) {}
  Status start_recording(std::uint32_t bitrate_kbps, Sink sink) override {
    {
      std::lock_guard l(run_->lock);
      run_->started = std::chrono::steady_clock::now();
      run_->stopped.reset();
    }
    return camera_->start_recording(bitrate_kbps, std::move(sink));
  }
  Result<platform::CameraRecordingStats> stop_recording() override {
    auto stats = camera_->stop_recording();
    std::lock_guard l(run_->lock);
    run_->stopped = std::chrono::steady_clock::now();
    return stats;
  }
  Status set_recording_paused(bool paused) override { return camera_->set_recording_paused(paused); }
  std::optional<platform::CameraPicture> picture(std::uint32_t max_width) override {
    return camera_->picture(max_width);
  }
  std::optional<Error> failure() override { return camera_->failure(); }
  platform::CameraFormat format() const override { return camera_->format(); }

 private:
  std::unique_ptr<platform::CameraSession> camera_;
  std::shared_ptr<CameraRun> run_;
};

// `run`, when given, hears of the camera's recordings.
inline std::shared_ptr<rs::RecordingCameras> test_cameras(std::shared_ptr<CameraRun> run = nullptr) {
  return std::make_shared<rs::RecordingCameras>(
      [] { return std::vector<platform::CameraDeviceInfo>{{"test", "Test camera", {k720p30}}}; },
      [run](const std::string&, const rs::CameraMode&) -> Result<std::unique_ptr<platform::CameraSession>> {
        auto camera = platform::open_mjpeg_pipe_camera(
            "/usr/bin/ffmpeg",
            {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f",
             "mjpeg", "-q:v", "4", "-"},
            k720p30);
        if (!camera.ok() || !run) return camera;
        return std::unique_ptr<platform::CameraSession>(std::make_unique<TimedCamera>(std::move(*camera), run));
      });
}

// The control bar's launcher opened for a presentation with the test camera
// and no microphone, as the settings window opens it.
inline void open_launcher_with_test_camera(commands::App& app) {
  app.emit_to("recording-controls", "presentation-recording-launcher",
              json::Value{{"microphone", false}, {"countdownSeconds", 3}, {"cameraDeviceId", "test"}});
}

// openbox on the test's display, ended by its own pid.
class Openbox {
 public:
  Openbox() {
    char program[] = "openbox";
    char flag[] = "--sm-disable";
    char* argv[] = {program, flag, nullptr};
    ok_ = ::posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) == 0;
  }
  ~Openbox() {
    if (!ok_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const {
    return ok_ && std::string(gdk_x11_screen_get_window_manager_name(gdk_screen_get_default())) == "Openbox";
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

struct Recording {
  std::mutex mutex;
  bool ready = false, settings_read = false;
  std::uint64_t generation = 0, preview_session = 0;
  std::vector<std::string> events;
  bool saw(const std::string& prefix) {
    for (const auto& e : events)
      if (e.starts_with(prefix)) return true;
    return false;
  }
};

// The settings window's report: the title its page was given by
// `kCameraText`, found among the test's web views by its prefix.
inline std::string settings_report() {
  static constexpr std::string_view kPrefix = "camera-report ";
  std::string report;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(child));
    if (t && std::string_view(t).starts_with(kPrefix)) report = t + kPrefix.size();
  }
  g_list_free(toplevels);
  return report;
}

inline const char* kCameraText =
    "document.title = 'camera-report ' + JSON.stringify({"
    " camera: document.querySelector('#camera-attachment')?.textContent ?? '',"
    " open: document.querySelector('#camera-attachment-open')?.hidden === false,"
    " kept: document.querySelectorAll('#camera-recordings [id^=\"interrupted-export-\"]').length,"
    " keptTitle: document.querySelector('#camera-recordings-title')?.textContent ?? '',"
    " interrupted: document.querySelector('#interrupted') !== null,"
    " at: (r => [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)])"
    "(document.querySelector('#camera-attachment-open').getBoundingClientRect())});";

// The centre of `selector` in the settings window, brought into view,
// with the values a list there offers and where the page last saw the pointer
// (the window manager's frame can make the window's own coordinates miss).
inline std::string place_script(const std::string& selector) {
  return "window.__vxPointer ?\?= (addEventListener('mousemove', m => window.__vxPointer = [m.clientX, m.clientY]), null);"
         "document.title = 'camera-report ' + JSON.stringify((e => e ? (e.scrollIntoView({block: 'center'}),"
         " {at: (r => [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)])(e.getBoundingClientRect()),"
         " options: [...(e.options ?? [])].map(o => o.value), pointer: window.__vxPointer}) : {})(document.querySelector('" +
         selector + "')));";
}

// Moves the pointer over the settings window's content at (x, y), and with
// `click` presses its button there, as a person would.
inline void point_settings_at(int x, int y, bool click) {
  (void)std::system(("xdotool search --name '^Vexlo$' mousemove --window %1 " + std::to_string(x) + " " +
                     std::to_string(y) + (click ? " sleep 0.3 click 1" : "")).c_str());
}

inline void click_settings_at(int x, int y) { point_settings_at(x, y, true); }

}  // namespace vexlo::webhost::testing
