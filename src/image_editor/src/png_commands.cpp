/*
 * Two page commands take a PNG data URL: one saves it to a file picked by the user, the other
 * hands its pixels to the desktop for copying. Both decode the URL first, so bad input is refused
 * before a chooser opens or anything is copied. Failures come back as rejections with the
 * underlying message.
 */
#include <optional>
#include <string>

#include "commands_internal.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/image_editor/png_export.h"
#include "vexlo/image_editor/image_editor_states.h"

namespace vexlo::image_editor {
namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

Result<Reply> save_png(EditorDesktop& desktop, const std::string& data_url, const std::string& suggested_name) {
  auto decoded = decode_editor_png_data_url(data_url);
  if (!decoded.ok()) return rejection(decoded.error().message);
  auto chosen = desktop.choose_save_file("PNG image", "png", proposed_png_file_name(suggested_name));
  // Without a chosen file the reply is null rather than a rejection, so the page can tell it from
  // a failed save.
  if (!chosen) return Reply::null();
  // Choosing "photo.jpg" gives "photo.png", which is why the reply names this path and not the
  // chosen one.
  const std::filesystem::path path = png_destination(*chosen);
  if (auto written = write_editor_png(path, decoded->png); !written.ok()) return rejection(written.error().message);
  return Reply::json_text(json::quote(path.string()));
}

Result<Reply> copy_png(EditorDesktop& desktop, const std::string& data_url) {
  auto decoded = decode_editor_png_data_url(data_url);
  if (!decoded.ok()) return rejection(decoded.error().message);
  const capture::RgbaImage& image = decoded->image;
  Status copied = desktop.copy_image(image.pixels.data(), image.width, image.height);
  if (!copied.ok()) return rejection("Could not copy the editor PNG: " + copied.error().message);
  return Reply::null();
}

}  // namespace

void register_png_commands(commands::CommandTable& table, ImageEditorStates& editor_states) {
  auto rows = table.with(editor_states);
  // Off the main loop: a large export decodes for a while, and the chooser
  // is waited for on a worker while the loop shows it.
  rows.add("save_editor_v2_png", Mode::Blocking, args("dataUrl", "suggestedName"), &save_png);
  rows.add("copy_editor_v2_png", Mode::Blocking, args("dataUrl"), &copy_png);
}

}  // namespace vexlo::image_editor
