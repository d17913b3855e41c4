// Reels image storage: the size and dimension rules on real PNG files, a
// truncated body, the window's package, and the command.
#include <gtest/gtest.h>

#include <png.h>

#include "command_fixture.h"
#include "vexlo/nle/reels/png_check.h"
#include "vexlo/nle/reels/reels_images.h"

namespace vexlo::nle::reels {
namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::reels_project;
using Fixture = testing::ReelsCommandFixture;

void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// An 8-bit RGBA PNG of zero pixels, compressed fast. The writer's own
// choice for a row of zeros is no filter; named here, it skips trying all
// five on every row, which took most of this test's time at the largest
// size allowed. The bytes are the same.
std::string png_of(std::uint32_t width, std::uint32_t height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(std::size_t{width} * 4, 0);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string check(std::string_view bytes) {
  auto checked = check_png_image(bytes);
  return checked.ok() ? "ok" : checked.error().code;
}

TEST(ReelsImages, SizeSignatureAndDimensions) {
  const std::string small = png_of(3, 2);
  EXPECT_EQ(check(small), "ok");
  EXPECT_EQ(check(small.substr(0, 7)), kNotPngText);
  EXPECT_EQ(check("\xFF\xD8\xFF\xE0 JFIF image"), kNotPngText);
  // 32 MiB exactly passes the size rule (and then meets the decoder with
  // trailing bytes it does not read); one byte more is refused unread.
  std::string padded = small;
  padded.resize(32u * 1024 * 1024, '\0');
  EXPECT_EQ(check(padded), "ok");
  padded.push_back('\0');
  EXPECT_EQ(check(padded), kNotPngText);
  EXPECT_EQ(check(png_of(16385, 1)), kTooLargeText);
  EXPECT_EQ(check(png_of(16384, 2198)), kTooLargeText);
  EXPECT_EQ(check(png_of(16384, 2197)), "ok");
  // A valid header with a cut body: the decoder's message.
  const std::string mid = png_of(64, 64);
  const std::string truncated = check(mid.substr(0, mid.size() - 20));
  EXPECT_NE(truncated, "ok");
  EXPECT_NE(truncated, kNotPngText);
}

TEST_F(Fixture, StoresIntoTheWindowsPackageOnly) {
  const Value a = reels_project("A");
  Value b = reels_project("B");
  b["id"] = "reel-b";
  ASSERT_FALSE(create(a).starts_with("ERR"));
  ASSERT_FALSE(create(b).starts_with("ERR"));
  const std::string image = png_of(4, 4);
  const Value bytes(std::vector<std::uint8_t>(image.begin(), image.end()));
  auto store = [&](const std::string& package, const Value& data) {
    return call("nle_reels_store_image", {{"projectPath", (dir / package).string()}, {"bytes", data}});
  };
  // A package without reels.json, before the bytes are looked at.
  stdfs::create_directories(dir / "Plain.vexlo");
  EXPECT_EQ(store("Plain", Value::array()), "ERR Save the Reels project first");

  // Created last: B is the window's package.
  const std::string stored = store("B", bytes);
  ASSERT_TRUE(stored.starts_with("{")) << stored;
  const Value reply = Value::parse(stored);
  const stdfs::path path = reply["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), stdfs::canonical(dir / "B.vexlo") / "assets");
  EXPECT_EQ(testing::slurp(path), image);
  EXPECT_TRUE(reply["resourceUrl"].is_string());
  // The same bytes again: another file.
  const Value again = Value::parse(store("B", bytes));
  EXPECT_NE(again["path"], reply["path"]);

  // Read B, store into A: A is not the window's package.
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", (dir / "B").string()}}).starts_with("ERR"));
  EXPECT_EQ(store("A", bytes), "ERR MEDIA_OWNER_PROJECT_MISMATCH");
  // A truncated body stores nothing.
  const std::string cut = png_of(64, 64).substr(0, 60);
  EXPECT_TRUE(store("B", Value(std::vector<std::uint8_t>(cut.begin(), cut.end()))).starts_with("ERR "));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir / "B.vexlo" / "assets"), stdfs::directory_iterator()), 2);
  EXPECT_TRUE(stdfs::is_empty(dir / "A.vexlo" / "assets"));
  // Every lease of the stores ended.
  EXPECT_EQ(safety->counts()->leases, 0u);
  EXPECT_EQ(safety->counts()->abandoned_leases, 0u);
}

TEST_F(Fixture, AWindowThatNeverOpenedThePackage) {
  ASSERT_FALSE(create(reels_project("A")).starts_with("ERR"));
  const std::string image = png_of(2, 2);
  EXPECT_EQ(store_reels_image(reels_services(app, states, states, states, states), "main", (dir / "A").string(), image).error().code,
            "REELS_DOCUMENT_NOT_ADMITTED");
}

}  // namespace
}  // namespace vexlo::nle::reels
