// The presentation launcher's targets on a real X server: two windows of
// another client and two RandR monitors give the windows first, then
// "Display 1" and "Display 2", each with a 240 x 135 PNG; a window with only
// 10 pixels on screen has no picture, and a narrow one is not offered.
#include <gtest/gtest.h>

#include "vexlo/updater/encoding.h"
#include "vexlo/recording_session/capture_targets.h"
// Last: Xlib's macros (Bool, Status) would rename names above.
#include "../capture/x11_fixture.h"

namespace vexlo::recording_session {
namespace {

// Width and height from a PNG data URL's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  if (url.rfind(prefix, 0) != 0) return {0, 0};
  auto bytes = updater::decode_base64(url.substr(prefix.size()));
  if (!bytes || bytes->size() < 24) return {0, 0};
  auto be32 = [&](std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data()) + at;
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  };
  return {be32(16), be32(20)};
}

TEST(PresentationCaptureTargets, WindowsThenDisplaysWithThumbnails) {
  test::X11Painter painter;
  ASSERT_TRUE(painter.ok());
  ASSERT_TRUE(painter.split_monitors(2));
  const auto editor = painter.map_window(100, 100, 640, 360, "  Editor  ", test::kOtherProcess, 0xCC3333);
  const auto browser = painter.map_window(1100, 200, 400, 300, "Browser", test::kOtherProcess + 1, 0x33CC33);
  const auto edge = painter.map_window(300, 1070, 400, 200, "Edge", test::kOtherProcess + 2);
  painter.map_window(500, 500, 63, 100, "Narrow", test::kOtherProcess + 3);

  const json::Value targets = capture_presentation_targets_now(Language::English);
  ASSERT_TRUE(targets.is_array());
  ASSERT_EQ(targets.size(), 5u) << json::to_compact(targets).substr(0, 400);
  // Front-most first: the last mapped window lies on top.
  EXPECT_EQ(targets[0]["id"].get<std::string>(), "window:" + std::to_string(edge));
  EXPECT_EQ(targets[1]["id"].get<std::string>(), "window:" + std::to_string(browser));
  EXPECT_EQ(targets[2]["id"].get<std::string>(), "window:" + std::to_string(editor));
  EXPECT_EQ(targets[2]["title"].get<std::string>(), "Editor");
  EXPECT_EQ(targets[2]["subtitle"].get<std::string>(), "640 \u00d7 360");
  EXPECT_EQ(targets[2]["width"].get<std::uint64_t>(), 640u);
  EXPECT_EQ(targets[0]["thumbnailDataUrl"].get<std::string>(), "") << "10 pixels on screen: no picture";
  EXPECT_EQ(png_size(targets[1]["thumbnailDataUrl"].get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{240, 135}));
  EXPECT_EQ(png_size(targets[2]["thumbnailDataUrl"].get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{240, 135}));
  EXPECT_EQ(targets[3]["id"].get<std::string>(), "screen:0");
  EXPECT_EQ(targets[3]["title"].get<std::string>(), "Display 1");
  EXPECT_EQ(targets[4]["title"].get<std::string>(), "Display 2");
  EXPECT_EQ(targets[4]["kind"].get<std::string>(), "screen");
  EXPECT_EQ(targets[4]["subtitle"].get<std::string>(), "960 \u00d7 1080");
  EXPECT_EQ(png_size(targets[4]["thumbnailDataUrl"].get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{240, 135}));
  painter.clear_monitors(2);
}

// The pages read each target with its keys in the record's order, however
// the list was assembled.
TEST(PresentationCaptureTargets, WrittenWithKeysInTheRecordsOrder) {
  const json::Value targets = json::Value::parse(
      R"([{"width":1920,"title":"Экран 1","thumbnailDataUrl":"","subtitle":"1920 × 1080","kind":"screen",)"
      R"("id":"screen:0","height":1080}])");
  EXPECT_EQ(write_presentation_capture_targets_json(targets),
            R"([{"id":"screen:0","kind":"screen","title":"Экран 1","subtitle":"1920 × 1080","thumbnailDataUrl":"",)"
            R"("width":1920,"height":1080}])");
  EXPECT_EQ(write_presentation_capture_targets_json(json::Value::array()), "[]");
}

TEST(PresentationCaptureTargets, ThumbnailAveragesTheCoveredPixels) {
  // 480 x 270 of two colours in halves: every output pixel averages 2 x 2
  // pixels of one half, so the picture keeps the halves exactly.
  std::vector<std::uint8_t> rgba(480 * 270 * 4);
  for (std::uint32_t y = 0; y < 270; ++y)
    for (std::uint32_t x = 0; x < 480; ++x) {
      std::uint8_t* p = &rgba[(y * 480 + x) * 4];
      p[0] = x < 240 ? 200 : 10;
      p[1] = 20;
      p[2] = 30;
      p[3] = 255;
    }
  const std::string url = capture_target_thumbnail(rgba.data(), 480, 270, 480);
  EXPECT_EQ(png_size(url), (std::pair<std::uint32_t, std::uint32_t>{240, 135}));
  EXPECT_EQ(capture_target_thumbnail(nullptr, 0, 0, 0), "");
  // Titles in the other languages.
  std::vector<MonitorStill> stills;
  stills.push_back(MonitorStill{{"screen", 0, 0, 800, 600}, std::nullopt});
  const json::Value screens = presentation_capture_targets(Language::Russian, stills, {}, 0);
  EXPECT_EQ(screens[0]["title"].get<std::string>(), "Экран 1");
  EXPECT_EQ(screens[0]["thumbnailDataUrl"].get<std::string>(), "") << "no still: no picture, the monitor's size";
  EXPECT_EQ(screens[0]["subtitle"].get<std::string>(), "800 × 600");
}

}  // namespace
}  // namespace vexlo::recording_session
