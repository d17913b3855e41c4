// The recording's writing thread: order and stamps, the bound on waiting
// pictures, the writer's error handed back unchanged, nothing left running.
#include "../../src/recording/src/frame_write_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../src/recording/src/worker_internal.h"

namespace vexlo::recording {
namespace {

using platform::Nv12Frame;

std::shared_ptr<const Nv12Frame> picture(std::uint8_t tag) {
  auto p = std::make_shared<Nv12Frame>();
  p->width = p->height = 2;
  p->data.assign(6, tag);
  return p;
}

// A sink that notes what reaches it, and can hold the writer inside a write
// until the test lets it go, or fail a chosen write.
class Sink {
 public:
  FrameWriteSink sink() {
    return {[this](const std::shared_ptr<const Nv12Frame>& f, std::int64_t time, std::int64_t duration) -> Status {
              return enter("v" + std::to_string(f->data[0]) + "@" + std::to_string(time) + "+" + std::to_string(duration));
            },
            [this](std::span<const float> s, std::uint64_t position) -> Status {
              return enter("a" + std::to_string(s.size()) + "@" + std::to_string(position));
            }};
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    wake_.notify_all();
  }
  // Waits until the writer is inside a held write.
  void wait_held_write() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return waiting_; });
  }
  void fail_write(std::size_t n) { fail_at_ = n; }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  Status enter(std::string what) {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    wake_.notify_all();
    wake_.wait(lock, [&] { return !held_; });
    waiting_ = false;
    if (seen_.size() + 1 == fail_at_) return make_error("MEDIA_WRITER", "write video sample: No space left on device (-28)");
    seen_.push_back(std::move(what));
    return ok_status();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool held_ = false, waiting_ = false;
  std::size_t fail_at_ = 0;
  std::vector<std::string> seen_;
};

bool writer_running() {
  const auto names = running_owned_threads();
  return std::find(names.begin(), names.end(), "recording-writer") != names.end();
}

TEST(FrameWriteQueue, DepthIsASecondWithinTheMemoryBudgetAndAQuarterOfItIsKept) {
  const struct {
    std::uint32_t fps, width, height;
    std::size_t depth, spares;
  } cases[] = {
      {60, 1920, 1080, 60, 18},  // a second
      {30, 1280, 720, 30, 10},
      {240, 1920, 1080, 64, 19},  // 192 MiB of 3 MiB pictures
      {60, 3840, 2160, 16, 7},
      {1, 1920, 1080, 2, 3},  // never less than two
      {60, 16384, 16384, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameWriteQueue::depth_for(c.fps, c.width, c.height), c.depth) << c.fps << " " << c.width << "x" << c.height;
    EXPECT_EQ(FrameWriteQueue::spares_for(c.fps, c.width, c.height), c.spares) << c.fps << " " << c.width << "x" << c.height;
  }
}

TEST(DroppedPictures, ALineAtTheFirstDropOfARunAndOneWhenRoomIsBack) {
  DroppedPictures drops;
  const struct {
    bool room;
    std::uint64_t frame;
    const char* line;  // nullptr: nothing to log
    std::uint64_t count;
  } steps[] = {
      {true, 10, nullptr, 0},
      {false, 11, "[video] writer queue full (60 pictures waiting): dropping pictures from frame 11", 1},
      {false, 11, nullptr, 2},
      {false, 11, nullptr, 3},
      {true, 11, "[video] writer queue has room again at frame 11 after 3 dropped pictures", 3},
      {true, 12, nullptr, 3},
      {false, 40, "[video] writer queue full (60 pictures waiting): dropping pictures from frame 40", 4},
      {true, 40, "[video] writer queue has room again at frame 40 after 1 dropped pictures", 4},
  };
  for (const auto& step : steps) {
    const auto line = drops.note(step.room, step.frame, 60);
    if (step.line) {
      EXPECT_EQ(line, std::optional<std::string>(step.line)) << step.frame;
    } else {
      EXPECT_EQ(line, std::nullopt) << step.frame;
    }
    EXPECT_EQ(drops.count(), step.count) << step.frame;
  }
}

// A writer that another program keeps from the processor for most of a
// second, as a busy build does, while the worker grabs on at 60 frames a
// second: every picture finds room and reaches the file, in order.
TEST(FrameWriteQueue, AWriterLateForMostOfASecondLosesNoPictureAt60Fps) {
  constexpr int kPictures = 120;
  std::mutex mutex;
  std::vector<std::int64_t> stamps;
  FrameWriteSink sink{[&](const std::shared_ptr<const Nv12Frame>&, std::int64_t time, std::int64_t) -> Status {
                        std::lock_guard lock(mutex);
                        if (stamps.size() == 30) std::this_thread::sleep_for(std::chrono::milliseconds(700));
                        stamps.push_back(time);
                        return ok_status();
                      },
                      [](std::span<const float>, std::uint64_t) -> Status { return ok_status(); }};
  FrameWriteQueue queue(std::move(sink), 60, FrameWriteQueue::depth_for(60, 1920, 1080));
  ASSERT_TRUE(queue.start().ok());
  int no_room = 0;
  auto due = std::chrono::steady_clock::now();
  for (int i = 0; i < kPictures; ++i) {
    std::this_thread::sleep_until(due += std::chrono::microseconds(16'667));
    auto room = queue.has_room();
    ASSERT_TRUE(room.ok());
    if (!*room) ++no_room;
    ASSERT_TRUE(queue.put_pictures(static_cast<std::uint64_t>(i), {{picture(1), 1}}).ok());
  }
  ASSERT_TRUE(queue.finish().ok());
  EXPECT_EQ(no_room, 0);
  ASSERT_EQ(stamps.size(), std::size_t{kPictures});
  for (int i = 0; i < kPictures; ++i) EXPECT_EQ(stamps[static_cast<std::size_t>(i)], std::int64_t{i} * 10'000'000 / 60) << i;
}

TEST(FrameWriteQueue, WritesInQueuedOrderOnTheFrameStamps) {
  Sink sink;
  {
    FrameWriteQueue queue(sink.sink(), 60, 8);
    ASSERT_TRUE(queue.start().ok());
    ASSERT_TRUE(queue.put_pictures(0, {{picture(1), 1}}).ok());
    ASSERT_TRUE(queue.put_audio(std::vector<float>(2048), 0).ok());
    ASSERT_TRUE(queue.put_pictures(1, {{picture(1), 2}, {picture(2), 1}}).ok());
    ASSERT_TRUE(queue.put_pictures(59, {{picture(3), 2}}).ok());
    EXPECT_TRUE(queue.finish().ok());
    EXPECT_TRUE(queue.finish().ok());  // again: the same answer
    EXPECT_FALSE(writer_running());
    EXPECT_FALSE(queue.put_audio({1.0f}, 1024).ok());  // nothing is taken after the end
  }
  // Stamps floor(n * 10^7 / 60); each lasts until the next one.
  EXPECT_EQ(sink.seen(), (std::vector<std::string>{"v1@0+166666", "a2048@0", "v1@166666+166667", "v1@333333+166667",
                                                   "v2@500000+166666", "v3@9833333+166667", "v3@10000000+166666"}));
}

TEST(FrameWriteQueue, FullWhileTheWriterIsBusyThenEverythingIsWritten) {
  Sink sink;
  sink.hold();
  FrameWriteQueue queue(sink.sink(), 60, 2);
  ASSERT_TRUE(queue.start().ok());
  ASSERT_TRUE(queue.put_pictures(0, {{picture(1), 1}}).ok());
  sink.wait_held_write();  // the writer took the first entry and is stuck in it
  for (std::uint64_t i = 1; i <= 2; ++i) {
    auto room = queue.has_room();
    ASSERT_TRUE(room.ok());
    EXPECT_TRUE(*room);
    ASSERT_TRUE(queue.put_pictures(i, {{picture(static_cast<std::uint8_t>(i + 1)), 1}}).ok());
  }
  auto room = queue.has_room();
  ASSERT_TRUE(room.ok());
  EXPECT_FALSE(*room);  // two pictures wait: a grabbed one would be dropped
  ASSERT_TRUE(queue.put_audio(std::vector<float>(4), 0).ok());  // sound still goes in
  sink.release();
  EXPECT_TRUE(queue.finish().ok());
  EXPECT_EQ(sink.seen(),
            (std::vector<std::string>{"v1@0+166666", "v2@166666+166667", "v3@333333+166667", "a4@0"}));
}

TEST(FrameWriteQueue, TheWritersErrorComesBackUnchangedAndStopsTheWriting) {
  const Error expected = make_error("MEDIA_WRITER", "write video sample: No space left on device (-28)");
  Sink sink;
  sink.hold();
  sink.fail_write(2);
  FrameWriteQueue queue(sink.sink(), 30, 1);
  ASSERT_TRUE(queue.start().ok());
  ASSERT_TRUE(queue.put_pictures(0, {{picture(1), 3}}).ok());  // its second copy fails
  sink.wait_held_write();
  ASSERT_TRUE(queue.put_pictures(3, {{picture(2), 1}}).ok());  // the room is now taken
  // Waits for room, which the failure ends with its error.
  Status waited;
  std::thread waiter([&] { waited = queue.put_pictures(4, {{picture(3), 1}}); });
  sink.release();
  waiter.join();
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error(), expected);
  auto room = queue.has_room();
  ASSERT_FALSE(room.ok());
  EXPECT_EQ(room.error(), expected);
  const Status audio = queue.put_audio({1.0f}, 0);
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(audio.error(), expected);
  const Status finished = queue.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), expected);
  EXPECT_EQ(sink.seen(), std::vector<std::string>{"v1@0+333333"});  // nothing after the failure
}

TEST(FrameWriteQueue, DestroyedUnfinishedItWritesWhatWaitsAndJoins) {
  Sink sink;
  sink.hold();
  {
    FrameWriteQueue queue(sink.sink(), 60, 8);
    ASSERT_TRUE(queue.start().ok());
    ASSERT_TRUE(queue.put_pictures(0, {{picture(1), 1}}).ok());
    ASSERT_TRUE(queue.put_pictures(1, {{picture(2), 1}}).ok());
    sink.wait_held_write();
    EXPECT_TRUE(writer_running());
    sink.release();
  }
  EXPECT_FALSE(writer_running());
  EXPECT_EQ(sink.seen(), (std::vector<std::string>{"v1@0+166666", "v2@166666+166667"}));
}

}  // namespace
}  // namespace vexlo::recording
