// Premultiplied ARGB32 to straight RGBA. Opaque and clear pixels, the bulk
// of a title card, take a fast path; the rest divide by table lookup.
#include <array>
#include <cstring>

#include "vexlo/lottie/canvas.h"

namespace vexlo::lottie {
namespace {

struct Table {
  // value[a][c] = round(c · 255 / a), capped at 255.
  std::array<std::array<std::uint8_t, 256>, 256> value{};
  Table() {
    for (unsigned a = 1; a < 256; ++a) {
      for (unsigned c = 0; c < 256; ++c) {
        const unsigned v = (c * 255 + a / 2) / a;
        value[a][c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

void unpremultiply_argb32(const std::uint32_t* in, std::uint8_t* out, std::size_t count) {
  const Table& t = table();
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    const std::uint32_t p = in[i];
    const std::uint32_t a = p >> 24;
    if (a == 0) {
      std::memset(out, 0, 4);
      continue;
    }
    const std::uint8_t r = static_cast<std::uint8_t>(p >> 16), g = static_cast<std::uint8_t>(p >> 8),
                       b = static_cast<std::uint8_t>(p);
    if (a == 255) {
      out[0] = r;
      out[1] = g;
      out[2] = b;
    } else {
      const auto& row = t.value[a];
      out[0] = row[r];
      out[1] = row[g];
      out[2] = row[b];
    }
    out[3] = static_cast<std::uint8_t>(a);
  }
}

}  // namespace vexlo::lottie
