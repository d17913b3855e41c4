// Premultiplied ARGB32 to straight RGBA: every conversion path this
// processor has (table, SSE2, AVX2) against exact integer division, over
// every alpha and channel, flat translucent runs and conversion in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <vector>

#include "unpremultiply_paths.h"
#include "vexlo/lottie/canvas.h"

namespace vexlo::lottie {
namespace {

using unpremultiply::Path;

std::vector<Path> paths() {
  std::vector<Path> out;
  for (Path p : {Path::table, Path::sse2, Path::avx2}) {
    if (unpremultiply::available(p)) out.push_back(p);
  }
  return out;
}

const char* name(Path p) { return p == Path::table ? "table" : p == Path::sse2 ? "sse2" : "avx2"; }

// Straight RGBA of one premultiplied word by exact integer division, capped
// at 255 for channels above their alpha.
std::array<std::uint8_t, 4> straight_pixel(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  const auto c = [a](std::uint32_t v) {
    return static_cast<std::uint8_t>(a == 0 ? 0u : std::min(255u, (v * 255 + a / 2) / a));
  };
  return {c((p >> 16) & 0xFF), c((p >> 8) & 0xFF), c(p & 0xFF), static_cast<std::uint8_t>(a)};
}

std::vector<std::uint8_t> straight(const std::vector<std::uint32_t>& in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size() * 4);
  for (std::uint32_t p : in) {
    const auto px = straight_pixel(p);
    out.insert(out.end(), px.begin(), px.end());
  }
  return out;
}

// Converted through `path`, once into a separate buffer and once in place.
void expect_path_converts(Path path, const std::vector<std::uint32_t>& in, const std::string& what) {
  const std::vector<std::uint8_t> want = straight(in);
  std::vector<std::uint8_t> out(in.size() * 4);
  unpremultiply::convert_with(path, in.data(), out.data(), in.size());
  EXPECT_EQ(out, want) << name(path) << ": " << what;
  std::vector<std::uint32_t> same = in;
  auto* bytes = reinterpret_cast<std::uint8_t*>(same.data());
  unpremultiply::convert_with(path, same.data(), bytes, same.size());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + want.size()), want) << name(path) << " in place: " << what;
}

TEST(LottieUnpremultiply, EveryAlphaAndChannelOnEveryPath) {
  std::cout << "paths:";
  for (Path p : paths()) std::cout << ' ' << name(p);
  std::cout << '\n';
  // Every channel value under every alpha, the ones above their alpha
  // (which the engine does not draw) capped at 255.
  std::vector<std::uint32_t> in;
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t c = 0; c < 256; ++c) in.push_back(a << 24 | c << 16 | (255 - c) << 8 | (c * 7 & 0xFF));
  }
  // The same words with runs of clear pixels between.
  std::vector<std::uint32_t> gaps(in.size() * 2, 0);
  for (std::size_t i = 0; i < in.size(); ++i) gaps[i * 2 + (i / 7) % 2] = in[i];
  for (Path p : paths()) {
    expect_path_converts(p, in, "every value");
    expect_path_converts(p, gaps, "with clear runs");
  }
}

// Flat translucent fills repeat the same words across a row, and the vector
// paths reuse their last conversion while the words repeat: runs of every
// length and phase, a colour change inside a group, clear and opaque
// pixels between, start offsets across the widest group of 32.
TEST(LottieUnpremultiply, RepeatedTranslucentRunsOnEveryPath) {
  const std::uint32_t words[] = {0xB3112233u, 0xB3112234u, 0x80FF0000u, 0x01010101u, 0x02FF8001u,
                                 0xFFFFFFFFu, 0x00000000u, 0xFE7F7F7Fu, 0x7F7F7F7Fu, 0x40FFFFFFu};
  std::vector<std::uint32_t> in;
  for (std::size_t run = 1; run <= 40; ++run) {
    for (std::size_t k = 0; k < std::size(words); ++k) in.insert(in.end(), run + k % 3, words[(run + k) % std::size(words)]);
    in.push_back(words[run % std::size(words)] ^ 0x00000100u);
  }
  for (Path p : paths()) {
    for (std::size_t start : {0u, 1u, 2u, 3u, 5u, 7u, 13u, 31u}) {
      expect_path_converts(p, std::vector<std::uint32_t>(in.begin() + static_cast<std::ptrdiff_t>(start), in.end()),
                           "from " + std::to_string(start));
    }
  }
}

// The public call takes one of the paths: short and long rows alike.
TEST(LottieUnpremultiply, PublicConversionMatchesExactDivision) {
  for (std::size_t count : {0u, 1u, 3u, 4u, 7u, 8u, 15u, 16u, 31u, 32u, 33u, 1920u}) {
    std::vector<std::uint32_t> in(count);
    for (std::size_t i = 0; i < count; ++i) in[i] = (i % 5 == 0) ? 0u : static_cast<std::uint32_t>(0x9A6B4C2Du * (i + 1)) | 0x10000000u;
    std::vector<std::uint8_t> out(count * 4);
    unpremultiply_argb32(in.data(), out.data(), count);
    EXPECT_EQ(out, straight(in)) << count;
  }
}

}  // namespace
}  // namespace vexlo::lottie
