// Pictures the page sends back: an item's pixels replaced, with or without
// a new place, and overlays of its own making.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_content.h"
#include "vexlo/core/base64.h"

namespace vexlo::collage {
namespace {

constexpr Language kEn = Language::English;

std::string png_url(const capture::RgbaImage& image, const char* head = "data:image/png;base64") {
  return std::string(head) + "," + encode_base64(capture::encode_png(image.pixels.data(), image.width, image.height).value());
}

std::string refusal(const Status& s) { return s ? "" : s.error().message; }

ScreenshotGroup two_items() {
  ScreenshotGroup g;
  g.record.items.push_back(test::item(1, test::solid(10, 10, 1), 0, 0));
  g.record.items.push_back(test::item(2, test::solid(10, 10, 2), 10, 0));
  g.record.items[1].metadata = "kept?";
  g.record.last_item_id = 2;
  EXPECT_TRUE(render_group_canvas(g, kEn));
  return g;
}

TEST(ItemContent, PayloadsAreReadByTheirBytes) {
  const auto image = test::pattern(7, 5, 3);
  auto labelled_jpeg = decode_layer_data_url(png_url(image, "data:image/jpeg;base64"), "Invalid layer data");
  ASSERT_TRUE(labelled_jpeg);
  EXPECT_EQ(labelled_jpeg->pixels, image.pixels);
  EXPECT_TRUE(decode_layer_data_url(png_url(image, ""), "Invalid layer data"));
  auto no_comma = decode_layer_data_url("data:image/png;base64", "Invalid collage overlay data");
  ASSERT_FALSE(no_comma);
  EXPECT_EQ(no_comma.error().message, "Invalid collage overlay data");
  std::string unpadded = png_url(image);
  while (unpadded.back() == '=') unpadded.pop_back();
  if (unpadded != png_url(image)) {
    EXPECT_FALSE(decode_layer_data_url(unpadded, "Invalid layer data"));
  }
  EXPECT_FALSE(decode_layer_data_url("x,aGVs bG8=", "Invalid layer data"));
}

// A picture FFmpeg wrote from `image` into a file of the given extension,
// and FFmpeg's own reading of that file back to RGBA.
struct Written {
  std::string bytes;
  capture::RgbaImage read_back;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Written written_by_ffmpeg(const capture::RgbaImage& image, const std::string& ext, const std::string& options) {
  const std::string dir = ::testing::TempDir();
  const std::string raw = dir + "/payload.rgba", file = dir + "/payload." + ext, back = dir + "/payload-back.rgba";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(image.pixels.data()),
                                             static_cast<std::streamsize>(image.pixels.size()));
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  const std::string write = "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + size + " -i '" + raw +
                            "' -frames:v 1 " + options + " '" + file + "'";
  const std::string read = "ffmpeg -v error -y -i '" + file + "' -f rawvideo -pix_fmt rgba '" + back + "'";
  EXPECT_EQ(std::system(write.c_str()), 0) << write;
  EXPECT_EQ(std::system(read.c_str()), 0) << read;
  Written w{file_bytes(file), {image.width, image.height, {}}};
  const std::string pixels = file_bytes(back);
  w.read_back.pixels.assign(pixels.begin(), pixels.end());
  return w;
}

// GIF and TIFF are read as well as PNG, JPEG, WebP and BMP, each known by
// its bytes: a GIF's transparent colour comes out transparent, a TIFF's
// alpha straight, the pixels as FFmpeg reads the same file.
TEST(ItemContent, GifAndTiffPayloadsAreRead) {
  capture::RgbaImage image = test::pattern(9, 6, 5);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const std::size_t pixel = i / 4;
    image.pixels[i + 3] = pixel % 5 == 0 ? 0 : pixel % 7 == 0 ? 128 : 255;
  }
  struct Case {
    const char* ext;
    std::string options;
  };
  const Case cases[] = {
      {"gif", "-vf 'split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128'"},
      {"tiff", "-pix_fmt rgba -compression_algo deflate"},
      {"tif", "-pix_fmt rgba -compression_algo raw"},
      {"bmp", "-pix_fmt bgra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const Written w = written_by_ffmpeg(image, c.ext, c.options);
    ASSERT_EQ(w.read_back.pixels.size(), image.pixels.size());
    std::size_t clear = 0;
    for (std::size_t i = 3; i < w.read_back.pixels.size(); i += 4) clear += w.read_back.pixels[i] == 0;
    EXPECT_GT(clear, 0u) << "the file keeps no transparency to read";
    auto decoded = decode_layer_data_url("data:image/png;base64," + encode_base64(w.bytes), "Invalid layer data");
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, image.width);
    ASSERT_EQ(decoded->height, image.height);
    ASSERT_EQ(decoded->pixels.size(), image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      const std::uint8_t alpha = w.read_back.pixels[i + 3];
      EXPECT_EQ(decoded->pixels[i + 3], alpha) << "pixel " << i / 4;
      if (alpha == 0) continue;
      // Colour under part alpha goes through the reader's premultiplication.
      const int slack = alpha == 255 ? 0 : 2;
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(decoded->pixels[i + k], w.read_back.pixels[i + k], slack) << "pixel " << i / 4 << " channel " << k;
    }
  }
  // A GIF with no image, or cut short, is refused with the reader's text.
  const Written gif = written_by_ffmpeg(image, "gif", "");
  for (const std::string& broken : {gif.bytes.substr(0, 13), gif.bytes.substr(0, gif.bytes.size() / 2)}) {
    auto refused = decode_layer_data_url("x," + encode_base64(broken), "Invalid layer data");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("GIF: ")) << refused.error().message;
  }
  const Written tiff = written_by_ffmpeg(image, "tiff", "-pix_fmt rgba");
  auto refused = decode_layer_data_url("x," + encode_base64(tiff.bytes.substr(0, 8)), "Invalid layer data");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("TIFF: ")) << refused.error().message;
}

TEST(ItemContent, ReplaceAndOverlayRules) {
  ScreenshotGroup g = two_items();
  EXPECT_EQ(refusal(replace_group_item_geometry(g, 99, make_pixels(test::solid(32001, 1, 1)), 0, 0, {}, kEn)),
            "Invalid layer size");
  EXPECT_EQ(refusal(replace_group_item_geometry(g, 99, make_pixels(test::solid(1, 1, 1)), 0, 0, {}, kEn)),
            "The group item was not found");
  g.record.items[0].locked = true;
  EXPECT_EQ(refusal(replace_group_item_image(g, 1, make_pixels(test::solid(3, 3, 1)), {}, kEn)),
            "The layer is locked");
  g.record.items[0].locked = false;

  // Auto-sized: a picture 40000 wide is refused and the item keeps all it had.
  const auto canvas = g.canvas;
  EXPECT_EQ(refusal(replace_group_item_image(g, 2, make_pixels(test::solid(40000, 1, 1)), "new", kEn)),
            "The group became too large. Reduce the gaps, or save and clear it");
  EXPECT_EQ(g.record.items[1].width(), 10u);
  EXPECT_EQ(g.record.items[1].metadata, std::optional<std::string>("kept?"));
  EXPECT_EQ(g.canvas, canvas);
  // Moving far to the left is refused and every item stays where it stood.
  EXPECT_FALSE(replace_group_item_geometry(g, 2, make_pixels(test::solid(5, 5, 1)), -40000, 0, {}, kEn));
  EXPECT_EQ(g.record.items[0].x, 0);
  EXPECT_EQ(g.record.items[1].x, 10);

  // No metadata argument clears it; position, kind and folder stay.
  g.record.items[1].folder_id = 3;
  ASSERT_TRUE(replace_group_item_image(g, 2, make_pixels(test::solid(4, 6, 9)), std::nullopt, kEn));
  EXPECT_FALSE(g.record.items[1].metadata);
  EXPECT_EQ(g.record.items[1].x, 10);
  EXPECT_EQ(g.record.items[1].folder_id, std::optional<std::uint64_t>(3));
  EXPECT_EQ(g.record.items[1].width(), 4u);

  ASSERT_TRUE(add_group_overlay_item(g, make_pixels(test::solid(2, 2, 1)), "p", -3, -4, std::nullopt, "m", kEn));
  EXPECT_EQ(g.record.items.back().kind, "overlay");
  EXPECT_EQ(g.record.items.back().id, 3u);
  EXPECT_EQ(g.record.items[0].x, 3);  // the group moved so that it starts at (0, 0)
  ASSERT_TRUE(add_group_overlay_item(g, make_pixels(test::solid(2, 2, 1)), "p", 0, 0, "", std::nullopt, kEn));
  EXPECT_EQ(g.record.items.back().kind, "");
  EXPECT_FALSE(add_group_overlay_item(g, make_pixels(test::solid(2, 2, 1)), "p", 40000, 0, {}, {}, kEn));
  EXPECT_EQ(g.record.items.size(), 4u);
  EXPECT_EQ(g.record.last_item_id, 5u);  // the refused overlay's id stays used
}

}  // namespace
}  // namespace vexlo::collage
