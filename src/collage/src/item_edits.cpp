/*
 * Moves, resizes, rotates, crops, locks and removes items, and sets or crops the canvas they lie
 * on. An edit checks its input, builds new pixels where needed, changes the record and, unless it
 * only sets the lock, ends by rendering the canvas. Rendering can be refused and can touch
 * positions, so several edits remember positions first and put them back on refusal. Pixel buffers
 * are replaced, not written in place, because undo records share them. No locks are taken here;
 * callers must have the group to themselves.
 */
#include "vexlo/collage/item_edits.h"

#include <algorithm>
#include <cmath>

#include "vexlo/collage/composition.h"

namespace vexlo::collage {
namespace {

const LocalizedText kTooFar{"Фрагмент перемещён слишком далеко", "Фрагмент переміщено надто далеко",
                            "The item was moved too far away"};
const LocalizedText kNotFound{"Фрагмент группы не найден", "Фрагмент групи не знайдено",
                              "The group item was not found"};
const LocalizedText kCropOutsideItem{"Область обрезки выходит за границы фрагмента",
                                     "Область обрізання виходить за межі фрагмента",
                                     "The crop is outside the item bounds"};
const LocalizedText kGroupEmpty{"Группа снимков пуста", "Група знімків порожня", "The capture group is empty"};
const LocalizedText kCropOutsideCanvas{"Область обрезки выходит за границы полотна",
                                       "Область обрізання виходить за межі полотна",
                                       "The crop is outside the canvas bounds"};
const LocalizedText kNoItemsInArea{"В выбранной области нет фрагментов", "У вибраній області немає фрагментів",
                                   "The selected area does not contain any items"};

Error refuse(std::string_view text) { return make_error("COLLAGE_REFUSED", std::string(text)); }
Error refuse(const LocalizedText& text, Language language) { return refuse(text.in(language)); }

using Positions = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Positions are stored by index, so they fit only while no item is added, removed or reordered
// before restore_after.
Positions remember_positions(const GroupRecord& record) {
  Positions out;
  for (const auto& item : record.items) out.emplace_back(item.x, item.y);
  return out;
}

// Puts every position back after a refused render and draws the group once
// more; that render's own outcome does not matter.
Status restore_after(ScreenshotGroup& group, const Positions& positions, Error failure, Language language) {
  for (std::size_t i = 0; i < group.record.items.size() && i < positions.size(); ++i)
    std::tie(group.record.items[i].x, group.record.items[i].y) = positions[i];
  (void)render_group_canvas(group, language);
  // The caller gets the error of the first render, whatever the second one did.
  return failure;
}

// Copies a rectangle out row by row, 4 bytes a pixel. It checks no bounds, so callers must make
// sure the rectangle lies inside the image. Cutting 2 by 3 at (5, 1) from an image 10 wide starts
// at pixel 1 * 10 + 5 = 15, byte 60, and copies 8 bytes for each of 3 rows.
capture::RgbaImage cut(const capture::RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height) {
  capture::RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t row = 0; row < height; ++row)
    std::copy_n(image.pixels.data() + (std::size_t{y + row} * image.width + x) * 4, std::size_t{width} * 4,
                out.pixels.data() + std::size_t{row} * width * 4);
  return out;
}

// Sets the item's image with its preview and re-renders; on any refusal the
// item and every position are as before.
Status replace_item_image(ScreenshotGroup& group, std::size_t index, capture::RgbaImage image, std::int64_t x,
                          std::int64_t y, Language language) {
  // Done before anything changes, so a failed preview needs no rollback.
  VX_ASSIGN_OR_RETURN(auto preview, encode_group_preview(image));
  // A copy of the whole item, cheap because its pixels are shared. It brings back image, preview
  // and position together.
  const GroupItem before = group.record.items[index];
  const Positions positions = remember_positions(group.record);
  GroupItem& item = group.record.items[index];
  item.image = make_pixels(std::move(image));
  item.preview_data_url = std::move(preview);
  item.x = x;
  item.y = y;
  auto rendered = render_group_canvas(group, language);
  if (rendered) return rendered;
  group.record.items[index] = before;
  return restore_after(group, positions, std::move(rendered).error(), language);
}

// The result is signed so that -1 can mean not found; callers must test it before casting to an
// unsigned index.
std::ptrdiff_t index_of(const GroupRecord& record, std::uint64_t id) {
  for (std::size_t i = 0; i < record.items.size(); ++i)
    if (record.items[i].id == id) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

Status move_group_item(ScreenshotGroup& group, std::uint64_t id, std::int64_t x, std::int64_t y, Language language) {
  // Both ends are allowed: 32000 passes, 32001 is refused. The check comes before the lookup, so a
  // far move of an unknown item reports the distance.
  if (x < -32000 || x > 32000 || y < -32000 || y > 32000) return refuse(kTooFar, language);
  GroupItem* item = find_group_item(group.record, id);
  if (!item) return refuse(kNotFound, language);
  if (item->locked) return refuse("The layer is locked");
  const Positions positions = remember_positions(group.record);
  item->x = x;
  item->y = y;
  auto rendered = render_group_canvas(group, language);
  if (rendered) return rendered;
  return restore_after(group, positions, std::move(rendered).error(), language);
}

// Scales the item's present pixels to the new size and moves it to x, y in the same edit. Each
// resize starts from the result of the one before, not from the picture first added.
Status resize_group_item(ScreenshotGroup& group, std::uint64_t id, std::int64_t x, std::int64_t y,
                         std::uint32_t width, std::uint32_t height, Language language) {
  if (width < 1 || width > kMaxCanvasSide || height < 1 || height > kMaxCanvasSide)
    return refuse("Invalid layer size");
  const auto index = index_of(group.record, id);
  if (index < 0) return refuse(kNotFound.en);
  const GroupItem& item = group.record.items[static_cast<std::size_t>(index)];
  if (item.locked) return refuse("The layer is locked");
  // The result is held to the group's limits before it is allocated.
  if (!within_canvas_limits(width, height)) return group_too_large(language);
  VX_ASSIGN_OR_RETURN(auto image, resample_lanczos3(*item.image, width, height));
  return replace_item_image(group, static_cast<std::size_t>(index), std::move(image), x, y, language);
}

// Turns the item's pixels about their centre, trims the transparent border and shifts the item so
// that its centre stays about where it was. Positive angles turn clockwise when rows run
// downwards. Like resizing, this builds on the present pixels, so repeated turns add up.
Status rotate_group_item(ScreenshotGroup& group, std::uint64_t id, double degrees, Language language) {
  // NaN or infinity would spoil the sizes below and make their conversion to integers undefined.
  if (!std::isfinite(degrees)) return refuse("Invalid rotation");
  const auto index = index_of(group.record, id);
  if (index < 0) return refuse(kNotFound.en);
  const GroupItem& item = group.record.items[static_cast<std::size_t>(index)];
  if (item.locked) return refuse("The layer is locked");
  const capture::RgbaImage& src = *item.image;
  const double w = src.width, h = src.height;
  // The factor is pi / 180, degrees to radians.
  const double theta = degrees * 0.017453292519943295;
  const double s = std::sin(theta), c = std::cos(theta);
  const double max_side = 4294967295.0;
  // Size of the upright box around the turned picture. A 100 by 50 item at 45 degrees needs 0.7071
  // * 150 = 106.07 each way, so 107 by 107. The clamp keeps both sides at least 1 and within 32
  // bits for the later cast.
  const double big_w = std::clamp(std::ceil(std::fabs(c) * w + std::fabs(s) * h), 1.0, max_side);
  const double big_h = std::clamp(std::ceil(std::fabs(s) * w + std::fabs(c) * h), 1.0, max_side);
  // The turned picture must fit the group's limits before its buffer exists.
  if (!within_canvas_limits(static_cast<std::uint64_t>(big_w), static_cast<std::uint64_t>(big_h)))
    return group_too_large(language);
  const auto W = static_cast<std::uint32_t>(big_w), H = static_cast<std::uint32_t>(big_h);
  capture::RgbaImage turned;
  turned.width = W;
  turned.height = H;
  // Starts fully transparent; target pixels with no source pixel behind them stay that way.
  turned.pixels.assign(std::size_t{W} * H * 4, 0);
  // Centres are measured between pixel centres, hence the minus 1: a row of 107 has its middle at
  // index 53.
  const double cx = (W - 1.0) / 2, cy = (H - 1.0) / 2, sxc = (w - 1) / 2, syc = (h - 1) / 2;
  for (std::uint32_t Y = 0; Y < H; ++Y) {
    for (std::uint32_t X = 0; X < W; ++X) {
      const double dx = X - cx, dy = Y - cy;
      // Works backwards: each target pixel is turned back to its place in the source. Going
      // forwards from the source would leave holes where no pixel happens to land.
      const double sx = dx * c + dy * s + sxc;
      const double sy = dy * c - dx * s + syc;
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) continue;
      // Takes the nearest pixel without blending. In a source 100 wide, 99.7 passes the test above
      // but rounds to 100, so the result is held to column 99.
      const auto col = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::round(sx)), src.width - 1);
      const auto row = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::round(sy)), src.height - 1);
      std::copy_n(src.pixels.data() + (std::size_t{row} * src.width + col) * 4, 4,
                  turned.pixels.data() + (std::size_t{Y} * W + X) * 4);
    }
  }
  // Half the growth goes to each side, which keeps the centre in place. In the 45 degree example
  // the item moves left by (107 - 100) / 2 = 3 and up by (107 - 50) / 2 = 28, as the division
  // drops the fraction.
  std::int64_t nx = item.x - (std::int64_t{W} - std::int64_t{src.width}) / 2;
  std::int64_t ny = item.y - (std::int64_t{H} - std::int64_t{src.height}) / 2;
  // The box starts inside out, with left and top at the far edge and right and bottom at 0, so the
  // first visible pixel sets all four. Right and bottom lie one past the last visible pixel.
  std::uint32_t left = W, top = H, right = 0, bottom = 0;
  for (std::uint32_t Y = 0; Y < H; ++Y)
    for (std::uint32_t X = 0; X < W; ++X)
      if (turned.pixels[(std::size_t{Y} * W + X) * 4 + 3] != 0) {
        left = std::min(left, X);
        right = std::max(right, X + 1);
        top = std::min(top, Y);
        bottom = std::max(bottom, Y + 1);
      }
  // False when every pixel is transparent; the picture then keeps its full size, as a cut would
  // have no area.
  if (right > left) {
    if (left != 0 || top != 0 || right != W || bottom != H) turned = cut(turned, left, top, right - left, bottom - top);
    // The trimmed columns and rows are added to the position, so the visible part does not jump.
    nx += left;
    ny += top;
  }
  return replace_item_image(group, static_cast<std::size_t>(index), std::move(turned), nx, ny, language);
}

// The rectangle is relative to the item, not to the canvas.
Status crop_group_item(ScreenshotGroup& group, std::uint64_t id, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height, Language language) {
  GroupItem* item = find_group_item(group.record, id);
  if (!item) return refuse(kNotFound, language);
  // The sums are made in 64 bits: x = 4294967295 with width 1 would wrap to 0 in 32 bits and pass
  // the check.
  if (width < 1 || height < 1 || std::uint64_t{x} + width > item->width() ||
      std::uint64_t{y} + height > item->height())
    return refuse(kCropOutsideItem, language);
  auto image = cut(*item->image, x, y, width, height);
  VX_ASSIGN_OR_RETURN(auto preview, encode_group_preview(image));
  // A crop never enlarges the group: a refused re-render means the group
  // was over the limit before, and the crop, which only brings it nearer,
  // stays.
  item->image = make_pixels(std::move(image));
  item->preview_data_url = std::move(preview);
  // Moves the corner by what was cut off, so the remaining pixels stay in place: an item at 100
  // cropped from x = 20 now starts at 120.
  item->x += x;
  item->y += y;
  return render_group_canvas(group, language);
}

Status resize_group_canvas(ScreenshotGroup& group, std::uint32_t width, std::uint32_t height, Language language) {
  if (width < 1 || height < 1 || !within_canvas_limits(width, height)) return refuse("Invalid canvas size");
  group.record.fixed_size = CanvasSize{width, height};
  return render_group_canvas(group, language);
}

// Fixing takes the size of the present canvas. A size already fixed is kept, and without a canvas
// there is none to take, so the group stays unfixed. Releasing drops the size before the redraw.
Status set_group_canvas_fixed(ScreenshotGroup& group, bool fixed, Language language) {
  if (fixed) {
    if (!group.record.fixed_size && group.canvas)
      group.record.fixed_size = CanvasSize{group.canvas->width, group.canvas->height};
  } else {
    group.record.fixed_size.reset();
  }
  return render_group_canvas(group, language);
}

// Cuts each item to its overlap with the rectangle and makes the rectangle's corner the new
// origin. Items wholly outside are dropped; the rest keep their id, order and other fields.
Status crop_group_canvas(ScreenshotGroup& group, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height, Language language) {
  if (!group.canvas) return refuse(kGroupEmpty, language);
  if (width == 0 || height == 0 || std::uint64_t{x} + width > group.canvas->width ||
      std::uint64_t{y} + height > group.canvas->height)
    return refuse(kCropOutsideCanvas, language);
  // Signed 64-bit edges, because items may start at negative positions and are compared with
  // these.
  const std::int64_t rx = x, ry = y, rr = rx + width, rb = ry + height;
  std::vector<GroupItem> kept;
  for (const auto& item : group.record.items) {
    // For a crop from x = 50, 100 wide, an item at 20 that is 60 wide overlaps from 50 to 80. Its
    // columns 30 to 59 are kept and its new x is 0.
    const std::int64_t left = std::max(rx, item.x), top = std::max(ry, item.y);
    const std::int64_t right = std::min(rr, item.x + std::int64_t{item.width()});
    const std::int64_t bottom = std::min(rb, item.y + std::int64_t{item.height()});
    // Items that only touch the edge have no overlap and are dropped too.
    if (right <= left || bottom <= top) continue;
    GroupItem copy = item;
    auto image = cut(*item.image, static_cast<std::uint32_t>(left - item.x), static_cast<std::uint32_t>(top - item.y),
                     static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
    VX_ASSIGN_OR_RETURN(auto preview, encode_group_preview(image));
    copy.image = make_pixels(std::move(image));
    copy.preview_data_url = std::move(preview);
    copy.x = left - rx;
    copy.y = top - ry;
    kept.push_back(std::move(copy));
  }
  if (kept.empty()) return refuse(kNoItemsInArea, language);
  // The group changes only from here on. A failed preview or an empty selection has already
  // returned with the items untouched.
  group.record.items = std::move(kept);
  group.record.fixed_size = CanvasSize{width, height};
  return render_group_canvas(group, language);
}

// Only the flag changes, so nothing is redrawn. Setting the value it already has succeeds as well.
Status set_group_item_locked(ScreenshotGroup& group, std::uint64_t id, bool locked) {
  GroupItem* item = find_group_item(group.record, id);
  if (!item) return refuse(kNotFound.en);
  item->locked = locked;
  return {};
}

Status remove_group_item(ScreenshotGroup& group, std::uint64_t id, Language language) {
  const auto index = index_of(group.record, id);
  if (index < 0) return refuse(kNotFound, language);
  group.record.items.erase(group.record.items.begin() + index);
  // With its last item gone the group also gives up its fixed size, so items added later do not
  // inherit it.
  if (group.record.items.empty()) group.record.fixed_size.reset();
  return render_group_canvas(group, language);
}

}  // namespace vexlo::collage
