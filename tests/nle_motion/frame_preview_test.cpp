// Preview frames: the frame a time names, the reply, and Lottie frames
// drawn from fixture templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "motion_fixture.h"
#include "vexlo/nle/motion/frame_preview.h"
#include "vexlo/nle/motion/lottie_frames.h"
#include "vexlo/nle/motion/lottie_template.h"
#include "vexlo/nle/motion/manifest.h"
#include "vexlo/nle/motion/parameters.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

TEST(MotionFramePreview, FrameIndex) {
  EXPECT_EQ(motion_frame_index(0, 30, 1, 60), 0u);
  EXPECT_EQ(motion_frame_index(1'000'000, 30, 1, 60), 30u);
  EXPECT_EQ(motion_frame_index(1'999'999, 30, 1, 60), 59u);
  EXPECT_EQ(motion_frame_index(9'000'000, 30, 1, 60), 59u);  // past the end: the last frame
  EXPECT_EQ(motion_frame_index(1'000'000, 30, 0, 60), 30u);  // 30/0 counts as 30/1
  EXPECT_EQ(motion_frame_index(5, 30, 1, 0), 0u);
  EXPECT_EQ(motion_frame_index(~0ull, 120, 1, 18000), 17999u);
  EXPECT_EQ(motion_frame_index(1'001'000, 30000, 1001, 100), 30u);
}

TEST(MotionFramePreview, LottieFramesAndRefusals) {
  const stdfs::path root = scratch("frames");
  write_template(root, "lot", lottie_manifest("lot"));
  write_template(root, "page", html_manifest("page"));
  NleMotionFrameRequest request{"lot", json::Value::object(), 200, 100, {30, 1}, 2'000'000, 1'000'000, std::nullopt};
  auto full = render_motion_frame(root, request);
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(full->width, 200u);
  EXPECT_EQ(full->height, 100u);
  EXPECT_TRUE(full->deterministic);
  EXPECT_EQ(full->png.substr(1, 3), "PNG");
  request.max_width = 16;
  EXPECT_EQ(render_motion_frame(root, request)->width, 16u);
  request.max_width = 15;
  EXPECT_EQ(render_motion_frame(root, request)->width, 200u);
  request.max_width = 100;
  auto half = render_motion_frame(root, request);
  EXPECT_EQ(half->width, 100u);
  EXPECT_EQ(half->height, 50u);
  const std::string reply = serialize_motion_frame_reply(*half);
  EXPECT_TRUE(reply.starts_with("{\"pngBase64\":\"iVBORw0KGgo")) << reply.substr(0, 40);
  EXPECT_TRUE(reply.ends_with(",\"width\":100,\"height\":50,\"deterministic\":true}"));
  request.template_id = "absent";
  EXPECT_EQ(render_motion_frame(root, request).error().message, "MOTION_TEMPLATE: unknown template \"absent\"");
  request.template_id = "lot";
  request.width = 300;
  EXPECT_EQ(render_motion_frame(root, request).error().message,
            "MOTION_INVALID_PARAMS: size 300x100 is not offered by the template");
  request = {"page", json::Value::object(), 1920, 1080, {30, 1}, 2'000'000, 0, std::nullopt};
  // A page without the template contract is refused by the page renderer.
  EXPECT_TRUE(render_motion_frame(root, request).error().message.starts_with(
      "MOTION_TEMPLATE: Error: VEXLO_CONTRACT: window.__vexloMotion is not defined"));
}

}  // namespace
}  // namespace vexlo::nle::motion

namespace vexlo::nle::motion {
namespace {

using namespace testing;

std::shared_ptr<const LottieRenderPlan> fixture_plan(const stdfs::path& root) {
  write_template(root, "lot", lottie_manifest("lot"));
  auto loaded = load_motion_template(root, "lot");
  EXPECT_TRUE(loaded.ok());
  auto validated = validate_motion_request(loaded->manifest, json::Value::object(), 200, 100, 30, 1, 2'000'000);
  EXPECT_TRUE(validated.ok());
  auto engine = parse_motion_engine("lot", loaded->manifest);
  EXPECT_TRUE(engine.ok() && engine->is_lottie());
  auto plan = build_lottie_render_plan(root, loaded->folder, loaded->manifest, loaded->summary, *engine->lottie,
                                       *validated);
  EXPECT_TRUE(plan.ok()) << plan.error().message;
  return std::make_shared<const LottieRenderPlan>(std::move(*plan));
}

// A worker held busy by a task that waits for the test's word.
struct BlockedWorker {
  MotionWorker worker{"vexlo-lottie-test"};
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  BlockedWorker() {
    EXPECT_TRUE(worker.run([this] {
                        std::unique_lock lock(mu);
                        cv.wait(lock, [this] { return released; });
                      })
                    .ok());
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  ~BlockedWorker() { release(); }
};

// A frame that is not drawn within its limit ends there as a time-out and
// is never drawn; the worker goes on with the next frame. A frame cancelled
// before its turn replies cancelled, and one whose worker goes away
// unanswered is told so.
TEST(LottieFrameWorker, TimeOutCancelAndAStoppedWorker) {
  const auto plan = fixture_plan(scratch("worker"));
  {
    BlockedWorker busy;
    auto waiting = submit_lottie_frame_job(busy.worker, plan, 3, std::nullopt);
    ASSERT_TRUE(waiting.ok());
    auto timed_out = waiting->wait(std::chrono::milliseconds(300));
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error().code, "MOTION_TIMEOUT");
    EXPECT_EQ(timed_out.error().message, "MOTION_TIMEOUT: the frame was not rendered in time");
    auto cancelled = submit_lottie_frame_job(busy.worker, plan, 3, std::nullopt);
    ASSERT_TRUE(cancelled.ok());
    cancelled->cancel();
    busy.release();
    auto told = cancelled->wait(std::chrono::seconds(60));
    ASSERT_FALSE(told.ok());
    EXPECT_EQ(told.error().message, "MOTION_CANCELLED: cancelled");
    // The timed-out job left the worker free for the next frame.
    auto next = submit_lottie_frame_job(busy.worker, plan, 3, 100u);
    ASSERT_TRUE(next.ok());
    auto drawn = next->wait(std::chrono::seconds(60));
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    EXPECT_EQ(drawn->width, 100u);
    EXPECT_EQ(drawn->height, 50u);
    EXPECT_EQ(drawn->png.substr(1, 3), "PNG");
  }
  {
    BlockedWorker busy;
    auto queued = submit_lottie_frame_job(busy.worker, plan, 0, std::nullopt);
    ASSERT_TRUE(queued.ok());
    std::thread closing([&] { busy.worker.close(); });
    auto stopped = queued->wait(std::chrono::seconds(60));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "MOTION_CAPTURE: Lottie frame worker stopped");
    busy.release();
    closing.join();
    auto refused = submit_lottie_frame_job(busy.worker, plan, 0, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "MOTION_IO: vexlo-lottie-test is unavailable");
  }
  // The editor's frames go to the process's own worker, by its name.
  auto frame = request_lottie_motion_frame(plan, 1, std::nullopt);
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  EXPECT_EQ(frame->width, 200u);
  const std::vector<std::string> running = running_owned_threads();
  EXPECT_NE(std::find(running.begin(), running.end(), "vexlo-lottie-frames"), running.end());
}

// A clip whose drawing throws ends as one capture failure, and the clip
// worker goes on with the next clip.
TEST(LottieClipWorker, AThrowingClipIsACaptureFailureAndTheWorkerGoesOn) {
  Status failed = run_lottie_clip_task([]() -> Status { throw std::runtime_error("drawing fault"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "MOTION_CAPTURE");
  EXPECT_EQ(failed.error().message, "MOTION_CAPTURE: Lottie clip render panicked");
  bool ran = false;
  Status next = run_lottie_clip_task([&ran]() -> Status {
    ran = true;
    return {};
  });
  EXPECT_TRUE(next.ok());
  EXPECT_TRUE(ran);
}

// A clip still waiting when its worker closes ends as one capture
// failure, never drawn; a clip handed to the closed worker is refused.
TEST(LottieClipWorker, AClipDroppedUnrunIsToldTheWorkerStopped) {
  BlockedWorker busy;
  while (busy.worker.waiting() != 0) std::this_thread::yield();  // the blocking task has begun
  bool drawn = false;
  std::optional<Status> outcome;
  std::thread clip([&] { outcome = run_lottie_clip_task(busy.worker, [&drawn]() -> Status {
                                      drawn = true;
                                      return {};
                                    }); });
  while (busy.worker.waiting() == 0) std::this_thread::yield();
  std::thread closing([&] { busy.worker.close(); });
  clip.join();
  busy.release();
  closing.join();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().code, "MOTION_CAPTURE");
  EXPECT_EQ(outcome->error().message, "MOTION_CAPTURE: Lottie clip worker stopped");
  EXPECT_FALSE(drawn);
  Status refused = run_lottie_clip_task(busy.worker, []() -> Status { return {}; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "MOTION_IO: vexlo-lottie-test is unavailable");
}

}  // namespace
}  // namespace vexlo::nle::motion
