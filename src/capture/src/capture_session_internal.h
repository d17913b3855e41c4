#pragma once
// The steps a capture start shares with the group item's opening and the
// capture's end: its rollback, its lease, the screen and the overlay windows.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "capture_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/overlay_update_gate.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::capture {

std::string prefixed(const LocalizedText& prefix, Language language, std::string_view detail);

// The rollback of a capture start that did not reach its end.
class SessionGuard {
 public:
  SessionGuard(commands::App& app, CaptureStates& capture_states, CaptureMode mode)
      : app_(app), capture_states_(capture_states), mode_(mode) {}
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  ~SessionGuard();
  void disarm() { armed_ = false; }

 private:
  commands::App& app_;
  CaptureStates& capture_states_;
  CaptureMode mode_;
  bool armed_ = true;
};

Status reserve_capture_work(commands::App& app, update_safety::UpdateSafetyStates& safety_states, CaptureState& state);

// Caller holds the screen lock (the slot is given by `with_screen`).
Result<platform::ScreenCapture*> open_screen(std::unique_ptr<platform::ScreenCapture>& screen);

// A capture start whose window calls the main loop did not answer ends with
// the overlay's failure text.
Status unanswered(Status s, Language language);

Status prepare_overlay_window(CaptureDesktop& desktop, std::size_t n, const MonitorGeometry& m, Language language,
                              commands::App& app, CaptureStates& capture_states);

// Failures are dropped, except the main loop's: it did not answer, so the
// capture start ends rather than wait for it again.
// `hid`, when given, says whether the window was on the screen.
Status hide_quick_overlay_for_capture(commands::App& app, CaptureStates& capture_states, bool* hid = nullptr);

}  // namespace vexlo::capture
