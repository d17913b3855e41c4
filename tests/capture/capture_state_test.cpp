// The capture records under concurrent use: a capture opened and ended over
// and over while pages read its payload, frame and admissions, shortcuts
// try to start another, and completions take the work. Every reader sees a
// whole capture or none; nothing deadlocks. Builds with assertions also
// check every lock against the written order, and a lock taken out of it
// ends the process.
#include "vexlo/capture/capture_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vexlo/capture/capture_session.h"
#include "vexlo/update_safety/capture_admission.h"

namespace vexlo::capture {
namespace {

constexpr std::size_t kMonitors = 3;
constexpr int kCaptures = 400;

std::vector<CapturedFrame> frames_of(std::uint32_t stamp) {
  std::vector<CapturedFrame> frames;
  for (std::size_t i = 0; i < kMonitors; ++i) {
    auto image = std::make_shared<SharedRgba>();
    image->width = stamp;
    image->height = static_cast<std::uint32_t>(i + 1);
    frames.push_back(CapturedFrame{image, static_cast<std::int32_t>(i), 0, 1.0f});
  }
  return frames;
}

TEST(CaptureState, ConcurrentCapturesReadersAndCompletionsSeeWholeCaptures) {
  update_safety::UpdateSafety safety = update_safety::new_update_safety();
  CaptureState state;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, opened{0}, refused{0}, completed{0};

  // The capture: opened, filled in the start's order, ended.
  std::thread capturer([&] {
    for (int c = 1; c <= kCaptures; ++c) {
      if (!state.begin_capture()) {
        ++refused;
        std::this_thread::yield();
        --c;
        continue;
      }
      ++opened;
      Status reserved = state.reserve_work(make_error("BUSY", ""), [&]() -> Result<update_safety::UpdateLease> {
        auto lease = update_safety::begin_native_capture_lease(safety);
        if (!lease) return make_error("LEASE", text_of_error(lease.error()));
        return std::move(lease).value();
      });
      state.set_screenshot_modes(c % 2 == 0, c % 3 == 0);
      state.set_ocr_binding(OcrCaptureBinding{static_cast<std::uint64_t>(c), std::nullopt, c % 2 == 0});
      state.set_smart_targets(std::vector<std::vector<SmartTarget>>(kMonitors));
      state.set_frames(frames_of(static_cast<std::uint32_t>(c)));
      {
        auto held = state.lock_capture();
        (void)issue_ocr_admission(held.ocr_admission(), kMonitors, "nonce-" + std::to_string(c),
                                  state.ocr_binding());
      }
      (void)state.with_screenshot_admission([&](std::optional<ScreenshotAdmission>& a) {
        a = ScreenshotAdmission{kMonitors, {}};
        return true;
      });
      state.set_group_item_marker(static_cast<std::uint64_t>(c));
      auto left = state.end_capture();
      if (left) (void)update_safety::release_capture_cleanup_lease(std::move(*left));
      (void)reserved;
    }
    done = true;
  });

  // A page reading its payload and frame: all monitors of one capture.
  auto reader = [&] {
    while (!done) {
      auto held = state.lock_capture();
      const bool admitted = held.ocr_admission().has_value();
      state.with_frames([&](const std::optional<std::vector<CapturedFrame>>& frames) {
        if (!frames) return;
        if (frames->size() != kMonitors) ++torn;
        for (const auto& f : *frames)
          if (f.image->width != frames->front().image->width) ++torn;
      });
      (void)admitted;
      (void)state.smart_targets(1);
      (void)state.ocr_binding();
      (void)state.group_item_marker();
    }
  };
  // A completion taking the work and ending the capture early.
  auto completer = [&] {
    while (!done) {
      auto held = state.lock_capture();
      (void)state.with_screenshot_admission([](std::optional<ScreenshotAdmission>& a) { return a.has_value(); });
      if (auto work = state.take_work()) {
        ++completed;
        auto left = state.end_capture(held);
        (void)update_safety::release_capture_cleanup_lease(std::move(*work));
        if (left) (void)update_safety::release_capture_cleanup_lease(std::move(*left));
      }
    }
  };
  // The screen and the quick overlay, each alone.
  auto lone = [&] {
    while (!done) {
      state.with_screen([](std::unique_ptr<platform::ScreenCapture>& screen) { return screen == nullptr; });
      state.with_quick_overlay([](QuickOverlayState& q) { return q.x; });
      (void)state.capture_active();
    }
  };

  std::vector<std::thread> others;
  others.emplace_back(reader);
  others.emplace_back(reader);
  others.emplace_back(completer);
  others.emplace_back(lone);
  capturer.join();
  for (auto& t : others) t.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(opened.load(), kCaptures);
  EXPECT_FALSE(state.capture_active());
  EXPECT_FALSE(state.has_work()) << "every lease went back";
  state.with_frames([](const std::optional<std::vector<CapturedFrame>>& frames) { EXPECT_FALSE(frames); });
}

#ifndef NDEBUG
// The order is checked, not only written down.
TEST(CaptureStateDeathTest, LocksTakenOutOfTheirOrderEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CaptureState state;
  EXPECT_DEATH(state.with_frames([&](const auto&) { (void)state.ocr_binding(); }), "out of their order");
  EXPECT_DEATH(state.with_frames([&](const auto&) { (void)state.lock_capture(); }), "out of their order");
  EXPECT_DEATH(state.with_screen([&](auto&) { (void)state.has_work(); }), "out of their order");
  EXPECT_DEATH(
      {
        auto held = state.lock_capture();
        state.with_quick_overlay([](QuickOverlayState&) { return 0; });
      },
      "out of their order");
  // In order: the capture lock, then inner locks one at a time.
  auto held = state.lock_capture();
  (void)state.ocr_binding();
  (void)state.has_work();
}
#endif

}  // namespace
}  // namespace vexlo::capture
