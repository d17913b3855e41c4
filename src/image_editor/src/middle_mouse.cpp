#include "vexlo/image_editor/middle_mouse.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/platform/pointer_probe.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::image_editor {
namespace {

// About 250 looks a second while the button is held: a drag follows the
// hand without a visible lag.
constexpr std::chrono::milliseconds kLookInterval{4};
// After a key or a button the looks go on at that pace this long before the
// watch sleeps again, for a press whose state the display has not yet
// reported as held at the first look.
constexpr std::chrono::milliseconds kLookTail{50};
// Between presses the watch sleeps until the display reports a key or a
// button, and looks at least this often anyway.
constexpr std::chrono::milliseconds kQuietLook{1000};

class WatchThread final : public MiddleMouseWatch {
 public:
  WatchThread(commands::App& app, std::unique_ptr<platform::PointerProbe> probe, std::uint64_t handle, double scale)
      : app_(app), probe_(std::move(probe)), handle_(handle), scale_(scale),
        thread_([this](std::stop_token stop) { run(stop); }) {}
  ~WatchThread() override {
    thread_.request_stop();
    wake_.notify_all();
    probe_->wake();
  }

 private:
  void run(std::stop_token stop) {
    platform::set_current_thread_name("vexlo-middle-mb");
    MiddleMouseTracker tracker;
    std::mutex sleep_mutex;
    auto busy_until = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
      if (!tracker.active() && probe_->waits_for_input() && std::chrono::steady_clock::now() >= busy_until) {
        if (probe_->wait_for_input(kQuietLook)) busy_until = std::chrono::steady_clock::now() + kLookTail;
      } else {
        std::unique_lock lock(sleep_mutex);
        wake_.wait_for(lock, kLookInterval, [&] { return stop.stop_requested(); });
      }
      if (stop.stop_requested()) break;
      const auto look = probe_->look();
      const MiddleMouseSample sample{look && look->middle_down,
                                     look ? std::optional<ScreenPoint>(look->root) : std::nullopt};
      auto in_front = [this] { return probe_->foreground_window() == handle_; };
      if (auto step = tracker.step(sample, in_front)) emit(*step);
    }
  }

  // Points go out in the window's client coordinates at the moment of the
  // event (the start follows a moved window), in logical pixels.
  void emit(const MiddleMouseStep& step) {
    const auto start = probe_->to_window(handle_, step.start.first, step.start.second);
    const auto point = probe_->to_window(handle_, step.point.first, step.point.second);
    if (!start || !point) return;
    const std::string text = middle_mouse_gesture_json(step.gesture, step.phase, start->first / scale_,
                                                       start->second / scale_, point->first / scale_,
                                                       point->second / scale_);
    auto payload = json::parse_value(text);
    if (payload.ok()) app_.emit(kMiddleMouseEvent, *payload);
  }

  commands::App& app_;
  std::unique_ptr<platform::PointerProbe> probe_;
  const std::uint64_t handle_;
  const double scale_;
  std::condition_variable wake_;
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace

std::string middle_mouse_gesture_json(std::uint64_t gesture, std::string_view phase, double start_x, double start_y,
                                      double x, double y) {
  json::Writer w;
  w.begin_object().member("gesture", gesture).member("phase", phase);
  w.member("startX", start_x).member("startY", start_y).member("x", x).member("y", y).end_object();
  return w.take();
}

std::unique_ptr<MiddleMouseWatch> spawn_middle_mouse_watch(commands::App& app,
                                                           std::unique_ptr<platform::PointerProbe> probe,
                                                           std::uint64_t handle, double scale) {
  if (!probe) return nullptr;
  return std::make_unique<WatchThread>(app, std::move(probe), handle, scale);
}

}  // namespace vexlo::image_editor
