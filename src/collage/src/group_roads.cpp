/*
 * Carries pictures into the group from captures and from files on disk, and the finished canvas
 * out to an image file. Slow work such as decoding and file reading is done first, and the result
 * then enters through GroupState::run_edit or apply_layers, which check the caller's token under
 * the group lock. A group cleared or replaced in the meantime therefore refuses the late result.
 * Saving runs the other way: it reads the canvas under that lock and must also settle an update
 * lease on each path.
 */
#include "vexlo/collage/group_roads.h"

#include <algorithm>
#include <filesystem>

#include "bmp_reader.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/update_safety/native_publication.h"
#include "vexlo/core/error_text.h"

namespace vexlo::collage {

const char* const kLayerGoneText = "The collage layer no longer exists";

namespace {

const LocalizedText kCannotOpenImage{"Не удалось открыть изображение", "Не вдалося відкрити зображення",
                                     "Could not open the image"};

// What a capture into the group replies: the group as it now is.
capture::ScreenshotResult capture_result(const ScreenshotGroupStatus& status, std::uint64_t bytes) {
  capture::ScreenshotResult result;
  result.width = status.canvasWidth;
  result.height = status.canvasHeight;
  result.bytes = bytes;
  result.groupItems = status.items.size();
  return result;
}

// A submission ready for the group: shared pixels, their preview, and the size of the encoded
// file, not of the raw pixels, which ends up in the capture reply.
struct Decoded {
  Pixels image;
  std::string preview;
  std::uint64_t bytes = 0;
};

// Decoding and the preview happen before the group lock is taken.
Result<Decoded> decode_submission(const capture::ScreenshotSubmission& submission, Language language) {
  VX_ASSIGN_OR_RETURN(capture::DecodedCapture decoded, capture::decode_capture_data_url(submission, language));
  Decoded out;
  // The preview reads decoded.image, so it has to be made before make_pixels takes that image away
  // below.
  VX_ASSIGN_OR_RETURN(out.preview, encode_group_preview(decoded.image));
  out.bytes = decoded.file_bytes.size();
  out.image = make_pixels(std::move(decoded.image));
  return out;
}

// Swaps the picture and preview of one item and redraws. The item keeps its id, position, kind and
// metadata.
Status replace_item_image(ScreenshotGroup& group, std::uint64_t id, Pixels image, std::string preview,
                          Language language) {
  GroupItem* item = find_group_item(group.record, id);
  if (!item) return make_error("COLLAGE_REFUSED", kLayerGoneText);
  // The record is cheap to keep (pixels are shared): a refused render puts
  // the group back exactly, positions included.
  const GroupRecord before = group.record;
  const auto canvas = group.canvas;
  item->image = std::move(image);
  item->preview_data_url = std::move(preview);
  if (auto rendered = render_group_canvas(group, language); !rendered) {
    group.record = before;
    group.canvas = canvas;
    return rendered;
  }
  return {};
}

// Changes ASCII letters only, by the distance of 32 between the two cases: ".JPG" becomes ".jpg".
// Other bytes pass through, so the result does not depend on the locale.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// The extension alone picks the decoder, so a PNG named .jpg goes to the JPEG decoder. An
// unsupported extension is refused before the file is read.
Result<capture::RgbaImage> read_layer(const std::filesystem::path& path) {
  const std::string extension = lower(path.extension().string());
  int kind = -1;
  if (extension == ".png") kind = 0;
  if (extension == ".jpg" || extension == ".jpeg") kind = 1;
  if (extension == ".webp") kind = 2;
  if (extension == ".bmp") kind = 3;
  if (kind < 0) return make_error("IMAGE", "the file type is not a supported image format");
  // The read is bounded, so an oversized file gives an error instead of filling memory.
  VX_ASSIGN_OR_RETURN(std::string bytes, fs::read_file_bounded(path, capture::kDecodeAllocationLimit));
  switch (kind) {
    case 0: return capture::decode_image_as(bytes, capture::ImageFormat::Png);
    case 1: return capture::decode_image_as(bytes, capture::ImageFormat::Jpeg);
    case 2: return capture::decode_image_as(bytes, capture::ImageFormat::Webp);
    default: return decode_bmp(bytes);
  }
}

}  // namespace

Result<capture::ScreenshotResult> add_capture_to_group(GroupState& state, std::uint64_t token,
                                                       const capture::ScreenshotSubmission& submission,
                                                       Language language) {
  VX_ASSIGN_OR_RETURN(Decoded decoded, decode_submission(submission, language));
  VX_ASSIGN_OR_RETURN(auto status, state.run_edit(token, language, [&](ScreenshotGroup& group, Language l) {
    // Runs under the group lock. Decoded pixels and preview are passed as copies; the pixels are
    // shared, so that costs little.
    return append_group_image_item(group, decoded.image, decoded.preview, l);
  }));
  return capture_result(status, decoded.bytes);
}

// Same path as adding a capture, but the item is looked up only inside the edit, under the lock.
// If it was removed while the capture was being decoded, the reply is the layer-gone error and no
// undo entry is made.
Result<capture::ScreenshotResult> replace_group_item_from_capture(GroupState& state, std::uint64_t item_id,
                                                                  std::uint64_t token,
                                                                  const capture::ScreenshotSubmission& submission,
                                                                  Language language) {
  VX_ASSIGN_OR_RETURN(Decoded decoded, decode_submission(submission, language));
  VX_ASSIGN_OR_RETURN(auto status, state.run_edit(token, language, [&](ScreenshotGroup& group, Language l) {
    return replace_item_image(group, item_id, decoded.image, decoded.preview, l);
  }));
  return capture_result(status, decoded.bytes);
}

// All or nothing: the first unreadable file ends the loop, and its path and reason go into the
// error. The images keep the order of the paths.
Result<std::vector<Pixels>> read_layer_files(const std::vector<std::string>& paths, Language language) {
  std::vector<Pixels> images;
  images.reserve(paths.size());
  for (const auto& path : paths) {
    auto image = read_layer(std::filesystem::path(path));
    if (!image) {
      const std::string& reason = text_of_error(image.error());
      return make_error("COLLAGE_IMAGE_UNREADABLE",
                        std::string(kCannotOpenImage.in(language)) + " (" + path + "): " + reason);
    }
    images.push_back(make_pixels(std::move(image).value()));
  }
  return images;
}

Result<ScreenshotGroupStatus> run_layer_command(GroupState& state, const std::vector<std::string>& paths,
                                                bool replace, Language language) {
  // The token is taken before the files are read. A clear or replace during that read changes the
  // generation, and apply_layers then refuses the images instead of putting them into a different
  // group.
  VX_ASSIGN_OR_RETURN(std::uint64_t token, state.begin_mutation());
  VX_ASSIGN_OR_RETURN(std::vector<Pixels> images, read_layer_files(paths, language));
  return state.apply_layers(token, language, std::move(images), replace);
}

// Encodes the canvas and publishes it under a fresh name in the screenshot folder, returning the
// full path. The group lock is held throughout, so no edit can change the group halfway.
Result<std::string> save_group_image_file(GroupState& state, const settings::Settings& settings,
                                          update_safety::UpdateLease lease,
                                          const update_safety::UpdateSafety& safety) {
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  // Whether this optional is filled tells who still owes the lease its settlement: filled means
  // this function, empty means the publication has taken it.
  std::optional<update_safety::UpdateLease> held(std::move(lease));
  std::string saved;
  Status written = state.read_admitted([&](const ScreenshotGroup& group) -> Status {
    if (!group.canvas) return make_error("COLLAGE_EMPTY", std::string(kGroupEmptyText.in(language)));
    VX_ASSIGN_OR_RETURN(capture::EncodedCapture encoded,
                        capture::encode_capture_image(*group.canvas, settings.screenshotFormat,
                                                      settings.screenshotQuality));
    VX_ASSIGN_OR_RETURN(std::filesystem::path folder, capture::resolve_screenshot_directory(settings));
    std::error_code ec;
    // A folder that already exists is not an error here; ec is set only when the folder could not
    // be made.
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_error("COLLAGE_FOLDER", ec.message());
    VX_ASSIGN_OR_RETURN(std::string name, runtime::publication_temp_name("Vexlo_Group", encoded.extension));
    const std::filesystem::path path = folder / name;
    // From here the publication settles the lease, whatever happens.
    auto lease_now = std::move(*held);
    // Moving out of an optional leaves it filled, so without this reset the check after the read
    // would settle the lease a second time.
    held.reset();
    VX_TRY(update_safety::prepare_native_image_destination(std::move(lease_now), safety, path.string(), encoded.bytes));
    saved = path.string();
    return {};
  });
  // A lease not handed to the publication is settled here; its failure is
  // the answer, whatever went wrong before.
  if (held) VX_TRY(update_safety::finish_native_image_publication(std::move(*held)));
  // Checked only after the lease is settled; returning earlier would leave out that step when
  // encoding or the folder fails.
  VX_TRY(written);
  return saved;
}

}  // namespace vexlo::collage
