// The cameras present: every /dev/video* node that captures video, with
// the sizes and rates it offers in MJPEG or YUYV (VIDIOC_ENUM_FMT,
// VIDIOC_ENUM_FRAMESIZES, VIDIOC_ENUM_FRAMEINTERVALS).
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "camera_backends.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::platform {
namespace {

// Finds usable cameras by asking the nodes under /dev what they can do. `list_v4l2_cameras` opens
// and filters the nodes, `formats_of` walks pixel formats and sizes, and `add_rates` appends the
// rates of one size. The kernel's enumerations run by index until the ioctl fails, which marks the
// end of a list and is not treated as an error. All requests pass through this wrapper, which
// repeats a call interrupted by a signal, so an interruption does not cut a list short.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// V4L2 reports the time between pictures, so the rate is the inverted fraction: 1/30 s gives 30,
// and 1001/30000 s gives about 29.97.
void add_rates(int fd, std::uint32_t pixel_format, std::uint32_t w, std::uint32_t h, std::vector<CameraFormat>& out) {
  v4l2_frmivalenum ival{};
  ival.pixel_format = pixel_format;
  ival.width = w;
  ival.height = h;
  for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      // A zero numerator would divide by zero; this entry is skipped and the next index is tried.
      if (ival.discrete.numerator == 0) continue;
      out.push_back({w, h, static_cast<double>(ival.discrete.denominator) / ival.discrete.numerator});
    } else {
      // A range: its fastest rate and, where it reaches them, the usual ones.
      const auto& s = ival.stepwise;
      if (s.min.numerator == 0 || s.max.numerator == 0) break;
      // The shortest interval is the highest rate. A range from 1/60 s to 1/15 s gives fastest 60
      // and slowest 15, so all the usual rates fit and 60 is added twice; `formats_of` removes the
      // repeat.
      const double fastest = static_cast<double>(s.min.denominator) / s.min.numerator;
      const double slowest = static_cast<double>(s.max.denominator) / s.max.numerator;
      for (double r : {fastest, 60.0, 59.94, 50.0, 30.0, 29.97, 25.0, 24.0})
        if (r <= fastest + 1e-6 && r >= slowest - 1e-6) out.push_back({w, h, r});
      // A range is described by a single entry, so there is no further index to ask for.
      break;
    }
  }
}

std::vector<CameraFormat> formats_of(int fd) {
  std::vector<CameraFormat> out;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    // These are the two formats that `open_v4l2_camera` requests; a size offered solely in others
    // could not be opened.
    if (desc.pixelformat != V4L2_PIX_FMT_MJPEG && desc.pixelformat != V4L2_PIX_FMT_YUYV) continue;
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        add_rates(fd, desc.pixelformat, size.discrete.width, size.discrete.height, out);
      } else {
        // Stepwise sizes: the usual sizes that fit.
        const auto& s = size.stepwise;
        // A device ranging from 160×120 to 1920×1080 yields 1920×1080 and 1280×720.
        for (auto [w, h] : {std::pair{3840u, 2160u}, {2560u, 1440u}, {1920u, 1080u}, {1280u, 720u}})
          if (w >= s.min_width && w <= s.max_width && h >= s.min_height && h <= s.max_height)
            add_rates(fd, desc.pixelformat, w, h, out);
        break;
      }
    }
  }
  // Sorting puts equal entries side by side, which `std::unique` needs. Entries do not carry the
  // pixel format, so 1280×720 at 30 in both MJPEG and YUYV becomes one.
  std::sort(out.begin(), out.end(), [](const CameraFormat& a, const CameraFormat& b) {
    return std::tie(a.width, a.height, a.frame_rate) < std::tie(b.width, b.height, b.frame_rate);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::vector<CameraDeviceInfo> list_v4l2_cameras() {
  std::vector<CameraDeviceInfo> out;
  // With the error code, a /dev that cannot be opened gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("video")) continue;
    fs::UniqueFd fd(::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    // A node that cannot be opened, for example for lack of permission, is left out without an
    // error.
    if (!fd.valid()) continue;
    v4l2_capability cap{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) continue;
    // `capabilities` describes the whole device and `device_caps` this node. One camera can have
    // several nodes, and the narrower set tells the capturing node from, say, its metadata node.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    CameraDeviceInfo info{entry.path().string(), reinterpret_cast<const char*>(cap.card), formats_of(fd.get())};
    if (!info.formats.empty()) out.push_back(std::move(info));
  }
  // Directory order is unspecified, so sorting makes the result stable. It compares text:
  // /dev/video10 comes before /dev/video2.
  std::sort(out.begin(), out.end(), [](const CameraDeviceInfo& a, const CameraDeviceInfo& b) { return a.id < b.id; });
  return out;
}

}  // namespace vexlo::platform
