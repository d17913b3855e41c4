// The worker's encoding thread beside its composing one: every frame
// reaches the writer once, in order, with the pixels it was composed with,
// however the two threads' speeds differ, and the writer's failure ends
// the loop with the writer's own error.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "frame_encode_stage.h"

namespace vexlo::nle {

using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::FrameEncodeStage;
using vexlo::nle::export_render::H264FileWriter;

namespace {

struct Written {
  std::uint8_t first_pixel;
  std::int64_t time100, duration100;
};

// A writer that reads its picture slowly (or quickly) and keeps what it read;
// the picture's bytes must not change while it reads them.
class RecordingWriter final : public H264FileWriter {
 public:
  RecordingWriter(std::chrono::microseconds read_time, std::size_t fail_at = SIZE_MAX)
      : read_time_(read_time), fail_at_(fail_at) {}
  Status write(const BgraFrame& frame, std::int64_t time100, std::int64_t duration100) override {
    if (written.size() == fail_at_) return make_error("D3D11_EXPORT_ENCODE", "encode compositor frame: broken");
    const std::vector<std::uint8_t> before = frame.pixels;
    std::this_thread::sleep_for(read_time_);
    if (frame.pixels != before) changed_while_read = true;
    written.push_back({frame.pixels[0], time100, duration100});
    return {};
  }
  Status finalize() override { return {}; }

  std::vector<Written> written;
  bool changed_while_read = false;

 private:
  std::chrono::microseconds read_time_;
  std::size_t fail_at_;
};

void compose(BgraFrame& picture, std::uint8_t value, std::chrono::microseconds time) {
  // Written in two halves with a pause between, as a compositor's passes do.
  std::fill(picture.pixels.begin(), picture.pixels.begin() + picture.pixels.size() / 2, value);
  std::this_thread::sleep_for(time);
  std::fill(picture.pixels.begin() + picture.pixels.size() / 2, picture.pixels.end(), value);
}

TEST(FrameEncodeStage, EveryFrameReachesTheWriterInOrderWithItsOwnPixels) {
  using std::chrono::microseconds;
  const struct {
    microseconds compose, encode;
  } cases[] = {{microseconds(0), microseconds(0)}, {microseconds(2000), microseconds(0)},
               {microseconds(0), microseconds(2000)}, {microseconds(1000), microseconds(1000)}};
  for (const auto& c : cases) {
    RecordingWriter writer(c.encode);
    FrameEncodeStage stage(writer, 8, 4);
    ASSERT_TRUE(stage.start().ok());
    for (std::uint8_t n = 0; n < 40; ++n) {
      compose(stage.picture(), n, c.compose);
      ASSERT_TRUE(stage.submit(n, n * 1000, 1000 + n, 0).ok());
    }
    ASSERT_TRUE(stage.drain().ok());
    ASSERT_EQ(writer.written.size(), 40u) << c.compose.count() << " " << c.encode.count();
    EXPECT_FALSE(writer.changed_while_read);
    for (std::size_t n = 0; n < writer.written.size(); ++n) {
      EXPECT_EQ(writer.written[n].first_pixel, n);
      EXPECT_EQ(writer.written[n].time100, std::int64_t(n) * 1000);
      EXPECT_EQ(writer.written[n].duration100, 1000 + std::int64_t(n));
    }
  }
}

TEST(FrameEncodeStage, TheWritersFailureEndsTheLoop) {
  RecordingWriter writer(std::chrono::microseconds(0), 3);
  FrameEncodeStage stage(writer, 8, 4);
  ASSERT_TRUE(stage.start().ok());
  Status last;
  for (std::uint8_t n = 0; n < 40 && last.ok(); ++n) {
    compose(stage.picture(), n, std::chrono::microseconds(0));
    last = stage.submit(n, n, 1, 0);
  }
  const Status drained = stage.drain();
  ASSERT_FALSE(drained.ok());
  EXPECT_EQ(drained.error().message, "encode compositor frame: broken");
  if (!last.ok()) {
    EXPECT_EQ(last.error().message, "encode compositor frame: broken");
  }
  EXPECT_EQ(writer.written.size(), 3u);
}

// A loop that stops early (cancelled, a composition failure) leaves the
// stage to its destructor, which joins the thread without waiting for the
// frames still handed over.
TEST(FrameEncodeStage, AStageLeftWithoutDrainingJoinsItsThread) {
  RecordingWriter writer(std::chrono::microseconds(5000));
  {
    FrameEncodeStage stage(writer, 8, 4);
    ASSERT_TRUE(stage.start().ok());
    for (std::uint8_t n = 0; n < 3; ++n) ASSERT_TRUE(stage.submit(n, n, 1, 0).ok());
  }
  EXPECT_LE(writer.written.size(), 3u);
  EXPECT_EQ(running_owned_threads().size(), 0u);
}

}  // namespace
}  // namespace vexlo::nle
