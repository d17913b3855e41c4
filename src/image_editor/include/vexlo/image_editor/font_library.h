#pragma once
// The application font library: fonts the user imported for the editor's
// text, kept once each under the SHA-256 of their bytes in the roaming
// folder's "fonts/objects", described by "fonts/index-v1.json". Fonts are
// only ever added; a listing checks every stored file against its record.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::image_editor {

inline constexpr std::size_t kFontBase64Limit = 13'333'350;  // characters, exclusive
inline constexpr std::uint64_t kFontLimit = 10'000'000;
inline constexpr std::uint64_t kFontLibraryLimit = 300'000'000;
inline constexpr std::uint64_t kFontIndexLimit = 4'000'000;
inline constexpr std::size_t kFontFileNameMax = 180;
inline constexpr std::string_view kFontLibraryChangedEvent = "font-library-changed";

struct ApplicationFontRecord {
  std::uint32_t schema_version = 1;
  std::string font_id;
  std::string sha256;
  std::string format;
  std::string media_type;
  std::uint64_t byte_length = 0;
  std::string file_name;
  std::string display_name;
  std::string installed_at;
};
Status read_json(const json::Node& node, ApplicationFontRecord& out);
void write_json(const ApplicationFontRecord& record, json::Writer& w);

struct ApplicationFontIndex {
  std::uint32_t version = 1;
  std::vector<ApplicationFontRecord> fonts;
};
Status read_json(const json::Node& node, ApplicationFontIndex& out);

// The record's nine members in their declared order.
void write_font_record(json::Writer& w, const ApplicationFontRecord& record);
std::string font_record_json(const ApplicationFontRecord& record);
// The record followed by `dataUrl`.
std::string font_entry_json(const ApplicationFontRecord& record, std::string_view bytes);
// Pretty-printed, two spaces, no final newline.
std::string font_index_json(const ApplicationFontIndex& index);

// Errors of this file carry their text as the message.
std::filesystem::path font_library_dir(const std::filesystem::path& base);
Result<std::string> sanitize_font_file_name(std::string_view name);
Result<std::string> detect_font_format(std::string_view clean_name, std::string_view media_type,
                                       std::string_view bytes);
std::string font_media_type(std::string_view format);

Result<ApplicationFontIndex> read_font_library_index(const std::filesystem::path& fonts);
Status write_font_library_index(const std::filesystem::path& fonts, const ApplicationFontIndex& index);

struct InstalledFont {
  ApplicationFontRecord record;
  bool added = false;
};
// `announce` sends the event of a font just added; it runs under the lease.
// A lease that cannot be completed is the import's failure although the
// font stays installed (importing it again then returns its record).
using FontAnnouncer = std::function<void(const ApplicationFontRecord&)>;
Result<InstalledFont> install_application_font(const update_safety::UpdateSafety& safety,
                                               const std::filesystem::path& fonts, std::string_view clean_name,
                                               std::string_view media_type, std::string_view bytes,
                                               const FontAnnouncer& announce);

// Every installed font with its bytes as a data URL, in index order, as one
// JSON array; the first missing or altered object fails the whole listing.
Result<std::string> list_application_fonts_json(const std::filesystem::path& fonts);

}  // namespace vexlo::image_editor
