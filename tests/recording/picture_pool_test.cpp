// The converted pictures' bytes come back when the last holder lets go, on
// whichever thread that is, up to the pool's bound, and a picture that
// outlives its pool frees its own.
#include "../../src/recording/src/picture_pool.h"

#include <gtest/gtest.h>

#include <thread>

namespace vexlo::recording {
namespace {

using platform::Nv12Frame;

Nv12Frame frame_of(std::size_t bytes) {
  Nv12Frame f;
  f.width = 4;
  f.height = 2;
  f.data.assign(bytes, 1);
  return f;
}

TEST(PicturePool, BytesComeBackWhenTheLastHolderDropsThePicture) {
  auto pool = PicturePool::create(4);
  EXPECT_TRUE(pool->take().empty());
  auto picture = pool->share(frame_of(12));
  const std::uint8_t* bytes = picture->data.data();
  auto repeat = picture;  // a run of repeats holds the same picture
  picture.reset();
  EXPECT_EQ(pool->spare(), 0u);
  // The writer's thread lets go of it.
  std::thread writer([held = std::move(repeat)]() mutable { held.reset(); });
  writer.join();
  ASSERT_EQ(pool->spare(), 1u);
  const auto again = pool->take();
  EXPECT_EQ(again.data(), bytes);
  EXPECT_EQ(again.size(), 12u);
  EXPECT_EQ(pool->spare(), 0u);
}

TEST(PicturePool, KeepsNoMoreThanItsBound) {
  auto pool = PicturePool::create(2);
  {
    std::vector<std::shared_ptr<const Nv12Frame>> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->share(frame_of(12)));
  }
  EXPECT_EQ(pool->spare(), 2u);
}

TEST(PicturePool, PictureOutlivingItsPoolIsFreedWithIt) {
  auto pool = PicturePool::create(2);
  auto picture = pool->share(frame_of(12));
  pool.reset();
  EXPECT_EQ(picture->data.size(), 12u);
  picture.reset();  // no pool to go back to: freed, not touched after
}

}  // namespace
}  // namespace vexlo::recording
