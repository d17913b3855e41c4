/*
 * Decodes layer pictures from data URLs and puts finished pictures into a group, either in place
 * of an item's content or as a new overlay. Decoding is separate from the group; the edits take
 * shared pixels and finish by rendering the canvas. When that render is refused, they put back the
 * record and canvas they kept beforehand. These functions take no lock, so the caller must have
 * the group to itself.
 */
#include "vexlo/collage/item_content.h"

#include "bmp_reader.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {
namespace {

Error refuse(std::string_view text) { return make_error("COLLAGE_REFUSED", std::string(text)); }

// An absent x or y leaves that coordinate alone, but absent metadata clears what the item had. The
// preview is encoded before the first change, so its failure needs no rollback.
Status replace_content(ScreenshotGroup& group, std::uint64_t id, Pixels image, std::optional<std::int64_t> x,
                       std::optional<std::int64_t> y, std::optional<std::string> metadata, Language language) {
  GroupItem* item = find_group_item(group.record, id);
  if (!item) return refuse("The group item was not found");
  if (item->locked) return refuse("The layer is locked");
  VX_ASSIGN_OR_RETURN(std::string preview, encode_group_preview(*image));
  // The record shares its pixels, so keeping it whole is cheap and puts
  // every position back after a refused render.
  const GroupRecord before = group.record;
  const auto canvas = group.canvas;
  item->image = std::move(image);
  item->preview_data_url = std::move(preview);
  item->metadata = std::move(metadata);
  if (x) item->x = *x;
  if (y) item->y = *y;
  if (auto rendered = render_group_canvas(group, language); !rendered) {
    // Assigning the record may free the items that item points to, so the pointer must not be used
    // after this.
    group.record = before;
    group.canvas = canvas;
    return rendered;
  }
  return {};
}

}  // namespace

// Everything up to the first comma is skipped, including the declared media type; the leading
// bytes of the decoded data choose the decoder. The caller supplies the message for a missing
// comma.
Result<capture::RgbaImage> decode_layer_data_url(const std::string& data_url, const char* no_comma) {
  const std::size_t comma = data_url.find(',');
  if (comma == std::string::npos) return refuse(no_comma);
  VX_ASSIGN_OR_RETURN(std::string bytes, capture::decode_base64_strict(std::string_view(data_url).substr(comma + 1)));
  const std::string_view head(bytes);
  if (head.starts_with("BM")) return decode_bmp(bytes);
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return capture::decode_gif(bytes);
  // Little- and big-endian TIFF, classic and BigTIFF.
  for (const std::string_view tiff : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                      std::string_view("II+\0", 4), std::string_view("MM\0+", 4)})
    if (head.starts_with(tiff)) return capture::decode_tiff(bytes);
  // Anything not recognised above is left to the general decoder, which gives the picture or the
  // error.
  return capture::decode_image(bytes);
}

Status replace_group_item_image(ScreenshotGroup& group, std::uint64_t id, Pixels image,
                                std::optional<std::string> metadata, Language language) {
  return replace_content(group, id, std::move(image), std::nullopt, std::nullopt, std::move(metadata), language);
}

Status replace_group_item_geometry(ScreenshotGroup& group, std::uint64_t id, Pixels image, std::int64_t x,
                                   std::int64_t y, std::optional<std::string> metadata, Language language) {
  // Both sides must lie between 1 and kMaxCanvasSide, checked before the group is touched.
  if (image->width < 1 || image->width > kMaxCanvasSide || image->height < 1 || image->height > kMaxCanvasSide)
    return refuse("Invalid layer size");
  return replace_content(group, id, std::move(image), x, y, std::move(metadata), language);
}

// Appends the item at the end of the list, with "overlay" as its kind if none is given. The
// preview comes ready from the caller, unlike in replace_content.
Status add_group_overlay_item(ScreenshotGroup& group, Pixels image, std::string preview, std::int64_t x,
                              std::int64_t y, std::optional<std::string> kind, std::optional<std::string> metadata,
                              Language language) {
  const GroupRecord before = group.record;
  const auto canvas = group.canvas;
  auto& record = group.record;
  record.last_item_id = next_group_id(record.last_item_id);
  GroupItem item;
  item.id = record.last_item_id;
  item.image = std::move(image);
  item.preview_data_url = std::move(preview);
  item.kind = kind.value_or("overlay");
  item.metadata = std::move(metadata);
  item.x = x;
  item.y = y;
  record.items.push_back(std::move(item));
  if (auto rendered = render_group_canvas(group, language); !rendered) {
    // The id stays used.
    const std::uint64_t used = record.last_item_id;
    group.record = before;
    group.record.last_item_id = used;
    group.canvas = canvas;
    return rendered;
  }
  return {};
}

}  // namespace vexlo::collage
