#include "vexlo/capture/capture_state.h"

#include <cassert>

#include "vexlo/platform/memory_info.h"

namespace vexlo::capture {
namespace {

// The locks of this class the calling thread holds, by level.
constexpr unsigned kCaptureLevel = 1u;
constexpr unsigned kInnerLevel = 2u;
constexpr unsigned kAloneLevel = 4u;
thread_local unsigned t_held = 0;

void enter(unsigned level) {
  // The capture lock and the lone locks with nothing else; an inner lock
  // with at most the capture lock.
  [[maybe_unused]] const unsigned allowed = level == kInnerLevel ? kCaptureLevel : 0u;
  assert((t_held & ~allowed) == 0 && "capture state locks taken out of their order");
  t_held |= level;
}

void leave(unsigned level) { t_held &= ~level; }

}  // namespace

// The order is checked before the lock is taken, so a lock taken twice is
// reported rather than left to deadlock.
CaptureState::Held::Held(std::mutex& m, unsigned level) : level_(level), lock_(m, std::defer_lock) {
  enter(level_);
  lock_.lock();
}
CaptureState::Held::~Held() { leave(level_); }

CaptureState::Held CaptureState::lock_inner(std::mutex& m) { return Held(m, kInnerLevel); }
CaptureState::Held CaptureState::lock_alone(std::mutex& m) { return Held(m, kAloneLevel); }

CaptureState::CaptureLock::CaptureLock(CaptureState& state)
    : state_(&state), lock_(state.capture_mutex_, std::defer_lock) {
  enter(kCaptureLevel);
  lock_.lock();
}

CaptureState::CaptureLock::~CaptureLock() {
  if (counted_) leave(kCaptureLevel);
}

std::optional<update_safety::UpdateLease> CaptureState::take_work() {
  auto lock = lock_inner(work_mutex_);
  std::optional<update_safety::UpdateLease> taken;
  if (capture_work_) {
    taken.emplace(std::move(*capture_work_));
    capture_work_.reset();
  }
  return taken;
}

bool CaptureState::has_work() {
  auto lock = lock_inner(work_mutex_);
  return capture_work_.has_value();
}

void CaptureState::set_group_item_marker(std::optional<std::uint64_t> marker) {
  auto lock = lock_inner(marker_mutex_);
  group_item_marker_ = marker;
}

std::optional<std::uint64_t> CaptureState::group_item_marker() {
  auto lock = lock_inner(marker_mutex_);
  return group_item_marker_;
}

void CaptureState::set_frames(std::vector<CapturedFrame> frames) {
  auto lock = lock_inner(frames_mutex_);
  capture_frames_ = std::move(frames);
}

void CaptureState::set_ocr_binding(OcrCaptureBinding binding) {
  auto lock = lock_inner(binding_mutex_);
  ocr_capture_binding_ = std::move(binding);
}

OcrCaptureBinding CaptureState::ocr_binding() {
  auto lock = lock_inner(binding_mutex_);
  return ocr_capture_binding_;
}

void CaptureState::set_smart_targets(std::vector<std::vector<SmartTarget>> targets) {
  auto lock = lock_inner(targets_mutex_);
  smart_targets_ = std::move(targets);
}

std::vector<SmartTarget> CaptureState::smart_targets(std::size_t screen) {
  auto lock = lock_inner(targets_mutex_);
  if (screen >= smart_targets_.size()) return {};
  return smart_targets_[screen];
}

std::optional<update_safety::UpdateLease> CaptureState::end_capture() {
  CaptureLock held = lock_capture();
  return end_capture(held);
}

std::optional<update_safety::UpdateLease> CaptureState::end_capture(CaptureLock& held) {
  held.ocr_admission().reset();
  std::optional<update_safety::UpdateLease> work = take_work();
  with_screenshot_admission([](std::optional<ScreenshotAdmission>& a) { a.reset(); });
  {
    auto lock = lock_inner(frames_mutex_);
    capture_frames_.reset();
  }
  capture_active_ = false;
  // A capture's screens are tens of megabytes; hand them back to the system
  // rather than keep them as free heap until the next capture.
  platform::release_free_heap();
  return work;
}

}  // namespace vexlo::capture
