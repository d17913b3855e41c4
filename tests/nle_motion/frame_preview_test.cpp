// Preview frames: the frame a time names, the reply, and Lottie frames
// drawn from fixture templates.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "vexlo/nle/motion/frame_preview.h"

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
  const fs::path root = scratch("frames");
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
  EXPECT_EQ(render_motion_frame(root, request).error().message,
            "MOTION_TEMPLATE: VEXLO_CONTRACT: window.__vexloMotion is not defined");
}

}  // namespace
}  // namespace vexlo::nle::motion
