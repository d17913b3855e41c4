/*
 * Serves the two font commands: one decodes and checks an uploaded font before handing it to the
 * font library, the other returns the stored fonts as JSON. An import does its checks without the
 * lock, then takes the process-wide lock for the install itself. The library calls back during the
 * install to announce a new font, and the reply is built after the lock is let go.
 */
#include <mutex>
#include <string>

#include "commands_internal.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/json.h"
#include "vexlo/image_editor/font_library.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

// Imports run one at a time for the whole install; one that ended by an
// exception poisons the lock, as the files may be half way.
struct FontImportLock {
  std::mutex mu;
  // Read and written with mu held. Nothing here clears it, so after one exception every later
  // import is refused until the process restarts.
  bool poisoned = false;
};
FontImportLock& import_lock() {
  static FontImportLock lock;
  return lock;
}

Result<fs::path> fonts_dir() {
  auto base = roaming_app_data_dir();
  if (!base.ok()) return rejection(base.error().message);
  return font_library_dir(*base);
}

Result<Reply> import_font(commands::App& app, update_safety::UpdateSafetyStates& safety_states, const std::string& file_name, const std::string& media_type,
                          const std::string& base64) {
  // Tested on the text first, so an oversized payload is refused before memory is spent decoding
  // it. The decoded size is tested again below, where an empty payload gets the same refusal.
  if (base64.size() >= kFontBase64Limit) return rejection("Font exceeds the 10 MB limit");
  auto bytes = capture::decode_base64_strict(base64);
  if (!bytes.ok()) return rejection("Font payload is not valid base64: " + bytes.error().message);
  if (bytes->empty() || bytes->size() > kFontLimit) return rejection("Font exceeds the 10 MB limit");
  auto clean = sanitize_font_file_name(file_name);
  if (!clean.ok()) return rejection(clean.error().message);
  if (auto format = detect_font_format(*clean, media_type, *bytes); !format.ok())
    return rejection(format.error().message);
  VX_ASSIGN_OR_RETURN(fs::path fonts, fonts_dir());
  auto safety = safety_states.update_safety;
  if (!safety) return rejection("Font import admission: update safety is unavailable");

  FontImportLock& lock = import_lock();
  std::unique_lock held(lock.mu);
  if (lock.poisoned) return rejection("Font import lock is poisoned");
  // Declared outside the try so that it can be read after it. The starting error is replaced as
  // soon as the install returns, whether with a font or a refusal.
  Result<InstalledFont> installed = make_error("FONT_LIBRARY", "Font import lock is poisoned");
  try {
    // The callback runs inside the install, with the lock still held, so an exception thrown while
    // announcing also reaches the catch below and poisons the lock. A refusal returned as an error
    // does not.
    installed = install_application_font(*safety, fonts, *clean, media_type, *bytes,
                                         [&app](const ApplicationFontRecord& record) {
                                           app.emit(kFontLibraryChangedEvent, json::parse_value(
                                                                                  font_record_json(record))
                                                                                  .value());
                                         });
  } catch (...) {
    lock.poisoned = true;
    return rejection("Font import lock is poisoned");
  }
  // Unlocked before the reply is built, so the next import need not wait while this font is
  // encoded to base64 again.
  held.unlock();
  if (!installed.ok()) return rejection(installed.error().message);
  return Reply::json_text(font_entry_json(installed->record, *bytes));
}

Result<Reply> list_fonts() {
  VX_ASSIGN_OR_RETURN(fs::path fonts, fonts_dir());
  auto listed = list_application_fonts_json(fonts);
  if (!listed.ok()) return rejection(listed.error().message);
  return Reply::json_text(std::move(listed).value());
}

}  // namespace

void register_font_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states) {
  auto rows = table.with(safety_states);
  // The font folder is written and read off the main loop; imports keep
  // their own one-at-a-time lock.
  rows.add("import_application_font", Mode::Blocking, args("fileName", "mediaType", "base64"), &import_font);
  rows.add("list_application_fonts", Mode::Blocking, args(), &list_fonts);
}

}  // namespace vexlo::image_editor
