// With "ctrlHover" the collapsed button lets the pointer through, so its
// page never sees it: this thread watches Ctrl and the cursor and asks the
// page to open or close. It only emits; the commands change the window.
// While nothing is held it sleeps until a key or a button is pressed or
// released (or the settings are due to be read again), so an idle desktop
// costs it no look at the display.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "quick_overlay_internal.h"
#include "vexlo/commands/app.h"
#include "vexlo/platform/pointer_probe.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kCtrlHoverInterval{20};
constexpr milliseconds kOtherInterval{120};
constexpr milliseconds kHoverGap{250};
constexpr milliseconds kCollapseGrace{650};
constexpr milliseconds kCollapseGap{900};

class GuardThread final : public QuickOverlayGuard {
 public:
  GuardThread(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states,
              std::unique_ptr<platform::PointerProbe> probe)
      : app_(app),
        settings_states_(settings_states),
        capture_states_(capture_states),
        probe_(std::move(probe)),
        thread_([this](std::stop_token stop) { run(stop); }) {}
  ~GuardThread() override {
    thread_.request_stop();
    wake_.notify_all();
    probe_->wake();
  }

 private:
  // How the thread waits after a look.
  enum class Pace {
    Held,   // Ctrl is held or the button is open: the cursor is followed closely
    Quiet,  // ctrlHover, nothing held: until a key or button (or a while)
    Other,  // another activation: only the settings are read again
  };

  void run(std::stop_token stop) {
    platform::set_current_thread_name("vexlo-quick-overlay-ctrl-guard");
    std::optional<Clock::time_point> last_hover, expansion_seen, last_collapse;
    std::mutex sleep_mutex;
    // Whether a key may have changed since the last look; the first asks.
    bool input = true;
    while (!stop.stop_requested()) {
      const Pace pace = step(last_hover, expansion_seen, last_collapse, input);
      if (pace == Pace::Quiet && probe_->waits_for_input()) {
        input = probe_->wait_for_input(kOtherInterval);
        continue;
      }
      std::unique_lock lock(sleep_mutex);
      wake_.wait_for(lock, pace == Pace::Other ? kOtherInterval : kCtrlHoverInterval, [&] { return stop.stop_requested(); });
      input = true;
    }
  }

  // One look. `input`: a key or button may have changed since the last
  // one; when none has, Ctrl is still up and the display is not asked.
  Pace step(std::optional<Clock::time_point>& last_hover, std::optional<Clock::time_point>& expansion_seen,
            std::optional<Clock::time_point>& last_collapse, bool input) {
    const std::string activation = current_settings(app_, settings_states_).quickOverlay.activation;
    auto state = quick_overlay_state(app_, capture_states_);
    if (!state) return Pace::Other;
    const QuickOverlayState q = copy_quick_overlay(*state);
    const bool ctrl_mode = activation == "ctrlHover";
    const auto now = Clock::now();
    const long b = std::lround(64 * q.scale);
    bool hovering = false;
    if (input) ctrl_held_ = ctrl_mode && !q.expanded && probe_->ctrl_down();
    if (ctrl_mode && !q.expanded && ctrl_held_) {
      if (auto c = probe_->cursor())
        hovering = q.x <= c->first && c->first < q.x + b && q.y <= c->second && c->second < q.y + b;
    }
    if (!hovering) last_hover.reset();
    if (ctrl_mode && hovering && (!last_hover || now - *last_hover >= kHoverGap)) {
      app_.emit("quick-overlay-ctrl-hover-request", json::Value(nullptr));
      last_hover = now;
    }
    if (q.expanded) {
      if (!expansion_seen) expansion_seen = now;
    } else {
      expansion_seen.reset();
    }
    bool outside = false;
    if (ctrl_mode && q.expanded && now - *expansion_seen >= kCollapseGrace) {
      outside = true;
      if (auto c = probe_->cursor()) {
        const double dx = c->first - (q.x + 32 * q.scale), dy = c->second - (q.y + 32 * q.scale);
        const double r = 124 * q.scale;
        outside = dx * dx + dy * dy > r * r;
      }
    }
    if (outside) {
      if (!last_collapse || now - *last_collapse >= kCollapseGap) {
        app_.emit("quick-overlay-collapse-request", json::Value(nullptr));
        last_collapse = now;
      }
    } else {
      last_collapse.reset();
    }
    if (!ctrl_mode) return Pace::Other;
    return ctrl_held_ || q.expanded ? Pace::Held : Pace::Quiet;
  }

  commands::App& app_;
  settings::SettingsStates& settings_states_;
  CaptureStates& capture_states_;
  std::unique_ptr<platform::PointerProbe> probe_;
  // Ctrl as the last look that asked found it.
  bool ctrl_held_ = false;
  std::condition_variable wake_;
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace

std::unique_ptr<QuickOverlayGuard> spawn_quick_overlay_ctrl_guard(commands::App& app,
                                                                  settings::SettingsStates& settings_states,
                                                                  CaptureStates& capture_states) {
  auto probe = platform::open_pointer_probe();
  if (!probe) return nullptr;
  return std::make_unique<GuardThread>(app, settings_states, capture_states, std::move(probe));
}

}  // namespace vexlo::capture
