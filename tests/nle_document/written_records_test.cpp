// The document's records that are written as well as read: the crop of an
// evaluated frame and the content rectangle a plan's clip carries. Each is
// written, read back by the document's reader and compared; a written form
// read and written again is unchanged byte for byte.
#include <gtest/gtest.h>

#include <limits>

#include "read_helpers.h"
#include "vexlo/nle/document/evaluated.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {
namespace {

using testing::error_of;
using testing::read_ok;

TEST(WrittenRecords, CropRoundTrips) {
  struct Case {
    Crop crop;
    const char* text;
  };
  const Case cases[] = {
      {Crop{0, 0, 0, 0}, R"({"bottom":0.0,"left":0.0,"right":0.0,"top":0.0})"},
      {Crop{0.1, 0.25, 0.5, 1e-7}, R"({"bottom":0.5,"left":1e-7,"right":0.25,"top":0.1})"},
  };
  for (const Case& c : cases) {
    const std::string text = json::to_compact(write_crop(c.crop));
    EXPECT_EQ(text, c.text);
    const Crop back = read_ok<Crop>(text);
    EXPECT_EQ(back.top, c.crop.top);
    EXPECT_EQ(back.right, c.crop.right);
    EXPECT_EQ(back.bottom, c.crop.bottom);
    EXPECT_EQ(back.left, c.crop.left);
    EXPECT_EQ(json::to_compact(write_crop(back)), text);
  }
  // Not finite has no JSON number: written null, which the reader refuses.
  const std::string text = json::to_compact(write_crop(Crop{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}));
  EXPECT_EQ(text, R"({"bottom":0.0,"left":0.0,"right":0.0,"top":null})");
  EXPECT_EQ(error_of<Crop>(text.c_str()), "invalid type: null, expected f64");
  EXPECT_EQ(error_of<Crop>(R"([0.1,0.2,0.3,0.4])"), "");
  EXPECT_EQ(error_of<Crop>(R"({"top":0,"right":0,"bottom":0})"), "missing field `left`");
}

TEST(WrittenRecords, ContentRectRoundTrips) {
  struct Case {
    CaptureContentRect rect;
    const char* text;
  };
  const Case cases[] = {
      {CaptureContentRect{0, 0, 1, 1}, R"({"height":1.0,"left":0.0,"top":0.0,"width":1.0})"},
      {CaptureContentRect{0.125, 0.0625, 0.75, 0.5}, R"({"height":0.5,"left":0.125,"top":0.0625,"width":0.75})"},
  };
  for (const Case& c : cases) {
    const std::string text = json::to_compact(write_capture_content_rect(c.rect));
    EXPECT_EQ(text, c.text);
    const CaptureContentRect back = read_ok<CaptureContentRect>(text);
    EXPECT_EQ(back.left, c.rect.left);
    EXPECT_EQ(back.top, c.rect.top);
    EXPECT_EQ(back.width, c.rect.width);
    EXPECT_EQ(back.height, c.rect.height);
    EXPECT_EQ(json::to_compact(write_capture_content_rect(back)), text);
  }
  EXPECT_EQ(error_of<CaptureContentRect>(R"([0,0,1])"),
            "invalid length 3, expected struct CaptureContentRect with 4 elements");
  EXPECT_EQ(error_of<CaptureContentRect>(R"({"left":0,"top":0,"width":1})"), "missing field `height`");
}

}  // namespace
}  // namespace vexlo::nle
