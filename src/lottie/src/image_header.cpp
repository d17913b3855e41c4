// PNG and JPEG headers: only the kind and the pixel size are read; images are
// never decoded here.
#include "image_asset.h"

namespace vexlo::lottie {
namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint32_t be16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}

std::optional<ImageInfo> sniff_png(std::string_view b) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (b.size() < 24 || b.substr(0, 8) != std::string_view(kSignature, 8) || b.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  return ImageInfo{"png", be32(b, 16), be32(b, 20)};
}

// Walks the marker segments up to the first start-of-frame. Every length and
// size read is checked against the data: a segment that claims to run past
// the end ends the search without a size.
std::optional<ImageInfo> sniff_jpeg(std::string_view b) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 3 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  std::size_t offset = 2;
  while (offset < b.size()) {
    if (at(offset) != 0xFF) return std::nullopt;
    std::size_t m = offset + 1;
    while (m < b.size() && at(m) == 0xFF) ++m;
    if (m >= b.size()) return std::nullopt;
    const unsigned char marker = at(m);
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      offset = m + 1;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (m + 7 >= b.size()) return std::nullopt;
      return ImageInfo{"jpeg", be16(b, m + 6), be16(b, m + 4)};
    }
    if (m + 2 >= b.size()) return std::nullopt;
    offset = m + 1 + be16(b, m + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageInfo> sniff_image(std::string_view bytes) {
  if (auto png = sniff_png(bytes)) return png;
  return sniff_jpeg(bytes);
}

}  // namespace vexlo::lottie
