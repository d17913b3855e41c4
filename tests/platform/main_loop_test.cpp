// Work handed to a main loop: `call` returns the job's own result, a loop
// that does not start the job in time is "timed out" (and the job then never
// runs), a loop that drops the job or has ended is "main loop gone".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "vexlo/platform/main_loop.h"

namespace vexlo::platform {
namespace {

using namespace std::chrono_literals;

// A loop whose jobs wait until the test runs or drops them.
class HeldLoop final : public MainLoop {
 public:
  void post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == owner_; }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  void run_all() {
    for (auto& job : take()) job();
  }
  void drop_all() { take().clear(); }

 private:
  std::deque<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(jobs_, {});
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::thread::id owner_ = std::this_thread::get_id();
};

// Serves the loop once a job is queued: runs it or drops it.
std::thread serve(HeldLoop& loop, bool run) {
  return std::thread([&loop, run] {
    while (loop.queued() == 0) std::this_thread::sleep_for(1ms);
    run ? loop.run_all() : loop.drop_all();
  });
}

TEST(MainLoop, CallAnswersWithTheJobsOwnResult) {
  HeldLoop loop;
  std::thread other([&] {
    std::thread server = serve(loop, true);
    auto value = loop.call([] { return 42; }, 60s);
    server.join();
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 42);

    server = serve(loop, true);
    Status refused = loop.call([]() -> Status { return make_error("WINDOW_NOT_FOUND", "no window"); }, 60s);
    server.join();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "WINDOW_NOT_FOUND");

    server = serve(loop, true);
    Result<std::string> text = loop.call([]() -> Result<std::string> { return std::string("main"); }, 60s);
    server.join();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "main");
  });
  other.join();
  // On the loop's own thread the job runs at once.
  EXPECT_EQ(*loop.call([] { return 7; }, 0ms), 7);
}

TEST(MainLoop, UnansweredCallTimesOutAndItsJobNeverRuns) {
  HeldLoop loop;
  std::atomic<bool> ran{false};
  std::thread other([&] {
    Status s = loop.call([&] { ran = true; }, 50ms);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, kMainLoopTimedOut);
    EXPECT_EQ(s.error().message, "timed out");
    EXPECT_TRUE(is_main_loop_failure(s.error()));
  });
  other.join();
  loop.run_all();
  EXPECT_FALSE(ran) << "a job whose caller gave up ran late";
}

TEST(MainLoop, DroppedJobIsMainLoopGone) {
  HeldLoop loop;
  std::thread other([&] {
    std::thread server = serve(loop, false);
    Status s = loop.call([] {}, 60s);
    server.join();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, kMainLoopGone);
    EXPECT_EQ(s.error().message, "main loop gone");
  });
  other.join();
}

TEST(MainLoop, EndedDesktopLoopRefusesAtOnce) {
  MainLoop& loop = desktop_main_loop();
  end_desktop_main_loop();
  std::thread other([&] {
    bool ran = false;
    Status s = loop.call([&] { ran = true; }, 60s);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, kMainLoopGone);
    EXPECT_FALSE(ran);
  });
  other.join();
}

}  // namespace
}  // namespace vexlo::platform
