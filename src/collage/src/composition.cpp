/*
 * Turns the stack of items into one canvas and chooses where items go. Rendering either uses the
 * fixed size as it stands or measures the items' bounding box, shifts them to start at (0, 0) and
 * checks the limits before composing. Placement tries spots that touch the group or one of its
 * items and keeps the free one with the lowest score. Appending and automatic layout both drop the
 * fixed size, place, then render; if the render is refused, they restore the saved state and
 * render again.
 */
#include "vexlo/collage/composition.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vexlo::collage {

const LocalizedText kGroupTooLargeText{
    "Группа стала слишком большой. Уменьшите расстояния или сохраните и очистите её",
    "Група стала надто великою. Зменште відстані або збережіть і очистьте її",
    "The group became too large. Reduce the gaps, or save and clear it"};

Error group_too_large(Language language) {
  return make_error("COLLAGE_TOO_LARGE", std::string(kGroupTooLargeText.in(language)));
}

// Both sides are checked before the product, so it cannot overflow. 10000 x 5000 is exactly the
// pixel limit and passes; 10000 x 5001 does not.
bool within_canvas_limits(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxCanvasSide && height <= kMaxCanvasSide && width * height <= kMaxCanvasPixels;
}

namespace {

struct Box {
  std::int64_t left, top, right, bottom;
};

// Covers the first n items only, which lets the layout measure those already placed. n must be at
// least 1, because items[0] is read unconditionally. Right and bottom are exclusive.
Box bounding_box(const std::vector<GroupItem>& items, std::size_t n) {
  Box box{items[0].x, items[0].y, items[0].x + std::int64_t{items[0].width()},
          items[0].y + std::int64_t{items[0].height()}};
  for (std::size_t i = 1; i < n; ++i) {
    const auto& item = items[i];
    box.left = std::min(box.left, item.x);
    box.top = std::min(box.top, item.y);
    box.right = std::max(box.right, item.x + std::int64_t{item.width()});
    box.bottom = std::max(box.bottom, item.y + std::int64_t{item.height()});
  }
  return box;
}

// From this span on, a side no longer fits the 32-bit width and height of an image.
constexpr std::int64_t kTooWide = std::int64_t{1} << 32;

void draw_item(capture::RgbaImage& canvas, const GroupItem& item) {
  const auto& src = *item.image;
  const std::int64_t cw = canvas.width, ch = canvas.height;
  // Clips the item to the canvas. An item at x = -10, 100 wide, on a canvas 50 wide covers columns
  // 0 to 49 and is read from its own column 10.
  const std::int64_t x0 = std::max<std::int64_t>(item.x, 0), y0 = std::max<std::int64_t>(item.y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(item.x + src.width, cw);
  const std::int64_t y1 = std::min<std::int64_t>(item.y + src.height, ch);
  if (x1 <= x0 || y1 <= y0) return;
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* s = src.pixels.data() + ((y - item.y) * std::int64_t{src.width} + (x0 - item.x)) * 4;
    std::uint8_t* d = canvas.pixels.data() + (y * cw + x0) * 4;
    // Captures are opaque: a row without any transparency is one copy.
    const std::size_t span = static_cast<std::size_t>(x1 - x0);
    std::uint8_t all = 255;
    // The AND stays 255 only if every alpha in the row is 255.
    for (std::size_t i = 0; i < span; ++i) all &= s[i * 4 + 3];
    if (all == 255) {
      std::memcpy(d, s, span * 4);
      continue;
    }
    for (std::int64_t x = x0; x < x1; ++x, s += 4, d += 4) {
      const std::uint8_t a = s[3];
      if (a == 0) continue;
      if (a == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      const float at = a / 255.0f, ab = d[3] / 255.0f;
      // Source-over blending with colours not premultiplied, hence the division by the resulting
      // alpha. Alpha 128 over alpha 128 gives about 0.752, stored as 191 because the cast
      // truncates.
      const float ao = at + ab - at * ab;
      if (ao == 0.0f) continue;
      for (int c = 0; c < 3; ++c) {
        const float ct = s[c] / 255.0f, cb = d[c] / 255.0f;
        d[c] = static_cast<std::uint8_t>(255.0f * ((ct * at + cb * ab * (1.0f - at)) / ao));
      }
      d[3] = static_cast<std::uint8_t>(255.0f * ao);
    }
  }
}

}  // namespace

std::shared_ptr<const capture::RgbaImage> compose_items(const GroupRecord& record, std::uint32_t width,
                                                        std::uint32_t height) {
  if (width == 0 || height == 0) return nullptr;
  capture::RgbaImage canvas;
  canvas.width = width;
  canvas.height = height;
  // The canvas starts fully transparent, so gaps between items stay clear; later items in the list
  // cover earlier ones.
  canvas.pixels.assign(std::size_t{width} * height * 4, 0);
  for (const auto& item : record.items)
    if (item.image) draw_item(canvas, item);
  return std::make_shared<const capture::RgbaImage>(std::move(canvas));
}

Status render_group_canvas(ScreenshotGroup& group, Language language) {
  auto& record = group.record;
  // A fixed canvas leaves positions alone and clips whatever lies outside. No limit check happens
  // here, so the size must have been checked before it was stored.
  if (record.fixed_size) {
    group.canvas = compose_items(record, record.fixed_size->width, record.fixed_size->height);
    return {};
  }
  if (record.items.empty()) {
    group.canvas.reset();
    return {};
  }
  const Box box = bounding_box(record.items, record.items.size());
  const std::int64_t width = box.right - box.left, height = box.bottom - box.top;
  if (width >= kTooWide || height >= kTooWide) {
    group.canvas.reset();
    return {};
  }
  // Shifting all items by the same amount keeps their distances: x of -20 and 30 become 0 and 50.
  // Callers that need the old positions after a refusal must save them beforehand.
  for (auto& item : record.items) {
    item.x -= box.left;
    item.y -= box.top;
  }
  if (!within_canvas_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return group_too_large(language);
  group.canvas = compose_items(record, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  return {};
}

namespace {

using u128 = unsigned __int128;
constexpr u128 kU128Max = ~u128{0};

// Saturates instead of wrapping, so a huge score stays huge and cannot win as a small one.
u128 sat_mul(u128 a, u128 b) {
  if (a != 0 && b > kU128Max / a) return kU128Max;
  return a * b;
}
u128 sat_add(u128 a, u128 b) { return a > kU128Max - b ? kU128Max : a + b; }

}  // namespace

std::pair<std::int64_t, std::int64_t> find_free_item_position(const std::vector<GroupItem>& items, std::size_t n,
                                                              std::uint32_t width, std::uint32_t height) {
  if (n == 0) return {0, 0};
  const Box b = bounding_box(items, n);
  if (b.right - b.left >= kTooWide || b.bottom - b.top >= kTooWide) return {0, 0};
  const std::int64_t w = width, h = height;

  // The set only filters duplicates; the vector keeps insertion order, which decides ties between
  // equal scores.
  std::vector<std::pair<std::int64_t, std::int64_t>> candidates;
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  auto add = [&](std::int64_t x, std::int64_t y) {
    if (seen.insert({x, y}).second) candidates.emplace_back(x, y);
  };
  // Offers twelve spots touching the rectangle: right, below, left, above, each aligned to the
  // start, the centre and the end.
  auto add_around = [&](std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh) {
    const std::int64_t ys[3] = {ry, ry + (rh - h) / 2, ry + rh - h};
    const std::int64_t xs[3] = {rx, rx + (rw - w) / 2, rx + rw - w};
    for (auto y : ys) add(rx + rw, y);
    for (auto x : xs) add(x, ry + rh);
    for (auto y : ys) add(rx - w, y);
    for (auto x : xs) add(x, ry - h);
  };
  // The spots around the whole box come first and so win ties. The one directly right of it
  // overlaps nothing, so a free spot always exists.
  add_around(b.left, b.top, b.right - b.left, b.bottom - b.top);
  for (std::size_t i = 0; i < n; ++i) add_around(items[i].x, items[i].y, items[i].width(), items[i].height());

  u128 area_sum = sat_mul(static_cast<u128>(w), static_cast<u128>(h));
  for (std::size_t i = 0; i < n; ++i)
    area_sum = sat_add(area_sum, sat_mul(items[i].width(), items[i].height()));

  bool found = false;
  u128 best_score = 0;
  std::pair<std::int64_t, std::int64_t> best{0, 0};
  for (const auto& [x, y] : candidates) {
    bool free = true;
    for (std::size_t i = 0; i < n && free; ++i) {
      const auto& it = items[i];
      // Strict comparisons let rectangles share an edge without counting as overlapping.
      if (x < it.x + std::int64_t{it.width()} && it.x < x + w && y < it.y + std::int64_t{it.height()} && it.y < y + h)
        free = false;
    }
    if (!free) continue;
    const std::int64_t uw = std::max(b.right, x + w) - std::min(b.left, x);
    const std::int64_t uh = std::max(b.bottom, y + h) - std::min(b.top, y);
    const u128 a = sat_mul(static_cast<u128>(uw), static_cast<u128>(uh));
    const u128 longer = static_cast<u128>(std::max(uw, uh));
    const u128 shorter = static_cast<u128>(std::max<std::int64_t>(std::min(uw, uh), 1));
    const u128 ratio = sat_mul(100, longer) / shorter;
    const u128 waste = a > area_sum ? a - area_sum : 0;
    const u128 skew = ratio > 180 ? ratio - 180 : 0;
    // Lower is better: the area of the enlarged box dominates, then the area no item covers, then
    // a side ratio beyond 180 percent. Adding 100 x 100 beside an equal item gives a box of 200 x
    // 100: area 20000, waste 0, ratio 200, score 20000000 + 20000 * 20 / 700 = 20000571. Placing
    // it below scores the same, but the right was tried first, so it lands at (100, 0).
    const u128 score = sat_add(sat_add(sat_mul(1000, a), sat_mul(140, waste)), sat_mul(a, skew) / 700);
    if (!found || score < best_score) {
      found = true;
      best_score = score;
      best = {x, y};
    }
  }
  return best;
}

namespace {

std::vector<std::pair<std::int64_t, std::int64_t>> positions_of(const GroupRecord& record) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  out.reserve(record.items.size());
  for (const auto& item : record.items) out.emplace_back(item.x, item.y);
  return out;
}

// Matches by index, so the items must be back in the order they had when positions_of ran.
void put_positions(GroupRecord& record, const std::vector<std::pair<std::int64_t, std::int64_t>>& positions) {
  for (std::size_t i = 0; i < record.items.size() && i < positions.size(); ++i)
    std::tie(record.items[i].x, record.items[i].y) = positions[i];
}

}  // namespace

// The image must not be null, as its size is read before it is moved into the item. Dropping the
// fixed size lets the canvas grow around the new item.
Status append_group_image_item(ScreenshotGroup& group, Pixels image, std::string preview, Language language) {
  auto& record = group.record;
  const auto fixed = record.fixed_size;
  const auto positions = positions_of(record);
  record.fixed_size.reset();
  const auto [x, y] = find_free_item_position(record.items, record.items.size(), image->width, image->height);
  record.last_item_id = next_group_id(record.last_item_id);
  GroupItem item;
  item.id = record.last_item_id;
  item.image = std::move(image);
  item.x = x;
  item.y = y;
  item.preview_data_url = std::move(preview);
  record.items.push_back(std::move(item));
  auto rendered = render_group_canvas(group, language);
  if (rendered) return rendered;
  // The new item is the last one, so popping it restores the list the saved positions belong to.
  // The fixed size must be back before the second render, which rebuilds the canvas from the old
  // state.
  record.items.pop_back();
  put_positions(record, positions);
  record.fixed_size = fixed;
  (void)render_group_canvas(group, language);
  return rendered;
}

Status auto_layout_group(ScreenshotGroup& group, Language language) {
  auto& record = group.record;
  const auto fixed = record.fixed_size;
  const auto positions = positions_of(record);
  record.fixed_size.reset();
  // Each item is placed against only those before it, already at their new positions. The first
  // goes to (0, 0), and a second of equal size, 100 x 100, to (100, 0).
  for (std::size_t i = 0; i < record.items.size(); ++i)
    std::tie(record.items[i].x, record.items[i].y) =
        find_free_item_position(record.items, i, record.items[i].width(), record.items[i].height());
  auto rendered = render_group_canvas(group, language);
  if (rendered) return rendered;
  // The list itself was not reordered, so positions and fixed size are enough to bring the old
  // layout back.
  put_positions(record, positions);
  record.fixed_size = fixed;
  (void)render_group_canvas(group, language);
  return rendered;
}

}  // namespace vexlo::collage
