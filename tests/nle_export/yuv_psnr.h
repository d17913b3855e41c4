#pragma once
// A preview's picture against an exported frame: the picture is taken to
// the export's 4:2:0 BT.709 limited-range planes by FFmpeg through the
// Maximum export's own conversion (the master's Lanczos 4:4:4 planes, then
// its 4:2:0 sited on the even columns), so what remains between the two is the drawing and
// the encoder's loss alone; each plane's PSNR is then measured.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::test_yuv {

struct PlanePsnr {
  double y = 0, u = 0, v = 0;
};

// The FFmpeg command that reads `raw`, a w×h picture of `format` ("rgb24",
// "bgra"), and writes its yuv420p planes to its standard output.
inline std::string export_planes_command(const std::string& raw, const std::string& format, int width, int height) {
  return "ffmpeg -v error -f rawvideo -pix_fmt " + format + " -s " + std::to_string(width) + "x" +
         std::to_string(height) + " -i '" + raw +
         "' -vf scale=in_color_matrix=bt709:out_color_matrix=bt709:out_range=tv:flags=lanczos+accurate_rnd+full_chroma_int,"
         "format=yuv444p,scale=flags=bilinear+accurate_rnd:out_h_chr_pos=0,format=yuv422p,scale=flags=area+accurate_rnd,"
         "format=yuv420p -pix_fmt yuv420p -f rawvideo -";
}

// The FFmpeg command that writes every decoded frame of `film` as yuv420p
// to its standard output, frame n n-th.
inline std::string film_planes_command(const std::string& film) {
  return "ffmpeg -v error -i '" + film + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
}

// A raw stream of frames of `size` bytes each, cut into them (a short tail
// left out).
inline std::vector<std::string> split_frames(const std::string& all, std::size_t size) {
  std::vector<std::string> frames;
  for (std::size_t n = 0; size && (n + 1) * size <= all.size(); ++n) frames.push_back(all.substr(n * size, size));
  return frames;
}

inline double plane_psnr(const std::string& a, const std::string& b, std::size_t from, std::size_t count) {
  double squared = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double d = double(static_cast<unsigned char>(a[i])) - double(static_cast<unsigned char>(b[i]));
    squared += d * d;
  }
  const double mse = count ? squared / double(count) : 0;
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Two yuv420p frames of w×h; zeros when either is of another size.
inline PlanePsnr yuv420_psnr(const std::string& a, const std::string& b, int width, int height) {
  const std::size_t luma = std::size_t(width) * height, chroma = std::size_t(width / 2) * (height / 2);
  if (a.size() != luma + 2 * chroma || b.size() != a.size()) return {};
  return {plane_psnr(a, b, 0, luma), plane_psnr(a, b, luma, chroma), plane_psnr(a, b, luma + chroma, chroma)};
}

}  // namespace vexlo::test_yuv
