// Pictures entering and leaving the group outside the edit commands: a
// finished capture appended or replacing an item, image files as layers,
// and the composed picture saved to the screenshot folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "collage_test_images.h"
#include "vexlo/collage/group_roads.h"
#include "vexlo/collage/item_edits.h"
#include "vexlo/core/base64.h"
#include "vexlo/update_safety/native_publication.h"

namespace vexlo::collage {
namespace {

namespace fs = std::filesystem;
constexpr Language kEn = Language::English;

// Wraps a picture the way a finished capture arrives: a PNG data URL with the size stated beside
// it. A test can change the stated size to make the two disagree.
capture::ScreenshotSubmission submission_of(const capture::RgbaImage& image) {
  auto png = capture::encode_png(image.pixels.data(), image.width, image.height);
  EXPECT_TRUE(png);
  return {"data:image/png;base64," + encode_base64(png.value()), image.width, image.height};
}

// begin_mutation also admits the group, so some tests call this only for that and drop the result.
// The number stands for the group's current generation; a clear, or opening an image as the
// workspace, makes an earlier one stale.
std::uint64_t token(GroupState& state) { return state.begin_mutation().value(); }

class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vexlo-collage-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : "/tmp";
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  std::string write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before its path is handed out.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

 private:
  fs::path dir_;
};

std::string png_file(const capture::RgbaImage& image) {
  return capture::encode_png(image.pixels.data(), image.width, image.height).value();
}

// A bottom-up 24-bit bitmap with the given pixels.
std::string bmp_file(const capture::RgbaImage& image) {
  // Bitmap rows are padded to a multiple of four bytes: a width of 17 needs 51 bytes, and (51 + 3)
  // & ~3 gives 52.
  const std::uint32_t stride = (image.width * 3 + 3) & ~3u;
  // 54 is the 14-byte file header plus the 40-byte info header. For 17 x 9 the file is 54 + 52 * 9
  // = 522 bytes.
  const std::uint32_t size = 54 + stride * image.height;
  std::string out(size, '\0');
  // Writes the low byte first, as the format requires, whatever the byte order of the machine.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  // The pixels start at byte 54, right behind the two headers; the 40 after it is the info
  // header's own length.
  put32(10, 54);
  put32(14, 40);
  put32(18, image.width);
  // A positive height means that the rows are stored from the bottom up, which the loop below
  // follows.
  put32(22, image.height);
  // The plane count and the 24 bits per pixel are 16-bit fields. The string starts out zeroed, so
  // writing the low byte is enough, and the fields left at zero mean no compression.
  out[26] = 1;
  out[28] = 24;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const auto* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      // The top row goes last: with 9 rows of 52 bytes, y = 0 starts at 54 + 8 * 52 = 470. The
      // bytes are stored blue, green, red, and alpha is dropped, so only an opaque picture reads
      // back equal.
      char* d = &out[54 + (image.height - 1 - y) * stride + x * 3];
      d[0] = static_cast<char>(p[2]);
      d[1] = static_cast<char>(p[1]);
      d[2] = static_cast<char>(p[0]);
    }
  return out;
}

TEST(GroupCapture, CapturesAppendSideBySideAndAClearRefusesTheWaitingOne) {
  GroupState state;
  // Square captures: beside the first one scores as well as below it, and
  // the right side comes first.
  const auto shot = test::pattern(300, 300, 3);
  const std::uint64_t first_token = token(state);
  auto first = add_capture_to_group(state, first_token, submission_of(shot), kEn);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->groupItems, 1u);
  // Joining the group writes no file, so there is no saved path.
  EXPECT_FALSE(first->savedPath);
  EXPECT_EQ(first->width, 300u);
  EXPECT_EQ(first->height, 300u);
  EXPECT_GT(first->bytes, 0u);

  auto second = add_capture_to_group(state, token(state), submission_of(test::pattern(300, 300, 9)), kEn);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->groupItems, 2u);
  // The reported size is that of the whole group, 300 + 300, not of the capture just added.
  EXPECT_EQ(second->width, 600u);
  const auto status = state.status();
  EXPECT_EQ(status.items[1].x, 300);
  EXPECT_EQ(status.items[1].y, 0);
  // Each capture is one step in the history.
  EXPECT_EQ(state.undo_depth(), 2u);

  // A capture begun before a clear finds the group no longer admitted.
  const std::uint64_t waiting = token(state);
  state.clear();
  auto refused = add_capture_to_group(state, waiting, submission_of(shot), kEn);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "COLLAGE_ADMISSION_REQUIRED");
  EXPECT_TRUE(state.status().items.empty());
  // ... and once something admitted it again, the generation has moved on.
  (void)token(state);
  refused = add_capture_to_group(state, waiting, submission_of(shot), kEn);
  EXPECT_EQ(refused.error().code, "COLLAGE_GENERATION_CHANGED");

  // A submission that does not decode changes nothing.
  capture::ScreenshotSubmission broken = submission_of(shot);
  // The PNG is still 300 pixels wide, so the stated 301 contradicts it and the submission is
  // refused.
  broken.width = 301;
  EXPECT_FALSE(add_capture_to_group(state, token(state), broken, kEn));
  EXPECT_TRUE(state.status().items.empty());
}

TEST(GroupCapture, ReplacingKeepsTheItemsPlaceAndARefusedRenderPutsItBack) {
  GroupState state;
  ASSERT_TRUE(add_capture_to_group(state, token(state), submission_of(test::solid(100, 100, 1)), kEn));
  ASSERT_TRUE(add_capture_to_group(state, token(state), submission_of(test::solid(100, 100, 2)), kEn));
  // Gives the item a folder and a lock, so that the replacement has more than a position to
  // preserve. The folder number is written straight into the record; no folder 4 is created.
  ASSERT_TRUE(state.run_edit(token(state), kEn, [](ScreenshotGroup& g, Language) {
    g.record.items[1].folder_id = 4;
    return set_group_item_locked(g, 2, true);
  }));
  // The lock does not stop a replacement. The new picture has another size, yet the item stays at
  // x 100, so the group becomes 100 + 40 = 140 wide.
  auto replaced = replace_group_item_from_capture(state, 2, token(state), submission_of(test::pattern(40, 60)), kEn);
  ASSERT_TRUE(replaced) << replaced.error().message;
  auto item = state.status().items[1];
  EXPECT_EQ(item.id, 2u);
  EXPECT_EQ(item.x, 100);
  EXPECT_TRUE(item.locked);
  EXPECT_EQ(item.folderId, std::optional<std::uint64_t>(4));
  EXPECT_EQ(item.width, 40u);
  EXPECT_EQ(item.height, 60u);
  EXPECT_EQ(replaced->width, 140u);

  // Undo brings back the old picture exactly.
  const auto after = *state.canvas();
  ASSERT_TRUE(state.undo(kEn));
  EXPECT_EQ(state.status().items[1].width, 100u);
  // Redo is compared by pixels: it has to bring back the replacement's picture, not only its size.
  ASSERT_TRUE(state.redo(kEn));
  EXPECT_EQ(state.canvas()->pixels, after.pixels);

  // Too large for the group: the reply is the too-large text, the group and
  // its history as before.
  ASSERT_TRUE(state.run_edit(token(state), kEn, [](ScreenshotGroup& g, Language l) {
    // The group then shifts right by 31800 so that it starts at 0 again. Item 2 moves from 100 to
    // 31900 and, at 40 wide, ends at 31940, still within the 32000 limit.
    return move_group_item(g, 1, -31800, 0, l);
  }));
  // A copy of the canvas, so that the comparison after the refusal is with the earlier pixels and
  // not with whatever the state holds by then.
  const auto spread = *state.canvas();
  const std::size_t depth = state.undo_depth();
  auto refused =
      replace_group_item_from_capture(state, 2, token(state), submission_of(test::solid(120, 60, 5)), kEn);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "COLLAGE_TOO_LARGE");
  EXPECT_EQ(state.undo_depth(), depth);
  EXPECT_EQ(state.status().items[1].width, 40u);
  EXPECT_EQ(state.status().items[1].x, 31900);
  EXPECT_EQ(state.canvas()->pixels, spread.pixels);

  ASSERT_TRUE(state.run_edit(token(state), kEn, [](ScreenshotGroup& g, Language l) {
    return remove_group_item(g, 2, l);
  }));
  // The token is fresh, so the refusal is about the missing item and not about a changed
  // generation.
  auto gone = replace_group_item_from_capture(state, 2, token(state), submission_of(test::solid(5, 5, 1)), kEn);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "The collage layer no longer exists");
}

TEST(GroupLayers, FilesAreOneStepAndAnUnreadableOneAddsNothing) {
  Scratch scratch;
  const auto a = test::pattern(30, 20, 1), b = test::pattern(17, 9, 2), c = test::pattern(8, 8, 3);
  // The patterns have different sizes and seeds, so a mixed-up order or picture would show. Their
  // alpha is 255 throughout, which the bitmap needs, as it stores none.
  const std::string pa = scratch.write("a.PNG", png_file(a));
  const std::string pb = scratch.write("b.bmp", bmp_file(b));
  const std::string pc = scratch.write("c.png", png_file(c));
  const std::string broken = scratch.write("d.jpg", "not a jpeg");

  GroupState state;
  ASSERT_TRUE(add_capture_to_group(state, token(state), submission_of(test::solid(10, 10, 4)), kEn));
  // The unreadable file stands between two good ones, so this also shows that the one before it is
  // not left behind in the group.
  auto refused = run_layer_command(state, {pa, broken, pc}, false, Language::Russian);
  ASSERT_FALSE(refused);
  // rfind with position 0 matches only at the very start. The reason that follows the colon is
  // left open.
  EXPECT_EQ(refused.error().message.rfind("Не удалось открыть изображение (" + broken + "): ", 0), 0u)
      << refused.error().message;
  EXPECT_EQ(state.status().items.size(), 1u);
  EXPECT_EQ(state.undo_depth(), 1u);

  auto added = run_layer_command(state, {pa, pb, pc}, false, kEn);
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_EQ(added->items.size(), 4u);
  // Three files add a single step to the one the capture made.
  EXPECT_EQ(state.undo_depth(), 2u);
  // The bitmap's pixels arrive as they were written.
  {
    // The capture is item 1 and the files follow in the order given, so the bitmap is item 3.
    auto url = state.item_data_url(3);
    ASSERT_TRUE(url);
    auto png = capture::decode_base64_strict(url->substr(std::string("data:image/png;base64,").size()));
    auto decoded = capture::decode_image(png.value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, b.pixels);
  }
  ASSERT_TRUE(state.undo(kEn));
  EXPECT_EQ(state.status().items.size(), 1u);  // one undo takes back the whole import
  ASSERT_TRUE(state.redo(kEn));
  EXPECT_EQ(state.status().items.size(), 4u);

  // Opening one image as the workspace: a new group and generation.
  const std::uint64_t waiting = token(state);
  // With `true` the file replaces the group instead of joining it.
  auto opened = run_layer_command(state, {pc}, true, kEn);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->items.size(), 1u);
  // Ids start again at 1 and both histories are emptied, so undo cannot bring back the four items
  // from before.
  EXPECT_EQ(opened->items[0].id, 1u);
  EXPECT_EQ(state.undo_depth(), 0u);
  EXPECT_EQ(state.redo_depth(), 0u);
  // This token was taken before the image was opened, so a capture that was still under way cannot
  // land in the new workspace.
  auto late = add_capture_to_group(state, waiting, submission_of(c), kEn);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, "COLLAGE_GENERATION_CHANGED");
}

// Saves a group into a scratch directory and counts what appears there. safety_ both issues the
// lease and takes part in the save, so the two always belong to the same instance.
class GroupSave : public ::testing::Test {
 protected:
  // Settings are built anew for each call, so a change to language_ takes effect from the next
  // save on. Neither directory level exists before the first successful save, which has to create
  // both.
  Result<std::string> save(GroupState& state, const std::string& format = "png") {
    settings::Settings settings;
    settings.screenshotDirectory = (scratch_.dir() / "shots" / "deeper").string();
    settings.screenshotFormat = format;
    settings.interfaceLanguage = language_;
    auto lease = update_safety::publish_native_image(safety_);
    EXPECT_TRUE(lease.ok());
    // The lease is handed over to the save, so each call has to obtain a new one.
    return save_group_image_file(state, settings, std::move(lease).value(), safety_);
  }
  // The recursive walk also counts directories, so 0 means that not even the target folder was
  // made. If the walk cannot start, the error code keeps it from throwing and the count is 0.
  std::size_t files() const {
    std::error_code ec;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(scratch_.dir(), ec)) ++n;
    return n;
  }

  Scratch scratch_;
  update_safety::UpdateSafety safety_ = update_safety::UpdateSafety::create();
  std::string language_ = "en";
};

TEST_F(GroupSave, WritesTheCanvasPixelForPixel) {
  GroupState state;
  // Nothing has admitted this group yet, so the save is refused before anything is created on
  // disk.
  auto before = save(state);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().code, "COLLAGE_ADMISSION_REQUIRED");
  EXPECT_EQ(files(), 0u);
  (void)token(state);
  // The text of the refusal follows the interface language in the settings, as the save is given
  // no language of its own.
  language_ = "uk";
  auto empty = save(state);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Група знімків порожня");

  ASSERT_TRUE(add_capture_to_group(state, token(state), submission_of(test::pattern(64, 48, 1)), kEn));
  auto half = test::pattern(20, 30, 7);
  for (std::size_t i = 3; i < half.pixels.size(); i += 8) half.pixels[i] = 0;  // every other pixel clear
  ASSERT_TRUE(add_capture_to_group(state, token(state), submission_of(half), kEn));
  // A copy taken before any save, used both for the file's pixels and for the check at the end
  // that the group is unchanged.
  const auto canvas = *state.canvas();

  auto first = save(state);
  ASSERT_TRUE(first) << first.error().message;
  // The same picture saved twice in a row has to get a second name, or the first file would be
  // overwritten.
  auto second = save(state);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  const fs::path path(*first);
  EXPECT_EQ(path.parent_path(), scratch_.dir() / "shots" / "deeper");
  // Only the beginning of the name is compared, as the rest differs from one save to the next.
  EXPECT_EQ(path.filename().string().rfind("Vexlo_Group-", 0), 0u);
  EXPECT_EQ(path.extension(), ".png");
  std::ifstream in(path, std::ios::binary);
  auto written = capture::decode_image(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->width, canvas.width);
  EXPECT_EQ(written->pixels, canvas.pixels);

  // The format named "jpeg" gives the extension ".jpg". For the formats from here on only the name
  // is checked; the pixel comparison is done on the PNG.
  auto jpeg = save(state, "jpeg");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(fs::path(*jpeg).extension(), ".jpg");
  auto webp = save(state, "webp");
  ASSERT_TRUE(webp);
  EXPECT_EQ(fs::path(*webp).extension(), ".webp");
  // Saving changes nothing in the group or its history.
  EXPECT_EQ(state.undo_depth(), 2u);
  EXPECT_EQ(state.canvas()->pixels, canvas.pixels);
}

}  // namespace
}  // namespace vexlo::collage
