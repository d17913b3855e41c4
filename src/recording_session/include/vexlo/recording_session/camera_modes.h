#pragma once
// The camera modes a presentation recording offers: the candidates a
// camera is tried in, the modes it accepts in order, their texts, and the
// encoding profiles' bit rates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::recording_session {

struct CameraMode {
  std::uint32_t width = 0, height = 0;
  double frame_rate = 0;
  bool operator==(const CameraMode&) const = default;
};

// What the device offers, as listed by the camera layer.
struct OfferedCameraFormat {
  std::uint32_t width = 0, height = 0;
  double frame_rate = 0;
};

// The candidates a device offers (its size, and a rate within 0.75 of the
// candidate's), largest pixel count first, then the fastest; without any,
// the device's own first format.
std::vector<CameraMode> accepted_camera_modes(const std::vector<OfferedCameraFormat>& offered);

// "<width>x<height>@<rate>", and back.
std::string camera_mode_text(const CameraMode& mode);
std::optional<CameraMode> parse_camera_mode(std::string_view text);
// "<height>p · <rate> FPS" ("4K" from 2160 lines), the rate whole within 0.02.
std::string camera_mode_label(const CameraMode& mode);

enum class CameraProfile : std::uint8_t { Economy, High, Maximum };
std::optional<CameraProfile> parse_camera_profile(std::string_view name);
// Video bit rates in Mbit/s: economy, high, maximum.
struct CameraBitrates {
  std::uint32_t economy = 0, high = 0, maximum = 0;
  bool operator==(const CameraBitrates&) const = default;
};
CameraBitrates camera_bitrates(const CameraMode& mode);
std::uint32_t camera_bitrate_mbps(const CameraMode& mode, CameraProfile profile);

}  // namespace vexlo::recording_session
