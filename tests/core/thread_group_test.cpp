#include "vexlo/core/thread_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <latch>

namespace vexlo {
namespace {

std::size_t task_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A joined thread can stay listed in /proc for a moment after its join
// returned, until the kernel has reaped it: wait, for at most a second, for
// the count to fall to what is expected. A thread left running never does.
std::size_t task_count_after_exits(std::size_t expected) {
  for (int i = 0; i < 1000 && task_count() > expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return task_count();
}

std::size_t listed(const std::string& name) {
  const auto names = running_owned_threads();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

TEST(ThreadGroup, CloseJoinsEveryThreadAndLeavesNoneBehind) {
  const std::size_t before = task_count_after_exits(1);
  ThreadGroup group("test-close");
  std::latch release(1);
  std::atomic<int> finished{0};
  constexpr int kThreads = 5;
  for (int i = 0; i < kThreads; ++i)
    ASSERT_TRUE(group.start([&] {
      release.wait();
      ++finished;
    }).ok());
  EXPECT_EQ(group.running(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(listed("test-close"), static_cast<std::size_t>(kThreads));
  release.count_down();
  group.close();
  EXPECT_EQ(finished.load(), kThreads);
  EXPECT_EQ(group.running(), 0u);
  EXPECT_EQ(listed("test-close"), 0u);
  EXPECT_EQ(task_count_after_exits(before), before);

  // A closed group starts nothing more, and says why.
  bool ran = false;
  Status refused = group.start([&] { ran = true; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, kThreadGroupClosed);
  group.close();
  EXPECT_FALSE(ran);
}

TEST(ThreadGroup, AThreadThatCannotStartIsRefusedAndNotListed) {
  ThreadGroup group("test-refused");
  bool ran = false;
  Status refused = group.start([&] { ran = true; }, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, kThreadSpawnFailed);
  EXPECT_FALSE(ran);
  EXPECT_EQ(listed("test-refused"), 0u);
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, FinishedThreadsAreJoinedByTheNextStart) {
  const std::size_t before = task_count_after_exits(1);
  ThreadGroup group("test-reap");
  // One after another: each start joins the ones that have finished, so the
  // process never holds more than the few still leaving their body.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(group.start([] {}).ok());
    while (group.running() != 0) std::this_thread::yield();
  }
  EXPECT_LE(task_count(), before + 1);
  group.close();
  EXPECT_EQ(task_count_after_exits(before), before);
}

TEST(ThreadGroup, AThreadMayCloseItsOwnGroup) {
  const std::size_t before = task_count_after_exits(1);
  {
    ThreadGroup group("test-self");
    std::promise<Status> after;
    ASSERT_TRUE(group.start([&] {
      group.close();
      after.set_value(group.start([] {}));
    }).ok());
    Status refused = after.get_future().get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, kThreadGroupClosed);
  }  // the destructor joins the thread that closed the group
  EXPECT_EQ(task_count_after_exits(before), before);
  EXPECT_EQ(listed("test-self"), 0u);
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// The owner of a group may be freed by the last step of one of its threads
// (the body held the last reference): that thread is joined by a later
// close elsewhere, and nothing is left running.
TEST(ThreadGroup, AGroupFreedByItsOwnThreadIsJoinedByTheNextClose) {
  const std::size_t before = task_count_after_exits(1);
  struct Owner {
    ThreadGroup threads{"test-owner"};
  };
  auto owner = std::make_shared<Owner>();
  std::latch go(1);
  ASSERT_TRUE(owner->threads.start([held = owner, &go] { go.wait(); }).ok());
  owner.reset();
  go.count_down();
  while (listed("test-owner") != 0) std::this_thread::yield();
  ThreadGroup other("test-other");
  other.close();
  EXPECT_EQ(task_count_after_exits(before), before);
}

}  // namespace
}  // namespace vexlo
