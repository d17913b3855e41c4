// Cameras are V4L2 devices here; no other camera backend is built.
#include "camera_backends.h"

namespace vexlo::platform {

std::vector<CameraDeviceInfo> list_cameras() { return list_v4l2_cameras(); }

Result<std::unique_ptr<CameraSession>> open_camera(const std::string& device, const CameraFormat& format) {
  return open_v4l2_camera(device, format);
}

}  // namespace vexlo::platform
