#pragma once
// The camera backends of Linux; `list_cameras` and `open_camera` pick one.

#include <memory>
#include <string>
#include <vector>

#include "vexlo/platform/camera_capture.h"

namespace vexlo::platform {

// Every /dev/video* node that captures video, with its MJPEG and YUYV sizes
// and rates.
std::vector<CameraDeviceInfo> list_v4l2_cameras();

// A V4L2 device read through FFmpeg's device layer.
Result<std::unique_ptr<CameraSession>> open_v4l2_camera(const std::string& device, const CameraFormat& format);

}  // namespace vexlo::platform
