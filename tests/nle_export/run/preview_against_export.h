#pragma once
// The preview's pictures held against a Compatible export of the same
// document: the export read back whole in one decode, and the pictures taken
// to its planes together in one FFmpeg run (each frame of a raw stream is
// converted on its own, so the planes are those of one run a picture). An
// FFmpeg start a picture cost more than the drawing it measured.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../render/compositor_fixture.h"
#include "../yuv_psnr.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

inline std::vector<std::string> yuv420_frames(const std::string& all, std::uint32_t width, std::uint32_t height) {
  return test_yuv::split_frames(all, std::size_t(width) * height * 3 / 2);
}

// Every decoded frame of the export as yuv420p, frame n at index n.
inline std::vector<std::string> export_planes(const std::string& out, std::uint32_t width, std::uint32_t height) {
  return yuv420_frames(capture_output(test_yuv::film_planes_command(out)), width, height);
}

// The preview's BGRA pictures through the export's conversion, in order.
inline std::vector<std::string> preview_planes(const std::filesystem::path& dir,
                                               const std::vector<export_render::BgraFrame>& pictures,
                                               std::uint32_t width, std::uint32_t height) {
  const std::filesystem::path raw = dir / "preview.bgra";
  {
    std::ofstream file(raw, std::ios::binary | std::ios::trunc);
    for (const export_render::BgraFrame& p : pictures)
      file.write(reinterpret_cast<const char*>(p.pixels.data()), std::streamsize(p.pixels.size()));
  }
  return yuv420_frames(capture_output(test_yuv::export_planes_command(raw.string(), "bgra", int(width), int(height))),
                       width, height);
}

}  // namespace vexlo::nle::testing
