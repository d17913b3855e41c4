// Camera modes as texts: written and read back with a point, whether the
// rate is whole or not, and nothing else read as one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/recording_session/camera_modes.h"

namespace vexlo::recording_session {
namespace {

TEST(CameraModes, TextsAndLabels) {
  struct Row {
    CameraMode mode;
    std::string text;
    std::string label;
  };
  const Row rows[] = {
      {{1920, 1080, 29.97}, "1920x1080@29.97", "1080p · 29.97 FPS"},
      {{1920, 1080, 59.94}, "1920x1080@59.94", "1080p · 59.94 FPS"},
      {{1280, 720, 30}, "1280x720@30", "720p · 30 FPS"},
      {{3840, 2160, 29.99}, "3840x2160@29.99", "4K · 30 FPS"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(camera_mode_text(row.mode), row.text);
    EXPECT_EQ(camera_mode_label(row.mode), row.label);
    EXPECT_EQ(parse_camera_mode(row.text), row.mode) << row.text;
  }
}

// The recorded webcam's bit rate (Mbit/s) by mode and profile, at each
// band's edges: 2160 lines and more; 1080 and more above 45 frames a
// second; 1080 and more; anything smaller.
TEST(CameraModes, BitRatesByModeAndProfile) {
  const struct Row {
    CameraMode mode;
    std::uint32_t economy, high, maximum;
  } rows[] = {
      {{3840, 2160, 30}, 18, 35, 50},  {{4096, 2304, 60}, 18, 35, 50}, {{1920, 1080, 60}, 10, 20, 30},
      {{1920, 1080, 45.01}, 10, 20, 30}, {{1920, 1080, 45}, 7, 12, 18},  {{1920, 1080, 30}, 7, 12, 18},
      {{2560, 1440, 30}, 7, 12, 18},   {{1280, 720, 60}, 4, 6, 8},      {{640, 1079, 30}, 4, 6, 8},
  };
  for (const Row& r : rows) {
    const std::string mode = camera_mode_text(r.mode);
    EXPECT_EQ(camera_bitrate_mbps(r.mode, CameraProfile::Economy), r.economy) << mode;
    EXPECT_EQ(camera_bitrate_mbps(r.mode, CameraProfile::High), r.high) << mode;
    EXPECT_EQ(camera_bitrate_mbps(r.mode, CameraProfile::Maximum), r.maximum) << mode;
  }
  EXPECT_EQ(parse_camera_profile("high"), CameraProfile::High);
  EXPECT_EQ(parse_camera_profile("High"), std::nullopt);
}

TEST(CameraModes, OnlyWholeTextsParse) {
  for (const char* bad : {"1920x1080@29,97", "1920x1080@", "1920x1080@ 30", "1920x1080@30fps", "1920x1080@inf",
                          "1920x1080@nan", "1920x1080@0", "1920x1080@-30", "0x1080@30", "1920@30", "x1080@30"})
    EXPECT_EQ(parse_camera_mode(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_camera_mode("1920x1080@+30"), (CameraMode{1920, 1080, 30}));
}

}  // namespace
}  // namespace vexlo::recording_session
