#include "vexlo/recording_session/camera_modes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "vexlo/core/decimal_text.h"

namespace vexlo::recording_session {

namespace {

constexpr CameraMode kCandidates[] = {
    {3840, 2160, 60}, {3840, 2160, 30}, {3840, 2160, 29.97}, {3840, 2160, 25}, {3840, 2160, 24},
    {2560, 1440, 60}, {2560, 1440, 30},
    {1920, 1080, 60}, {1920, 1080, 59.94}, {1920, 1080, 50}, {1920, 1080, 30}, {1920, 1080, 29.97},
    {1920, 1080, 25}, {1920, 1080, 24},
    {1280, 720, 60},  {1280, 720, 30},
};

std::string rate_text(double rate, double tolerance) {
  const double whole = std::round(rate);
  if (std::fabs(rate - whole) <= tolerance) return std::to_string(static_cast<long long>(whole));
  return fixed_decimal(rate, 2);
}

}  // namespace

std::vector<CameraMode> accepted_camera_modes(const std::vector<OfferedCameraFormat>& offered) {
  std::vector<CameraMode> out;
  for (const CameraMode& c : kCandidates) {
    const bool offers = std::any_of(offered.begin(), offered.end(), [&](const OfferedCameraFormat& f) {
      return f.width == c.width && f.height == c.height && std::fabs(f.frame_rate - c.frame_rate) <= 0.75;
    });
    if (offers) out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](const CameraMode& a, const CameraMode& b) {
    const std::uint64_t pa = std::uint64_t{a.width} * a.height, pb = std::uint64_t{b.width} * b.height;
    if (pa != pb) return pa > pb;
    return a.frame_rate > b.frame_rate;
  });
  if (out.empty() && !offered.empty()) out.push_back({offered[0].width, offered[0].height, offered[0].frame_rate});
  return out;
}

std::string camera_mode_text(const CameraMode& mode) {
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" + rate_text(mode.frame_rate, 1e-9);
}

std::optional<CameraMode> parse_camera_mode(std::string_view text) {
  const auto x = text.find('x');
  const auto at = text.find('@');
  if (x == std::string_view::npos || at == std::string_view::npos || at < x) return std::nullopt;
  CameraMode m;
  const auto w = text.substr(0, x), h = text.substr(x + 1, at - x - 1), r = text.substr(at + 1);
  if (std::from_chars(w.data(), w.data() + w.size(), m.width).ptr != w.data() + w.size() ||
      std::from_chars(h.data(), h.data() + h.size(), m.height).ptr != h.data() + h.size())
    return std::nullopt;
  const auto rate = parse_decimal_text(r);
  if (!rate) return std::nullopt;
  m.frame_rate = *rate;
  if (m.width == 0 || m.height == 0 || !(m.frame_rate > 0)) return std::nullopt;
  return m;
}

std::string camera_mode_label(const CameraMode& mode) {
  const std::string lines = mode.height >= 2160 ? "4K" : std::to_string(mode.height) + "p";
  return lines + " · " + rate_text(mode.frame_rate, 0.02) + " FPS";
}

std::optional<CameraProfile> parse_camera_profile(std::string_view name) {
  if (name == "economy") return CameraProfile::Economy;
  if (name == "high") return CameraProfile::High;
  if (name == "maximum") return CameraProfile::Maximum;
  return std::nullopt;
}

CameraBitrates camera_bitrates(const CameraMode& mode) {
  if (mode.height >= 2160) return {18, 35, 50};
  if (mode.height >= 1080 && mode.frame_rate > 45) return {10, 20, 30};
  if (mode.height >= 1080) return {7, 12, 18};
  return {4, 6, 8};
}

std::uint32_t camera_bitrate_mbps(const CameraMode& mode, CameraProfile profile) {
  const CameraBitrates b = camera_bitrates(mode);
  switch (profile) {
    case CameraProfile::Economy: return b.economy;
    case CameraProfile::Maximum: return b.maximum;
    case CameraProfile::High: break;
  }
  return b.high;
}

}  // namespace vexlo::recording_session
